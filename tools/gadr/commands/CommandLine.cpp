#include "tools/gadr/commands/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace gadr::tool {

const OptionSpec kHelpOption = {"--help", 'h', nullptr, "describe the command; nothing else is done", &Options::help};

namespace {

constexpr NumberKind kGathererIndex = {"a gatherer index", "gatherer index", 0, 0xFFFF, "0 to 65535, or all"};

// A lone "-" and negative numbers are operands.
bool isOperand(const std::string& arg) {
    // The size test comes first, so that arg[1] exists when it is read. "-5" is an operand, which
    // means a digit can't serve as a short option name.
    return arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1]));
}

bool isLong(const std::string& arg) { return arg.rfind("--", 0) == 0; }

// What a long name names: one of the options, or one of the extra names (a
// command that looks like an option), itself or as the one it begins.
struct LongMatch {
    const OptionSpec* option = nullptr;
    const std::string* name = nullptr;
};

bool matchLong(const std::vector<const OptionSpec*>& options, const std::vector<std::string>& names,
               const std::string& typed, LongMatch& match, std::string& error) {
    std::vector<std::string> possible;
    LongMatch found;
    auto consider = [&](const std::string& candidate, LongMatch as) {
        if (candidate == typed) {
            match = as;
            return true;
        }
        if (candidate.rfind(typed, 0) == 0 &&
            std::find(possible.begin(), possible.end(), candidate) == possible.end()) {
            possible.push_back(candidate);
            found = as;
        }
        return false;
    };
    for (const OptionSpec* o : options) {
        if (consider(o->name, {o, nullptr})) return true;
    }
    for (const std::string& n : names) {
        if (consider(n, {nullptr, &n})) return true;
    }
    if (possible.size() == 1) {
        match = found;
        return true;
    }
    if (possible.empty()) {
        error = "unrecognized option '" + typed + "'";
        return false;
    }
    error = "option '" + typed + "' is ambiguous; possibilities:";
    for (const std::string& p : possible) error += " '" + p + "'";
    return false;
}

// Splits "3,5,7" at its commas.
std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> items;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// Walks the arguments. With `storing`, the values go into the options;
// without, the walk only finds where options and their values stand (for the
// options before a command's name, which the command parses again as its own).
class Walk {
public:
    Walk(const std::vector<const OptionSpec*>& accepted, const std::vector<std::string>& args, Options& options,
         bool storing)
        : accepted_(accepted), args_(args), options_(options), storing_(storing) {}

    // The option argument at i, with its value (moving i past a value given
    // apart); false with error.
    bool takeLong(size_t& i, const LongMatch& match, std::string& error) {
        const std::string& arg = args_[i];
        size_t equals = arg.find('=');
        const OptionSpec& option = *match.option;
        if (!option.takesValue()) {
            if (equals != std::string::npos) {
                error = std::string("option '") + option.name + "' doesn't allow an argument";
                return false;
            }
            return store(option, "", error);
        }
        if (equals != std::string::npos) return store(option, arg.substr(equals + 1), error);
        if (i + 1 >= args_.size()) {
            error = std::string("option '") + option.name + "' requires an argument";
            return false;
        }
        return store(option, args_[++i], error);
    }

    // "-qg3": flags one after another, and at most one that takes a value, the
    // rest of the argument or the next one.
    bool takeShorts(size_t& i, std::string& error) {
        const std::string& arg = args_[i];
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* option = findShort(arg[k]);
            if (option == nullptr) {
                error = std::string("invalid option -- '") + arg[k] + "'";
                return false;
            }
            if (!option->takesValue()) {
                if (!store(*option, "", error)) return false;
                continue;
            }
            if (k + 1 < arg.size()) return store(*option, arg.substr(k + 1), error);
            if (i + 1 >= args_.size()) {
                error = std::string("option requires an argument -- '") + arg[k] + "'";
                return false;
            }
            return store(*option, args_[++i], error);
        }
        return true;
    }

