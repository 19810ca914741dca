// "gadr help [COMMAND]": what "gadr --help" and "gadr COMMAND --help" say.
#include <string>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/Help.h"

namespace gadr::tool {

namespace {

void printHelpText(std::FILE* out, const std::string& text) { std::fputs(text.c_str(), out); }

// The command that the operands name in turn ("bag dump": the group, then
// its own), or why none is.
Result runHelp(const Call& call) {
    const std::vector<const Command*>* among = &programCommands();
    const Command* command = nullptr;
    std::string name;
    for (const std::string& operand : call.options.operands) {
        command = nullptr;
        for (const Command* c : *among) {
            if (operand == c->name) command = c;
        }
        if (command == nullptr) return Result::usage("no command '" + (name.empty() ? "" : name + " ") + operand + "'");
        name += (name.empty() ? "" : " ") + operand;
        among = &command->subcommands;
    }
    std::string text = command == nullptr ? overviewHelp() : commandHelp(*command, name);
    return Result::reported(makeReport(std::move(text), printHelpText));
}

}  // namespace

const Command kHelpCommand = {
    "help",
    "what --help says, of the tool or of one command",
    {"[COMMAND [SUBCOMMAND]]"},
    "Describes the tool as 'gadr --help' does, or the command named as\n"
    "'gadr COMMAND --help' does ('gadr help bag dump').\n",
    {0, 2, "takes a command and its subcommand at most", "COMMAND", "a command, or a group and one of its commands"},
    {},
    runHelp,
};

}  // namespace gadr::tool
