#include "tools/gadr/commands/Commands.h"

#include <cstdio>
#include <cstring>

#include "tools/gadr/commands/Help.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

const std::vector<const Command*>& programCommands() {
    static const std::vector<const Command*> commands = {
        &kGatherersCommand, &kSnapshotCommand, &kPublishCommand, &kCollectCommand, &kBagCommand, &kVersionCommand,
    };
    return commands;
}

std::vector<std::pair<std::string, const Command*>> runnableCommands() {
    std::vector<std::pair<std::string, const Command*>> all;
    for (const Command* c : programCommands()) {
        if (c->subcommands.empty()) all.emplace_back(c->name, c);
        for (const Command* sub : c->subcommands) all.emplace_back(std::string(c->name) + " " + sub->name, sub);
    }
    return all;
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
        if (std::strcmp(c->name, name) == 0 || (c->shortName != nullptr && std::strcmp(c->shortName, name) == 0))
            return c;
    }
    return nullptr;
}

// The option of that name (or short name) of any of the commands or of theirs,
// or null.
const OptionSpec* anyCommandsOption(const std::vector<const Command*>& commands, const std::string& name) {
    for (const Command* c : commands) {
        for (const OptionSpec& o : c->options) {
            if (name == o.name || (o.shortName != nullptr && name == o.shortName)) return &o;
        }
        if (const OptionSpec* o = anyCommandsOption(c->subcommands, name)) return o;
    }
    return nullptr;
}

// The arguments as the command named after some options is to see them: the
// options typed before its name ("gadr --module=X gatherers") go first, as if
// typed after it, so that it parses them as its own.
struct Arguments {
    // The command's name as typed (or the first argument that is no option
    // known to any of the commands: "--", "--help", an operand); null when
    // the arguments end first.
    const char* name = nullptr;
    // The first option before it that none of the commands knows, when there is one.
    std::string unknownOption;
    std::vector<char*> rest;
};

Arguments splitLeadingOptions(const std::vector<const Command*>& commands, int argc, char** argv) {
    Arguments split;
    int i = 0;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--" || isHelp(argv[i]) || find(commands, argv[i])) break;
        std::string name = arg.substr(0, arg.find('='));
        const OptionSpec* option = anyCommandsOption(commands, name);
        if (option == nullptr && arg[1] != '-' && arg.size() > 2) {
            // "-nvalue": a short name with its value joined.
            option = anyCommandsOption(commands, arg.substr(0, 2));
            if (option != nullptr && !option->takesValue()) option = nullptr;
            name = arg.substr(0, 2);
        }
        if (option == nullptr) {
            split.unknownOption = name;
            return split;
        }
        split.rest.push_back(argv[i]);
        if (option->takesValue() && name.size() == arg.size() && i + 1 < argc) split.rest.push_back(argv[++i]);
    }
    if (i < argc) split.name = argv[i++];
    split.rest.insert(split.rest.end(), argv + i, argv + argc);
    return split;
}

int runSplit(const Command& command, const std::string& name, Arguments& split) {
    return runCommand(command, name, static_cast<int>(split.rest.size()), split.rest.data());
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
    endReport();
    return kExitSuccess;
}

// A group's first operand names the command to run; help asked for anywhere
// wins over one that is missing or unknown, and over an unknown option before it.
int runGroup(const Command& group, const std::string& name, int argc, char** argv) {
    Arguments split = splitLeadingOptions(group.subcommands, argc, argv);
    const Command* command = split.name != nullptr ? find(group.subcommands, split.name) : nullptr;
    if (command != nullptr && split.unknownOption.empty()) return runSplit(*command, name + " " + command->name, split);
    if (helpAmong(argc, argv)) return printHelp(commandHelp(group, name));
    CommandLine line(name, {});
    if (!split.unknownOption.empty()) return line.usageError("unknown option '" + split.unknownOption + "'");
    if (split.name == nullptr) return line.usageError("needs a subcommand: " + nameList(group.subcommands));
    return line.usageError(std::string("unknown subcommand '") + split.name + "'");
}

}  // namespace

int runCommand(const Command& command, const std::string& name, int argc, char** argv) {
    if (!command.subcommands.empty()) return runGroup(command, name, argc, argv);
    CommandLine line(name, command.options);
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) return finishOutput("gadr " + name, printHelp(commandHelp(command, name)));
    size_t count = line.operands().size();
    if (count < command.operands.fewest || count > command.operands.most) {
        return line.usageError(command.operands.complaint);
    }
    return finishOutput("gadr " + name, command.run(line));
}

int runProgram(int argc, char** argv) {
    // The program's own usage errors name no command.
    CommandLine line("", {});
    Arguments split = splitLeadingOptions(programCommands(), argc - 1, argv + 1);
    if (!split.unknownOption.empty()) return line.usageError("unknown option '" + split.unknownOption + "'");
    if (split.name == nullptr) return line.usageError("needs a command");
    if (isHelp(split.name)) return printHelp(overviewHelp());
    const Command* command = find(programCommands(), split.name);
    if (command == nullptr) return line.usageError(std::string("unknown command '") + split.name + "'");
    return runSplit(*command, command->name, split);
}

}  // namespace gadr::tool
