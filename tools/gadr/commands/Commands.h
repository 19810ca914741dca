// The tool's commands: each described in the file that runs it (Command.h says
// what a description holds), the table of them in Commands.cpp, and the
// program's dispatch made from that table.
#pragma once

#include <string>
#include <vector>

#include "tools/gadr/commands/Command.h"

namespace gadr::tool {

// Host commands: load the module like a host and call its exports.
extern const Command kGatherersCommand;
extern const Command kSnapshotCommand;
extern const Command kPublishCommand;
extern const Command kCollectCommand;

// Bag file commands: "bag dump|check|run|dmi|diff|recover", without the module.
extern const Command kBagCommand;
extern const Command kBagDumpCommand;
extern const Command kBagCheckCommand;
extern const Command kBagRunCommand;
extern const Command kBagDmiCommand;
extern const Command kBagDiffCommand;
extern const Command kBagRecoverCommand;

// "help [COMMAND]": what --help says, of the tool or of a command.
extern const Command kHelpCommand;
// "--version": the tool's version and the module's.
extern const Command kVersionCommand;

// Every command of the program, in the order the overview lists them.
const std::vector<const Command*>& programCommands();

// Every command that runs, by the name the user types ("bag dump"), in the
// overview's order: a group's subcommands in its place.
std::vector<std::pair<std::string, const Command*>> runnableCommands();

// Runs the program on its arguments (argv[0] its own name) and returns the
// exit status: 0 success, 1 a finding (e.g. a bag file that is not sound), 2
// bad usage or an input that can't be read.
int runProgram(int argc, char** argv);

// Runs the command on the arguments after its name (name is as the user
// typed it, "bag dump"): parses them, answers --help, checks the number of
// operands, runs it, and shows what it found; returns the exit status.
int runCommand(const Command& command, const std::string& name, const std::vector<std::string>& args);

// The tool's version, as the build configured it.
const char* toolVersion();

}  // namespace gadr::tool
