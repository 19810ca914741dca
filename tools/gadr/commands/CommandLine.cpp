/*
 * Sorts a command's arguments into operands and options, and turns number and gatherer operands
 * into checked values. parse walks the arguments once and hands each option to takeOption, which
 * files its values in options_ under the long name, where value, values and numberValue later find
 * them. Parsers that refuse their input have already printed the usage error when they return
 * false, so a caller only has to return the exit status. Gatherers are chosen in two steps:
 * parseGathererSelection needs only the text, selectGatherers the module's count.
 */
#include "tools/gadr/commands/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace gadr::tool {

namespace {
// The limit concerns the text alone; whether the module has such a gatherer is for selectGatherers
// to check.
constexpr NumberKind kGathererIndex = {"a gatherer index", "gatherer index", 0xFFFF, "0 to 65535, or all"};
}

namespace {

// A lone "-" and negative numbers are operands.
bool isOperand(const std::string& arg) {
    // The size test comes first, so that arg[1] exists when it is read. "-5" is an operand, which
    // means a digit can't serve as a short option name.
    return arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1]));
}

}  // namespace

bool CommandLine::parse(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || isOperand(arg)) {
            operands_.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Indexing creates the entry, and its presence with no values is what marks help as
            // asked for. Parsing goes on, so a bad option after it is still refused.
            options_["--help"].clear();
        } else if (!takeOption(arg, argc, argv, i)) {
            return false;
        }
    }
    return true;
}

const OptionSpec* CommandLine::accepted(const std::string& name) const {
    for (const OptionSpec& s : accepted_) {
        if (name == s.name || (s.shortName != nullptr && name == s.shortName)) return &s;
    }
    return nullptr;
}

bool CommandLine::takeOption(const std::string& arg, int argc, char** argv, int& i) {
    // "--name=value" is "--name value", and so is "-nvalue" for a short name
    // that takes a value.
    size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // With equals at npos this takes the whole argument.
    std::string name = arg.substr(0, equals);
    const OptionSpec* known = accepted(name);
    // Tried only when the whole argument is no known name, so an exact match wins over a short
    // name with its value attached.
    if (known == nullptr && arg.rfind("--", 0) != 0 && arg.size() > 2) {
        const OptionSpec* shortForm = accepted(arg.substr(0, 2));
        if (shortForm != nullptr && shortForm->takesValue()) {
            known = shortForm;
            name = arg.substr(0, 2);
            // The value is cut at equals + 1, so this stands for the last character of the name:
            // "-n20" gives the name "-n" and the value "20".
            equals = 1;
        }
    }
    if (known == nullptr) {
        usageError("unknown option '" + name + "'");
        return false;
    }
    // Made even for an option without a value, whose empty entry is the only record that it was
    // given.
    std::vector<std::string>& given = options_[known->name];
    // Options without a value may be repeated freely.
    if (known->takesValue() && !known->repeatable && !given.empty()) {
        usageError(std::string(known->name) + " is given more than once");
        return false;
    }
    if (!known->takesValue()) {
        if (equals == std::string::npos) return true;
        usageError(name + " takes no value");
        return false;
    }
    if (equals != std::string::npos) {
        // "--name=" files an empty string, which counts as a value given.
        given.push_back(arg.substr(equals + 1));
        return true;
    }
    if (i + 1 >= argc) {
        usageError(name + " needs a value");
        return false;
    }
    // The next argument is taken whatever it looks like, even "--". Moving i, which is parse's own
    // counter, keeps it from being read again as an argument.
    given.push_back(argv[++i]);
    return true;
}

