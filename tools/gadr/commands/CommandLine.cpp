#include "tools/gadr/commands/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace gadr::tool {

namespace {
constexpr uint32_t kLargestIndex = 0xFFFF;
}

namespace {

// A lone "-" and negative numbers are operands.
bool isOperand(const std::string& arg) {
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
    // "--name=value" is "--name value".
    size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    std::string name = arg.substr(0, equals);
    const OptionSpec* known = accepted(name);
    if (known == nullptr) {
        usageError("unknown option '" + name + "'");
        return false;
    }
    std::vector<std::string>& given = options_[known->name];
    if (!known->takesValue()) {
        if (equals == std::string::npos) return true;
        usageError(name + " takes no value");
        return false;
    }
    if (equals != std::string::npos) {
        given.push_back(arg.substr(equals + 1));
        return true;
    }
    if (i + 1 >= argc) {
        usageError(name + " needs a value");
        return false;
    }
    given.push_back(argv[++i]);
    return true;
}

std::string CommandLine::value(const char* option, const std::string& fallback) const {
    auto found = options_.find(option);
    return found == options_.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> CommandLine::values(const char* option) const {
    auto found = options_.find(option);
    return found == options_.end() ? std::vector<std::string>() : found->second;
}

namespace {

// "gadr" and the command's name, if it has one: the program's own usage is
// reported by "gadr" alone.
std::string program(const std::string& command) { return command.empty() ? "gadr" : "gadr " + command; }

}  // namespace

int CommandLine::usageError(const std::string& message) const {
    std::string name = program(command_);
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", name.c_str(), message.c_str(), name.c_str());
    return kExitUsage;
}

int CommandLine::failure(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", program(command_).c_str(), message.c_str());
    return kExitUsage;
}

bool parseNumber(const std::string& text, uint32_t& value) {
    int base = 10;
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= text.size()) return false;
    uint64_t result = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char* digits = "0123456789abcdef";
        const char* at = std::strchr(digits, std::tolower(static_cast<unsigned char>(text[i])));
        if (at == nullptr || at - digits >= base) return false;
        result = result * base + static_cast<uint64_t>(at - digits);
        if (result > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

bool parseGathererSelection(const CommandLine& line, GathererSelection& selection) {
    selection = {};
    bool allNamed = false;
    for (const std::string& operand : line.operands()) {
        if (operand == "all") {
            allNamed = true;
            continue;
        }
        uint32_t index;
        if (!parseNumber(operand, index) || index > kLargestIndex) {
            line.usageError("'" + operand + "' is not a gatherer index (0 to 65535, or all)");
            return false;
        }
        selection.indexes.push_back(index);
    }
    selection.all = allNamed || selection.indexes.empty();
    return true;
}

bool selectGatherers(const CommandLine& line, const GathererSelection& selection, uint32_t count,
                     std::vector<uint32_t>& indexes) {
    indexes.clear();
    if (selection.all) {
        for (uint32_t i = 0; i < count; ++i) indexes.push_back(i);
        return true;
    }
    for (uint32_t index : selection.indexes) {
        if (index >= count) {
            line.usageError("no gatherer at index " + std::to_string(index) + " (the module has " +
                            std::to_string(count) + ")");
            return false;
        }
        indexes.push_back(index);
    }
    return true;
}

}  // namespace gadr::tool
