// What the tool says of itself, made from the commands' descriptions: each
// command's --help, the overview ("gadr --help") and the manual page.
#pragma once

#include <string>

#include "tools/gadr/commands/Command.h"

namespace gadr::tool {

// The --help of the command or group, name as the user typed it ("bag dump").
std::string commandHelp(const Command& command, const std::string& name);

// "gadr --help": the usage forms, the commands with their summaries, what
// every command takes, the exit statuses.
std::string overviewHelp();

// The manual page gadr(1) in roff: the overview, then each command's help.
std::string manualPage();

}  // namespace gadr::tool