private:
    const OptionSpec* findShort(char c) const {
        for (const OptionSpec* o : accepted_) {
            if (o->shortName == c) return o;
        }
        return nullptr;
    }

    bool store(const OptionSpec& option, const std::string& value, std::string& error) {
        if (!storing_) return true;
        const std::string twice = std::string("option '") + option.name + "' is given more than once";
        if (auto flag = std::get_if<bool Options::*>(&option.target)) {
            options_.*(*flag) = true;
            return true;
        }
        if (auto text = std::get_if<std::optional<std::string> Options::*>(&option.target)) {
            std::optional<std::string>& slot = options_.*(*text);
            if (slot) {
                error = twice;
                return false;
            }
            slot = value;
            return true;
        }
        if (auto number = std::get_if<std::optional<uint32_t> Options::*>(&option.target)) {
            std::optional<uint32_t>& slot = options_.*(*number);
            uint32_t parsed = 0;
            if (slot) {
                error = twice;
                return false;
            }
            if (!parseNumberOf(*option.number, value, parsed, error)) return false;
            slot = parsed;
            return true;
        }
        std::vector<uint32_t>& list = options_.*std::get<std::vector<uint32_t> Options::*>(option.target);
        for (const std::string& item : listed(value)) {
            uint32_t parsed = 0;
            if (!parseNumberOf(*option.number, item, parsed, error)) return false;
            list.push_back(parsed);
        }
        return true;
    }

    const std::vector<const OptionSpec*>& accepted_;
    const std::vector<std::string>& args_;
    Options& options_;
    bool storing_;
};

std::vector<const OptionSpec*> withHelp(const std::vector<const OptionSpec*>& accepted) {
    std::vector<const OptionSpec*> all = accepted;
    all.push_back(&kHelpOption);
    return all;
}

}  // namespace

bool parseArguments(const std::vector<const OptionSpec*>& accepted, const std::vector<std::string>& args,
                    Options& options, std::string& error) {
    std::vector<const OptionSpec*> all = withHelp(accepted);
    Walk walk(all, args, options, true);
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || isOperand(arg)) {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        LongMatch match;
        bool taken = isLong(arg) ? matchLong(all, {}, arg.substr(0, arg.find('=')), match, error) &&
                                       walk.takeLong(i, match, error)
                                 : walk.takeShorts(i, error);
        if (!taken) return false;
    }
    return true;
}

LeadingOptions findCommandName(const std::vector<const OptionSpec*>& accepted, const std::vector<std::string>& names,
                               const std::vector<std::string>& args) {
    std::vector<const OptionSpec*> all = withHelp(accepted);
    Options ignored;
    Walk walk(all, args, ignored, false);
    LeadingOptions found;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool aName = std::find(names.begin(), names.end(), arg) != names.end();
        if (isOperand(arg) || aName) {
            found.name = i;
            found.named = arg;
            return found;
        }
        if (arg == "--") {
            found.name = i + 1;
            if (found.name < args.size()) found.named = args[found.name];
            return found;
        }
        if (!isLong(arg)) {
            if (!walk.takeShorts(i, found.error)) return found;
            found.help = found.help || arg == "-h";
            continue;
        }
        LongMatch match;
        if (!matchLong(all, names, arg.substr(0, arg.find('=')), match, found.error)) return found;
        if (match.name != nullptr) {
            if (arg.find('=') != std::string::npos) {
                found.error = "option '" + *match.name + "' doesn't allow an argument";
                return found;
            }
            found.name = i;
            found.named = *match.name;
            return found;
        }
        if (!walk.takeLong(i, match, found.error)) return found;
        found.help = found.help || match.option == &kHelpOption;
    }
    found.name = args.size();
    return found;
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

bool parseNumberOf(const NumberKind& kind, const std::string& text, uint32_t& value, std::string& error) {
    uint32_t number = 0;
    NumberText form = parseNumberText(text, number);
    if (form == NumberText::Valid && number >= kind.smallest && number <= kind.largest) {
        value = number;
        return true;
    }
    if (form == NumberText::NotANumber) {
        error = "'" + text + "' is not " + kind.noun + " (" + kind.rangeNote + ")";
    } else {
        error = std::string(kind.name) + " " + text + " is out of range (" + kind.rangeNote + ")";
    }
    return false;
}

bool parseGathererSelection(const std::vector<std::string>& operands, GathererSelection& selection,
                            std::string& error) {
    selection = {};
    bool allNamed = false;
    for (const std::string& operand : operands) {
        if (operand == "all") {
            allNamed = true;
            continue;
        }
        uint32_t index = 0;
        if (!parseNumberOf(kGathererIndex, operand, index, error)) return false;
        std::vector<uint32_t>& indexes = selection.indexes;
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
    }
    selection.all = allNamed || selection.indexes.empty();
    return true;
}

bool selectGatherers(const GathererSelection& selection, uint32_t count, std::vector<uint32_t>& indexes,
                     std::string& error) {
    indexes.clear();
    if (selection.all) {
        for (uint32_t i = 0; i < count; ++i) indexes.push_back(i);
        return true;
    }
    for (uint32_t index : selection.indexes) {
        if (index >= count) {
            error = "no gatherer at index " + std::to_string(index) + " (the module has " + std::to_string(count) + ")";
            return false;
        }
        indexes.push_back(index);
    }
    return true;
}

}  // namespace gadr::tool
