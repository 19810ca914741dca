// The arguments of one command: its options, checked against the ones it
// accepts, and its operands. Options take the GNU forms: "--name value" and
// "--name=value", and "--" ends them, so that an operand may begin with "-".
// Bad usage is reported on standard error as one line, "gadr COMMAND: what is
// wrong", and answered with exit status 2.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gadr::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFinding = 1;
constexpr int kExitUsage = 2;

// One option a command accepts, and what its --help says of it.
struct OptionSpec {
    const char* name;                 // "--dir"
    const char* valueName = nullptr;  // "DIR" for an option that takes a value
    // The lines --help shows beside the option, a newline between two.
    const char* help = "";
    const char* shortName = nullptr;  // "-q", another name for the same option
    // Whether an option with a value may be given more than once (values()
    // has them all); any other is refused the second time, so that a value
    // typed twice is never dropped without a word.
    bool repeatable = false;

    bool takesValue() const { return valueName != nullptr; }
};

class CommandLine {
public:
    // command is the name as the user typed it: "bag dump", "--version".
    CommandLine(std::string command, std::vector<OptionSpec> accepted)
        : command_(std::move(command)), accepted_(std::move(accepted)) {}

    // False after reporting bad usage. --help and -h are always accepted.
    bool parse(int argc, char** argv);

    bool helpAsked() const { return has("--help"); }
    // Whether the option (by its name, also when given by its short name) was given.
    bool has(const char* option) const { return options_.count(option) != 0; }
    // The option's value (the last one given), or the fallback when it was not given.
    std::string value(const char* option, const std::string& fallback) const;
    // Every value given to an option that may be repeated, in order.
    std::vector<std::string> values(const char* option) const;
    // The option's value as a 32-bit number, when it was given; false after
    // reporting one that is not a number or does not fit in 32 bits.
    bool numberValue(const OptionSpec& option, uint32_t& value) const;
    const std::vector<std::string>& operands() const { return operands_; }

    // Reports bad usage and returns kExitUsage.
    int usageError(const std::string& message) const;
    // Reports an input or module that can't be used and returns kExitUsage.
    int failure(const std::string& message) const;

    const std::string& command() const { return command_; }

private:
    // The option of that name or short name, or null.
    const OptionSpec* accepted(const std::string& name) const;
    // Takes the option argv[i] is, and its value when it takes one (joined by
    // "=" or the next argument, which i then moves to); false after reporting
    // bad usage.
    bool takeOption(const std::string& arg, int argc, char** argv, int& i);

    std::string command_;
    std::vector<OptionSpec> accepted_;
    std::map<std::string, std::vector<std::string>> options_;
    std::vector<std::string> operands_;
};

// What a text given for a number turned out to be.
enum class NumberText { Valid, NotANumber, OutOfRange };

// A 32-bit number in decimal or with a 0x prefix in hex. OutOfRange for digits
// of either form whose value needs more than 32 bits, NotANumber for anything
// else (a sign included).
NumberText parseNumberText(const std::string& text, uint32_t& value);
// The same, true only for a valid one.
bool parseNumber(const std::string& text, uint32_t& value);

// A number from 0 to `largest` that the user gave for what `noun` names ("a
// group id", "an event code"); false after reporting one that is not a number
// ("'x' is not a group id (0 to 65535)") or is out of range ("group id 70000 is
// out of range (0 to 65535)").
struct NumberKind {
    const char* noun;  // "a group id"
    const char* name;  // "group id"
    uint32_t largest;
    const char* rangeNote;  // "0 to 65535", with anything else that is accepted
};
bool parseNumberOperand(const CommandLine& line, const std::string& text, const NumberKind& kind, uint32_t& value);

// Gatherer operands: indexes, or "all" (also when none are given). Checks the
// form only; whether an index names a gatherer is known once the module is
// loaded (selectGatherers).
struct GathererSelection {
    bool all = true;
    std::vector<uint32_t> indexes;
};
bool parseGathererSelection(const CommandLine& line, GathererSelection& selection);
// The indexes to visit, in order; false after reporting one that names no gatherer.
bool selectGatherers(const CommandLine& line, const GathererSelection& selection, uint32_t count,
                     std::vector<uint32_t>& indexes);

}  // namespace gadr::tool
