#include "tools/gadr/commands/Help.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/gadr/commands/Commands.h"

namespace gadr::tool {

namespace {

// Where the help of an option begins, and of a subcommand in a group's list
// (below its form: the forms and summaries are too wide for a line together).
constexpr size_t kOptionColumn = 17;
constexpr size_t kSubcommandColumn = 6;
// No line of help is wider than a terminal's 80 columns.
constexpr size_t kHelpWidth = 80;

using Rows = HelpRows;

// Where a label's later lines begin.
constexpr size_t kLabelContinuation = 4;

// Each row's label indented two spaces (its later lines four) and its text
// from the column, the text's later lines too; a label too wide for the
// column, or of more than one line, has lines of its own.
std::string columns(const Rows& rows, size_t column) {
    std::string out;
    const std::string margin(column, ' ');
    const std::string labelMargin(kLabelContinuation, ' ');
    for (const auto& [label, text] : rows) {
        std::string line = "  ";
        for (char c : label) line += c == '\n' ? "\n" + labelMargin : std::string(1, c);
        if (label.find('\n') == std::string::npos && line.size() + 2 <= column) {
            line.append(column - line.size(), ' ');
        } else {
            line += "\n" + margin;
        }
        for (char c : text) {
            line += c;
            if (c == '\n') line += margin;
        }
        out += line + "\n";
    }
    return out;
}

// "usage: gadr NAME FORM" and "       gadr NAME FORM" for the others; a form's
// later lines begin where its first began.
std::string usageLines(const Command& command, const std::string& name) {
    std::string out;
    for (size_t i = 0; i < command.usage.size(); ++i) {
        std::string head = (i == 0 ? "usage: gadr " : "       gadr ") + name + " ";
        out += head;
        for (const char* c = command.usage[i]; *c != '\0'; ++c) {
            out += *c;
            if (*c == '\n') out.append(head.size(), ' ');
        }
        out += "\n";
    }
    return out;
}

// The operands where they have a label, then the options.
std::string optionList(const Command& command) {
    Rows rows;
    if (command.operands.label != nullptr) rows.emplace_back(command.operands.label, command.operands.help);
    for (const OptionSpec* option : command.options) rows.emplace_back(optionLabel(*option), option->help);
    return columns(rows, kOptionColumn);
}

// The words of a text filled into lines of at most `width` characters, a
// newline between two.
std::string filled(const std::string& text, size_t width) {
    std::string out;
    size_t lineLength = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out;
}

// Each subcommand by its first form, filled within the line, and its summary.
std::string subcommandList(const Command& group) {
    Rows rows;
    for (const Command* c : group.subcommands) {
        std::string form = filled(std::string(c->name) + " " + c->usage[0], kHelpWidth - kLabelContinuation);
        rows.emplace_back(form, c->summary);
    }
    return columns(rows, kSubcommandColumn);
}

bool isProgramOption(const Command& command) { return std::string(command.name).rfind("--", 0) == 0; }

// The commands the overview lists, by the names the user types: a group's
// own commands in its place.
Rows listedCommands() {
    Rows rows;
    for (const Command* c : programCommands()) {
        if (isProgramOption(*c)) continue;
        if (c->subcommands.empty()) {
            rows.emplace_back(c->name, c->summary);
            continue;
        }
        for (const Command* sub : c->subcommands)
            rows.emplace_back(std::string(c->name) + " " + sub->name, sub->summary);
    }
    return rows;
}

}  // namespace

std::string optionLabel(const OptionSpec& option) {
    std::string label = option.name;
    if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
    if (option.shortName != 0) label += std::string(", -") + option.shortName;
    return label;
}

const char kProgramDescription[] =
    "Loads the gatherer module GADROSYS the way its host does, by path, binds its\n"
    "fifteen exports by name and calls them in the host's order: to take snapshots\n"
    "and decode the data buffers, to publish DMI data into the bag file\n"
    "TRDXDMI.BAG, and to read, check, drive, compare and recover bag files.\n";

const HelpRows& optionsOfEveryCommand() {
    static const HelpRows rows = {
        {"--help, -h", "describe the command; nothing else is done"},
        {"--NAME=VALUE", "the same as --NAME VALUE"},
        {"--NA", "a long option shortened to a prefix that names it alone"},
        {"-ab -cVALUE", "short options bundled: '-qg3' is '-q -g 3'"},
        {"--", "ends the options: every later argument is an operand"},
        {"-", "as FILE: standard input, read whole before it is used"},
        {"OPTIONS COMMAND",
         "options given before the command are the command's own:\n'gadr --module=X gatherers' is 'gadr gatherers "
         "--module=X'"},
        {"--module PATH",
         "(host commands and --version) the module to load; default:\nthe one built beside gadr; a name without a "
         "directory is the\nfile of that name in the current directory"},
    };
    return rows;
}

const HelpRows& exitStatuses() {
    static const HelpRows rows = {
        {"0", "success"},
        {"1",
         "a finding: a data buffer, bag file or DMI record that is not sound, a\n"
         "bag file that publishing did not write, a put the store refused, two bag\n"
         "files that differ; the report says what"},
        {"2",
         "bad usage, a module that can't be loaded or lacks an export, a directory\n"
         "that can't be made, an input that can't be read, output that can't be\n"
         "written, a new file whose name is taken or that can't be made"},
    };
    return rows;
}

const char kErrorForm[] = "Errors are one line on standard error: \"gadr COMMAND: what is wrong\".\n";

namespace {

// Where the text of an exit status begins.
constexpr size_t kStatusColumn = 5;

}  // namespace

std::string commandHelp(const Command& command, const std::string& name) {
    std::string out = usageLines(command, name) + "\n" + command.description;
    if (!command.subcommands.empty()) {
        return out + "\n" + subcommandList(command) + "\n'gadr " + name + " SUBCOMMAND --help' describes one.\n";
    }
    std::string options = optionList(command);
    return options.empty() ? out : out + "\n" + options;
}

std::string overviewHelp() {
    std::string out = "usage: gadr COMMAND [ARGS...]\n";
    for (const Command* c : programCommands()) {
        if (isProgramOption(*c)) out += std::string("       gadr ") + c->name + " " + c->usage[0] + "\n";
    }
    out += "       gadr --help\n\n";
    out += kProgramDescription;
    Rows listed = listedCommands();
    size_t widest = 0;
    for (const auto& row : listed) widest = std::max(widest, row.first.size());
    out += "\ncommands:\n" + columns(listed, 2 + widest + 2);
    out += "\nOptions of every command:\n" + columns(optionsOfEveryCommand(), kOptionColumn);
    out += "\nExit status:\n" + columns(exitStatuses(), kStatusColumn) + kErrorForm;
    return out + "\n'gadr COMMAND --help' describes one command.\n";
}

}  // namespace gadr::tool
