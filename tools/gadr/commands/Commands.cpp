#include "tools/gadr/commands/Commands.h"

#include <cstdio>
#include <cstring>

#include "tools/gadr/commands/Help.h"

namespace gadr::tool {

const std::vector<const Command*>& programCommands() {
    static const std::vector<const Command*> commands = {
        &kGatherersCommand, &kSnapshotCommand, &kPublishCommand, &kCollectCommand, &kBagCommand, &kVersionCommand,
    };
    return commands;
}

const char* toolVersion() { return GADR_VERSION; }

namespace {

bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// Whether --help or -h comes among the arguments, before any "--".
bool helpAmong(int argc, char** argv) {
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (isHelp(argv[i])) return true;
    }
    return false;
}

const Command* find(const std::vector<const Command*>& commands, const char* name) {
    for (const Command* c : commands) {
        if (std::strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

// "dump, check, run, dmi or diff".
std::string nameList(const std::vector<const Command*>& commands) {
    std::string list;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i > 0) list += i + 1 == commands.size() ? " or " : ", ";
        list += commands[i]->name;
    }
    return list;
}

int printHelp(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return kExitSuccess;
}

// A group's first operand names the command to run; help asked for anywhere
// wins over one that is missing or unknown.
int runGroup(const Command& group, const std::string& name, int argc, char** argv) {
    if (argc >= 1) {
        if (const Command* command = find(group.subcommands, argv[0])) {
            return runCommand(*command, name + " " + command->name, argc - 1, argv + 1);
        }
    }
    if (helpAmong(argc, argv)) return printHelp(commandHelp(group, name));
    CommandLine line(name, {});
    if (argc < 1) return line.usageError("needs a subcommand: " + nameList(group.subcommands));
    return line.usageError(std::string("unknown subcommand '") + argv[0] + "'");
}

}  // namespace

int runCommand(const Command& command, const std::string& name, int argc, char** argv) {
    if (!command.subcommands.empty()) return runGroup(command, name, argc, argv);
    CommandLine line(name, command.options);
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) return printHelp(commandHelp(command, name));
    size_t count = line.operands().size();
    if (count < command.operands.fewest || count > command.operands.most) {
        return line.usageError(command.operands.complaint);
    }
    return command.run(line);
}

int runProgram(int argc, char** argv) {
    // The program's own usage errors name no command.
    CommandLine line("", {});
    if (argc < 2) return line.usageError("needs a command");
    if (isHelp(argv[1])) return printHelp(overviewHelp());
    const Command* command = find(programCommands(), argv[1]);
    if (command == nullptr) return line.usageError(std::string("unknown command '") + argv[1] + "'");
    return runCommand(*command, command->name, argc - 2, argv + 2);
}

}  // namespace gadr::tool
