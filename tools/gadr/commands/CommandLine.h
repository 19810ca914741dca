// The arguments of one command, parsed once into typed values (Options) from
// the description of the options it accepts. Options take the GNU forms:
// "--name value" and "--name=value", a long name shortened to any prefix that
// names one option alone ("--gr=3"), short names bundled ("-qg3" is "-q -g 3"),
// options among the operands, and "--" ends them, so that an operand may begin
// with "-". A lone "-" and negative numbers are operands. What is wrong is said
// in the words of GNU tools ("option '--dir' requires an argument").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gadr::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFinding = 1;
constexpr int kExitUsage = 2;

// What a number given on the command line is, and the values it may take:
// "'x' is not a group id (0 to 65535)", "group id 70000 is out of range (0 to
// 65535)".
struct NumberKind {
    const char* noun;  // "a group id"
    const char* name;  // "group id"
    uint32_t smallest;
    uint32_t largest;
    const char* rangeNote;  // "0 to 65535", with anything else that is accepted
};

// Every value a command can be given, each typed as its command reads it.
// An option the command was not given stays as it is here.
struct Options {
    bool help = false;
    bool json = false;
    bool all = false;
    bool raw = false;
    bool refresh = false;
    bool quiet = false;
    bool anyMagic = false;
    std::optional<std::string> module;
    std::optional<std::string> dir;
    std::optional<std::string> dumpBin;
    std::optional<std::string> fromDump;
    std::optional<uint32_t> event;
    std::optional<uint32_t> entries;
    std::optional<uint32_t> maxSize;
    std::optional<uint32_t> batch;
    std::optional<uint32_t> magic;
    // Every number listed, in order: "-g 3 --group 5,7" is 3, 5, 7.
    std::vector<uint32_t> groups;
    std::vector<std::string> operands;
};

// Where an option's value goes: a flag, a text, a number, or numbers listed
// with commas (the one kind that may be given more than once; a value typed
// twice for any other is refused, never dropped without a word).
using OptionTarget = std::variant<bool Options::*, std::optional<std::string> Options::*,
                                  std::optional<uint32_t> Options::*, std::vector<uint32_t> Options::*>;

// One option a command accepts, and what its --help says of it.
struct OptionSpec {
    const char* name;       // "--dir"
    char shortName;         // 'g' for "-g", or 0
    const char* valueName;  // "DIR" for an option that takes a value, else null
    // The lines --help shows beside the option, a newline between two.
    const char* help;
    OptionTarget target;
    // What a number or a listed number is.
    const NumberKind* number = nullptr;

    bool takesValue() const { return valueName != nullptr; }
    bool repeatable() const { return std::holds_alternative<std::vector<uint32_t> Options::*>(target); }
};

// "--help" and "-h", which every command takes.
extern const OptionSpec kHelpOption;

// Parses the arguments against the options accepted (and --help). False, with
// the usage error in error, at the first argument that is wrong.
bool parseArguments(const std::vector<const OptionSpec*>& accepted, const std::vector<std::string>& args,
                    Options& options, std::string& error);

// Where a command's name stands among arguments that may begin with options
// of its own ("gadr --module=X gatherers"), and whether --help came before it.
struct LeadingOptions {
    // The index of the name, or args.size() when the arguments end first.
    size_t name = 0;
    // The name it stands for: as typed, or the whole of a long one shortened.
    std::string named;
    bool help = false;
    // Why the options before it can't be parsed; empty when they can.
    std::string error;
};

// The options before the first operand, parsed against those the commands
// accept; an argument that is a long option naming one of `names` ("--version",
// also shortened) or its short form ("-V") is a name too.
LeadingOptions findCommandName(const std::vector<const OptionSpec*>& accepted, const std::vector<std::string>& names,
                               const std::vector<std::string>& args);

// What a text given for a number turned out to be.
enum class NumberText { Valid, NotANumber, OutOfRange };

// A 32-bit number in decimal or with a 0x prefix in hex. OutOfRange for digits
// of either form whose value needs more than 32 bits, NotANumber for anything
// else (a sign included).
NumberText parseNumberText(const std::string& text, uint32_t& value);
// The same, true only for a valid one.
bool parseNumber(const std::string& text, uint32_t& value);

// A number of the kind; false, with what is wrong in error, for one that is
// not a number or is out of the kind's range.
bool parseNumberOf(const NumberKind& kind, const std::string& text, uint32_t& value, std::string& error);

// Gatherer operands: indexes, or "all" (also when none are given), each index
// once, in the order first given. Checks the form only; whether an index names
// a gatherer is known once the module is loaded (selectGatherers).
struct GathererSelection {
    bool all = true;
    std::vector<uint32_t> indexes;
};
bool parseGathererSelection(const std::vector<std::string>& operands, GathererSelection& selection, std::string& error);
// The indexes to visit, in order; false, with why, for one that names no gatherer.
bool selectGatherers(const GathererSelection& selection, uint32_t count, std::vector<uint32_t>& indexes,
                     std::string& error);

}  // namespace gadr::tool
