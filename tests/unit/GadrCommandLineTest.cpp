#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"

namespace gadr::tool {
namespace {

constexpr NumberKind kGroupId = {"a group id", "group id", 0, 0xFFFF, "0 to 65535"};
constexpr NumberKind kBatch = {"a number for --batch", "--batch", 1, 0xFFFFFFFF, "1 to 4294967295"};

// Options of the kinds there are, named so that prefixes collide: --dir and
// --dump-bin share "--d", and --raw is itself a prefix of --raw-all.
const OptionSpec kJson = {"--json", 0, nullptr, "", &Options::json};
const OptionSpec kQuiet = {"--quiet", 'q', nullptr, "", &Options::quiet};
const OptionSpec kRaw = {"--raw", 'r', nullptr, "", &Options::raw};
const OptionSpec kRawAll = {"--raw-all", 0, nullptr, "", &Options::all};
const OptionSpec kDir = {"--dir", 0, "DIR", "", &Options::dir};
const OptionSpec kDumpBin = {"--dump-bin", 0, "FILE", "", &Options::dumpBin};
const OptionSpec kGroup = {"--group", 'g', "N[,N...]", "", &Options::groups, &kGroupId};
const OptionSpec kBatchOption = {"--batch", 'b', "N", "", &Options::batch, &kBatch};

const std::vector<const OptionSpec*> kAccepted = {&kJson, &kQuiet,   &kRaw,   &kRawAll,
                                                  &kDir,  &kDumpBin, &kGroup, &kBatchOption};

using Words = std::vector<std::string>;

struct Parsed {
    bool ok = false;
    std::string error;
    Options options;
};

Parsed parse(const Words& args) {
    Parsed p;
    p.ok = parseArguments(kAccepted, args, p.options, p.error);
    return p;
}

std::string joined(const Words& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ",") + w;
    return out;
}

// What the options hold, the ones given only, in one order: "operands=a,b
// dir=out groups=3,5 json".
std::string described(const Options& o) {
    Words parts;
    if (!o.operands.empty()) parts.push_back("operands=" + joined(o.operands));
    if (o.dir) parts.push_back("dir=" + *o.dir);
    if (o.dumpBin) parts.push_back("dump-bin=" + *o.dumpBin);
    if (o.batch) parts.push_back("batch=" + std::to_string(*o.batch));
    Words groups;
    for (uint32_t g : o.groups) groups.push_back(std::to_string(g));
    if (!groups.empty()) parts.push_back("groups=" + joined(groups));
    const struct {
        bool set;
        const char* name;
    } flags[] = {{o.json, "json"}, {o.quiet, "quiet"}, {o.raw, "raw"}, {o.all, "all"}, {o.help, "help"}};
    for (const auto& f : flags) {
        if (f.set) parts.push_back(f.name);
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

struct Case {
    const char* what;
    Words args;
    const char* parsed;
};

void expectParsed(const Case& c) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
    EXPECT_EQ(described(p.options), c.parsed) << c.what;
}

TEST(GadrCommandLine, TakesTheGnuForms) {
    const Case cases[] = {
        {"value apart", {"--dir", "out", "x"}, "operands=x dir=out"},
        {"value joined", {"--dir=out", "x"}, "operands=x dir=out"},
        {"joined value with its own =", {"--dir=a=b"}, "dir=a=b"},
        {"empty joined value", {"--dir="}, "dir="},
        {"a value that looks like an option", {"--dir", "--json"}, "dir=--json"},
        {"a flag repeated", {"--json", "--json"}, "json"},
        {"-- ends the options", {"--json", "--", "--dir", "-x", "--help"}, "operands=--dir,-x,--help json"},
        {"a lone - and negative numbers are operands", {"-", "-5"}, "operands=-,-5"},
        {"options after operands", {"a", "--json", "b"}, "operands=a,b json"},
        {"a number", {"--batch", "0x10"}, "batch=16"},
        {"numbers listed and repeated", {"--group", "3", "-g", "5,7", "--group=0x22", "-g9"}, "groups=3,5,7,34,9"},
    };
    for (const Case& c : cases) expectParsed(c);
}

TEST(GadrCommandLine, BundlesShortOptions) {
    const Case cases[] = {
        {"flags bundled", {"-qr"}, "quiet raw"},
        {"a flag and a joined value", {"-qg3"}, "groups=3 quiet"},
        {"a flag and the value apart", {"-qg", "3"}, "groups=3 quiet"},
        {"the value takes the rest of the bundle", {"-g3,5"}, "groups=3,5"},
        {"a value that ends a bundle is the next argument", {"-rb", "7"}, "batch=7 raw"},
        {"-h in a bundle", {"-qh"}, "quiet help"},
    };
    for (const Case& c : cases) expectParsed(c);
}

TEST(GadrCommandLine, TakesALongNameShortenedToAPrefixThatNamesOneOption) {
    const Case cases[] = {
        {"a prefix with its value joined", {"--gr=3"}, "groups=3"},
        {"a prefix with its value apart", {"--du", "x.bin"}, "dump-bin=x.bin"},
        {"prefixes of flags", {"--qu", "--j"}, "json quiet"},
        {"the whole name wins over a longer one it begins", {"--raw"}, "raw"},
        {"a prefix of the longer one alone", {"--raw-"}, "all"},
        {"--help shortened", {"--he"}, "help"},
    };
    for (const Case& c : cases) expectParsed(c);
}

TEST(GadrCommandLine, SaysWhatIsWrongAsGnuToolsSayIt) {
    const struct {
        Words args;
        std::string error;
    } cases[] = {
        {{"--frob"}, "unrecognized option '--frob'"},
        {{"--frob=1"}, "unrecognized option '--frob'"},
        {{"--d", "x"}, "option '--d' is ambiguous; possibilities: '--dir' '--dump-bin'"},
        {{"--json=yes"}, "option '--json' doesn't allow an argument"},
        {{"--help=x"}, "option '--help' doesn't allow an argument"},
        {{"--j=1"}, "option '--json' doesn't allow an argument"},
        {{"--dir"}, "option '--dir' requires an argument"},
        {{"--di"}, "option '--dir' requires an argument"},
        {{"-g"}, "option requires an argument -- 'g'"},
        {{"-qg"}, "option requires an argument -- 'g'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-qx"}, "invalid option -- 'x'"},
        {{"--dir", "a", "--dir=b"}, "option '--dir' is given more than once"},
        {{"--dir=a", "--dir=a"}, "option '--dir' is given more than once"},
        {{"--batch", "1", "-b2"}, "option '--batch' is given more than once"},
        {{"--batch", "x"}, "'x' is not a number for --batch (1 to 4294967295)"},
        {{"--batch", "0"}, "--batch 0 is out of range (1 to 4294967295)"},
        {{"--batch=99999999999"}, "--batch 99999999999 is out of range (1 to 4294967295)"},
        {{"-g", "3,70000"}, "group id 70000 is out of range (0 to 65535)"},
        {{"--group=3,"}, "'' is not a group id (0 to 65535)"},
        {{"-gq"}, "'q' is not a group id (0 to 65535)"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.args[0];
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

TEST(GadrCommandLine, HelpIsAskedForInEitherFormButNotAfterTheOptionsEnd) {
    EXPECT_TRUE(parse({"x", "--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_FALSE(parse({"--", "-h"}).options.help);
    EXPECT_EQ(parse({"--", "-h"}).options.operands, Words{"-h"});
}

TEST(GadrCommandLine, FindsTheCommandNameAfterTheOptionsBeforeIt) {
    const Words names = {"--version", "-V"};
    const struct {
        const char* what;
        Words args;
        size_t name;
        std::string named;
        bool help;
        std::string error;
    } cases[] = {
        {"the name first", {"gatherers", "--json"}, 0, "gatherers", false, ""},
        {"a flag before it", {"--json", "gatherers"}, 1, "gatherers", false, ""},
        {"a value apart before it", {"--dir", "out", "publish"}, 2, "publish", false, ""},
        {"a value joined before it", {"--dir=out", "publish"}, 1, "publish", false, ""},
        {"a bundle whose value is apart", {"-qg", "3", "dmi"}, 2, "dmi", false, ""},
        {"a name that looks like an option", {"--json", "--version"}, 1, "--version", false, ""},
        {"that name shortened", {"--vers"}, 0, "--version", false, ""},
        {"its short form", {"-V", "--json"}, 0, "-V", false, ""},
        {"-- before the name", {"--json", "--", "--odd"}, 2, "--odd", false, ""},
        {"help before the name", {"--help", "gatherers"}, 1, "gatherers", true, ""},
        {"no name", {"--json"}, 1, "", false, ""},
        {"an option none takes", {"--frob", "gatherers"}, 0, "", false, "unrecognized option '--frob'"},
        {"a value missing", {"--dir"}, 0, "", false, "option '--dir' requires an argument"},
        {"--help with a value", {"--help=x"}, 0, "", false, "option '--help' doesn't allow an argument"},
        {"a name given a value", {"--version=1"}, 0, "", false, "option '--version' doesn't allow an argument"},
    };
    for (const auto& c : cases) {
        LeadingOptions found = findCommandName(kAccepted, names, c.args);
        EXPECT_EQ(found.error, c.error) << c.what;
        if (!c.error.empty()) continue;
        EXPECT_EQ(found.name, c.name) << c.what;
        EXPECT_EQ(found.named, c.named) << c.what;
        EXPECT_EQ(found.help, c.help) << c.what;
    }
}

// The form is judged over the whole text before the range: "99999999999x" is not a number although
// its digits alone would be too large. The largest value is 4294967295, or 2^32 - 1, and one more
// is OutOfRange. The zeros in the refused rows are fillers that are not compared.
TEST(GadrCommandLine, NumbersTellATextThatIsNoneFromOneTooLarge) {
    const struct {
        const char* text;
        NumberText form;
        uint32_t value;
    } cases[] = {
        {"0", NumberText::Valid, 0},
        {"4294967295", NumberText::Valid, 0xFFFFFFFF},
        {"0xffffffff", NumberText::Valid, 0xFFFFFFFF},
        {"0X1F", NumberText::Valid, 0x1F},
        {"4294967296", NumberText::OutOfRange, 0},
        {"99999999999", NumberText::OutOfRange, 0},
        {"0x100000000", NumberText::OutOfRange, 0},
        {"99999999999x", NumberText::NotANumber, 0},
        {"", NumberText::NotANumber, 0},
        {"0x", NumberText::NotANumber, 0},
        {"-1", NumberText::NotANumber, 0},
        {"+1", NumberText::NotANumber, 0},
        {"1a", NumberText::NotANumber, 0},
        {"0xg", NumberText::NotANumber, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so that a write on refusal shows.
        uint32_t value = 12345;
        EXPECT_EQ(parseNumberText(c.text, value), c.form) << "'" << c.text << "'";
        if (c.form == NumberText::Valid) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        } else {
            EXPECT_EQ(value, 12345u) << "'" << c.text << "': the value is left alone";
        }
        EXPECT_EQ(parseNumber(c.text, value), c.form == NumberText::Valid) << "'" << c.text << "'";
    }
}

TEST(GadrCommandLine, GathererOperandsAreIndexesOnceEachOrAll) {
    const struct {
        Words operands;
        bool ok;
        bool all;
        std::vector<uint32_t> indexes;
        std::string error;
    } cases[] = {
        {{}, true, true, {}, ""},
        {{"all"}, true, true, {}, ""},
        {{"0", "all"}, true, true, {0}, ""},
        {{"2", "0x1"}, true, false, {2, 1}, ""},
        {{"0", "0", "3", "0"}, true, false, {0, 3}, ""},
        {{"x1"}, false, false, {}, "'x1' is not a gatherer index (0 to 65535, or all)"},
        {{"70000"}, false, false, {}, "gatherer index 70000 is out of range (0 to 65535, or all)"},
    };
    for (const auto& c : cases) {
        GathererSelection selection;
        std::string error;
        EXPECT_EQ(parseGathererSelection(c.operands, selection, error), c.ok) << ::testing::PrintToString(c.operands);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.operands);
        if (!c.ok) continue;
        EXPECT_EQ(selection.all, c.all) << ::testing::PrintToString(c.operands);
        EXPECT_EQ(selection.indexes, c.indexes) << ::testing::PrintToString(c.operands);
    }
    GathererSelection twice;
    std::string error;
    ASSERT_TRUE(parseGathererSelection({"1", "1"}, twice, error));
    std::vector<uint32_t> visited;
    ASSERT_TRUE(selectGatherers(twice, 4, visited, error));
    EXPECT_EQ(visited, std::vector<uint32_t>{1}) << "an index named twice is visited once";
    ASSERT_TRUE(parseGathererSelection({"4"}, twice, error));
    EXPECT_FALSE(selectGatherers(twice, 4, visited, error));
    EXPECT_EQ(error, "no gatherer at index 4 (the module has 4)");
}

}  // namespace
}  // namespace gadr::tool
