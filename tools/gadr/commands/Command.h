// What one command of the tool is. The dispatcher, the usage errors, --help and
// the manual page are all made from this description, so that adding a
// command is one description and one run function, entered in the table of
// tools/gadr/commands/Commands.cpp. A command returns what it found; the
// dispatcher shows it, as text or JSON, and says the error, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/output/Report.h"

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

// What a run came to: its report (none for a command that failed, or one that
// answers as it goes), the exit status, and a line for standard error after
// the report: a finding ("bag file not written: …"), or why the command could
// not run, which bad usage follows with where help is to be had.
struct Result {
    int status = kExitSuccess;
    std::unique_ptr<Report> report;
    std::string error;
    bool badUsage = false;

    static Result reported(std::unique_ptr<Report> report, int status = kExitSuccess, std::string finding = "");
    // Bad usage: exit status 2.
    static Result usage(std::string message);
    // An input or module that can't be used: exit status 2.
    static Result failure(std::string message);
    // Nothing more to say: the command has given its output itself.
    static Result done(int status);
};

// A command being run: its name as the user typed it ("bag dump") and its
// options.
struct Call {
    const std::string& name;
    const Options& options;

    // "gadr NAME: message" on standard error, for what a command tells as it
    // goes (bag run's refused ops).
    void say(const std::string& message) const;
};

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
    std::vector<const OptionSpec*> options;
    // Called once the arguments are parsed, help was not asked for and the
    // number of operands is one the command takes.
    Result (*run)(const Call& call) = nullptr;
    // A group of commands ("bag") has these instead of options and a run
    // function: its first operand names one of them.
    std::vector<const Command*> subcommands = {};
    // Another name the command is run by ("-V").
    const char* shortName = nullptr;
};

}  // namespace gadr::tool
