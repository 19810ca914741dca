// What the tool says of itself, made from the commands' descriptions: each
// command's --help, the overview ("gadr --help") and the manual page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/gadr/commands/Command.h"

namespace gadr::tool {

// The --help of the command or group, name as the user typed it ("bag dump").
std::string commandHelp(const Command& command, const std::string& name);

// "gadr --help": the usage forms, the commands with their summaries, what
// every command takes, the exit statuses.
std::string overviewHelp();

// "--group N[,N...], -g": an option as --help and the manual name it.
std::string optionLabel(const OptionSpec& option);

// What the overview says of the program as a whole, which the manual page says
// too: rows of a label and its text, a newline where --help breaks the text.
using HelpRows = std::vector<std::pair<std::string, std::string>>;
extern const char kProgramDescription[];
const HelpRows& optionsOfEveryCommand();
const HelpRows& exitStatuses();
extern const char kErrorForm[];

// The manual page gadr(1) in man(7) roff, made from the same descriptions:
// NAME, SYNOPSIS (one line per command), DESCRIPTION, COMMANDS (each
// command's forms, description and options), OPTIONS, ENVIRONMENT, FILES,
// EXIT STATUS, EXAMPLES, SEE ALSO. Its text is filled at the reader's width.
// date is the page's date, YYYY-MM-DD.
std::string manualPage(const std::string& date);

}  // namespace gadr::tool