std::string CommandLine::value(const char* option, const std::string& fallback) const {
    auto found = options_.find(option);
    // For a repeatable option the last value given wins.
    return found == options_.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> CommandLine::values(const char* option) const {
    auto found = options_.find(option);
    return found == options_.end() ? std::vector<std::string>() : found->second;
}

bool CommandLine::numberValue(const OptionSpec& option, uint32_t& value) const {
    // An absent option leaves value alone, so callers set their default in it beforehand.
    if (!has(option.name)) return true;
    std::string text = this->value(option.name, "");
    switch (parseNumberText(text, value)) {
        case NumberText::Valid:
            return true;
        case NumberText::NotANumber:
            usageError("'" + text + "' is not a number for " + option.name);
            return false;
        case NumberText::OutOfRange:
            break;
    }
    usageError(std::string(option.name) + " " + text + " is out of range (0 to 4294967295)");
    return false;
}

namespace {

// "gadr" and the command's name, if it has one: the program's own usage is
// reported by "gadr" alone.
std::string program(const std::string& command) { return command.empty() ? "gadr" : "gadr " + command; }

}  // namespace

// Returns the status as well as printing, so that a command can report and leave in one return
// statement.
int CommandLine::usageError(const std::string& message) const {
    std::string name = program(command_);
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", name.c_str(), message.c_str(), name.c_str());
    return kExitUsage;
}

int CommandLine::failure(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", program(command_).c_str(), message.c_str());
    return kExitUsage;
}

// Writes value only when the result is Valid.
NumberText parseNumberText(const std::string& text, uint32_t& value) {
    int base = 10;
    size_t start = 0;
    // A bare "0x" is too short for the prefix, is read as decimal and fails at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= text.size()) return NumberText::NotANumber;
    uint64_t result = 0;
    bool tooLarge = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char* digits = "0123456789abcdef";
        const char* at = std::strchr(digits, std::tolower(static_cast<unsigned char>(text[i])));
        // The position in digits is the digit's worth, so "a" at 10 is refused in decimal. A zero
        // byte matches the terminator at 16, which neither base allows.
        if (at == nullptr || at - digits >= base) return NumberText::NotANumber;
        // Every digit is looked at, so that "99999999999x" is no number at all.
        if (!tooLarge) result = result * base + static_cast<uint64_t>(at - digits);
        // Tested after each digit, so result can't overflow 64 bits: 4294967296 is caught when
        // 429496729 * 10 + 6 passes the limit, and result then stays as it is.
        if (result > 0xFFFFFFFFu) tooLarge = true;
    }
    if (tooLarge) return NumberText::OutOfRange;
    value = static_cast<uint32_t>(result);
    return NumberText::Valid;
}

bool parseNumber(const std::string& text, uint32_t& value) { return parseNumberText(text, value) == NumberText::Valid; }

bool parseNumberOperand(const CommandLine& line, const std::string& text, const NumberKind& kind, uint32_t& value) {
    uint32_t number = 0;
    // Parsed into a local, so value keeps its content when the number is valid but above
    // kind.largest.
    NumberText form = parseNumberText(text, number);
    if (form == NumberText::Valid && number <= kind.largest) {
        value = number;
        return true;
    }
    if (form == NumberText::NotANumber) {
        line.usageError("'" + text + "' is not " + kind.noun + " (" + kind.rangeNote + ")");
    } else {
        line.usageError(std::string(kind.name) + " " + text + " is out of range (" + kind.rangeNote + ")");
    }
    return false;
}

bool parseGathererSelection(const CommandLine& line, GathererSelection& selection) {
    selection = {};
    bool allNamed = false;
    for (const std::string& operand : line.operands()) {
        if (operand == "all") {
            allNamed = true;
            // Operands after "all" are still checked, so "all x" is refused.
            continue;
        }
        uint32_t index = 0;
        if (!parseNumberOperand(line, operand, kGathererIndex, index)) return false;
        selection.indexes.push_back(index);
    }
    // No operands at all means every gatherer.
    selection.all = allNamed || selection.indexes.empty();
    return true;
}

bool selectGatherers(const CommandLine& line, const GathererSelection& selection, uint32_t count,
                     std::vector<uint32_t>& indexes) {
    indexes.clear();
    // Indexes named beside "all" are ignored here, even those the module lacks.
    if (selection.all) {
        for (uint32_t i = 0; i < count; ++i) indexes.push_back(i);
        return true;
    }
    for (uint32_t index : selection.indexes) {
        // With a count of 5, index 4 passes and 5 is refused; indexes then still holds those
        // accepted before it.
        if (index >= count) {
            line.usageError("no gatherer at index " + std::to_string(index) + " (the module has " +
                            std::to_string(count) + ")");
            return false;
        }
        // Order and duplicates are kept as given: "2 0 2" yields three entries.
        indexes.push_back(index);
    }
    return true;
}

}  // namespace gadr::tool
