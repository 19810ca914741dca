// What one command of the tool is. The dispatcher, the usage errors, --help and
// the manual page are all made from this description, so that adding a
// command is one description and one run function, entered in the table of
// tools/gadr/commands/Commands.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"

namespace gadr::tool {

// How many operands a command takes, what it says when given another number,
// and what --help says of them.
struct Operands {
    size_t fewest = 0;
    size_t most = 0;
    // The usage error for another number: "takes one bag file".
    const char* complaint = nullptr;
    // Where --help lists them above the options: "INDEX...", and its help.
    const char* label = nullptr;
    const char* help = nullptr;
};

constexpr size_t kAnyNumber = SIZE_MAX;

struct Command {
    const char* name;  // "dump"; a name that begins with "--" is an option of the program ("--version")
    // The line of the overview's list of commands (and of its group's).
    const char* summary;
    // Each form the command takes, after "gadr NAME "; a newline goes on with the
    // same form on the next line.
    std::vector<const char*> usage;
    // What --help says between the usage and the options: paragraphs, each line
    // ending with a newline.
    const char* description;
    Operands operands;
    // In the order --help lists them.
    std::vector<OptionSpec> options;
    // Called once the line is parsed, help was not asked for and the number of
    // operands is one the command takes; returns the exit status.
    int (*run)(const CommandLine& line) = nullptr;
    // A group of commands ("bag") has these instead of options and a run
    // function: its first operand names one of them.
    std::vector<const Command*> subcommands = {};
    // Another name the command is run by ("-V").
    const char* shortName = nullptr;
};

}  // namespace gadr::tool
