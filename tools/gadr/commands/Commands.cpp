#include "tools/gadr/commands/Commands.h"

#include <cstdio>
#include <cstring>

#include "tools/gadr/commands/Help.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

const std::vector<const Command*>& programCommands() {
    static const std::vector<const Command*> commands = {
        &kGatherersCommand, &kSnapshotCommand, &kPublishCommand, &kCollectCommand,
        &kBagCommand,       &kHelpCommand,     &kVersionCommand,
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

Result Result::reported(std::unique_ptr<Report> report, int status, std::string finding) {
    Result r;
    r.status = status;
    r.report = std::move(report);
    r.error = std::move(finding);
    return r;
}

Result Result::usage(std::string message) {
    Result r = failure(std::move(message));
    r.badUsage = true;
    return r;
}

Result Result::failure(std::string message) {
    Result r;
    r.status = kExitUsage;
    r.error = std::move(message);
    return r;
}

Result Result::done(int status) {
    Result r;
    r.status = status;
    return r;
}

namespace {

// "gadr" and the command's name, if it has one: the program's own usage is
// reported by "gadr" alone.
std::string program(const std::string& name) { return name.empty() ? "gadr" : "gadr " + name; }

void sayError(const std::string& name, const std::string& message, bool badUsage) {
    std::string who = program(name);
    std::string help = badUsage ? " (see '" + who + " --help')" : "";
    std::fprintf(stderr, "%s: %s%s\n", who.c_str(), message.c_str(), help.c_str());
}

int usageError(const std::string& name, const std::string& message) {
    sayError(name, message, true);
    return kExitUsage;
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Whether --help or -h comes among the arguments, before any "--".
bool helpAmong(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (isHelp(arg)) return true;
    }
    return false;
}

const Command* find(const std::vector<const Command*>& commands, const std::string& name) {
    for (const Command* c : commands) {
        if (name == c->name || (c->shortName != nullptr && name == c->shortName)) return c;
    }
    return nullptr;
}

// Every option that any of the commands or of theirs accepts.
void collectOptions(const std::vector<const Command*>& commands, std::vector<const OptionSpec*>& options) {
    for (const Command* c : commands) {
        options.insert(options.end(), c->options.begin(), c->options.end());
        collectOptions(c->subcommands, options);
    }
}

// The names of the commands that look like options ("--version", "-V").
std::vector<std::string> optionLikeNames(const std::vector<const Command*>& commands) {
    std::vector<std::string> names;
    for (const Command* c : commands) {
        if (c->name[0] == '-') names.push_back(c->name);
        if (c->shortName != nullptr) names.push_back(c->shortName);
    }
    return names;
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

// The command's report as text or JSON, then the line for standard error.
int show(const std::string& name, const Options& options, Result result) {
    if (result.report != nullptr) {
        if (options.json) {
            JsonWriter json;
            result.report->writeJson(json);
            json.print(stdout);
        } else {
            result.report->printText(stdout);
        }
    }
    endReport();
    if (!result.error.empty()) {
        std::fflush(stdout);
        sayError(name, result.error, result.badUsage);
    }
    return result.status;
}

// The first argument that is not an option names the command to run, and the
// options before it are that command's own; help asked for anywhere wins over
// a name that is missing or unknown, and over an option the commands do not
// take. group is "" for the program itself, whose help is the overview.
int dispatch(const std::vector<const Command*>& commands, const std::string& group, const std::string& help,
             const std::vector<std::string>& args) {
    std::vector<const OptionSpec*> options;
    collectOptions(commands, options);
    LeadingOptions lead = findCommandName(options, optionLikeNames(commands), args);
    const Command* command = nullptr;
    if (lead.error.empty() && lead.name < args.size()) command = find(commands, lead.named);
    if (command != nullptr && !lead.help) {
        std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(lead.name));
        rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(lead.name) + 1, args.end());
        return runCommand(*command, group.empty() ? command->name : group + " " + command->name, rest);
    }
    if (lead.help || helpAmong(args)) return printHelp(help);
    if (!lead.error.empty()) return usageError(group, lead.error);
    const char* what = group.empty() ? "command" : "subcommand";
    if (lead.name >= args.size()) {
        return usageError(group, group.empty() ? "needs a command" : "needs a subcommand: " + nameList(commands));
    }
    return usageError(group, std::string("unknown ") + what + " '" + args[lead.name] + "'");
}

}  // namespace

void Call::say(const std::string& message) const { sayError(name, message, false); }

int runCommand(const Command& command, const std::string& name, const std::vector<std::string>& args) {
    if (!command.subcommands.empty()) return dispatch(command.subcommands, name, commandHelp(command, name), args);
    Options options;
    std::string error;
    if (!parseArguments(command.options, args, options, error)) return usageError(name, error);
    if (options.help) return finishOutput(program(name), printHelp(commandHelp(command, name)));
    size_t count = options.operands.size();
    if (count < command.operands.fewest || count > command.operands.most) {
        return usageError(name, command.operands.complaint);
    }
    return finishOutput(program(name), show(name, options, command.run(Call{name, options})));
}

int runProgram(int argc, char** argv) {
    return dispatch(programCommands(), "", overviewHelp(), std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace gadr::tool
