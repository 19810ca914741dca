/*
 * Checks how CommandLine splits arguments into options, values and operands, and how number texts
 * are turned into values or refused. Most cases go through parse(), which runs one fixed set of
 * options and copies the outcome into a Parsed, so that a test compares plain fields. The tests of
 * refusals capture standard error and compare what was said. The number tests start from a known
 * value, to see whether a refusal leaves it alone or not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"

namespace gadr::tool {
namespace {

struct Parsed {
    bool ok = false;
    std::vector<std::string> operands;
    std::vector<std::string> dirs;
    std::vector<std::string> groups;
    bool json = false;
    bool quiet = false;
    bool help = false;
};

// Takes args by value because argv holds writable char pointers into these very strings, which
// must live until the results are copied out. No program name comes first: argv[0] is already an
// argument. The four options cover the kinds under test: a plain flag, an option with a value, a
// flag with a short name, and an option with a short name that may be repeated.
Parsed parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CommandLine line("test",
                     {{"--json"}, {"--dir", "DIR"}, {"--quiet", nullptr, "", "-q"}, {"--group", "N", "", "-g", true}});
    Parsed p;
    p.ok = line.parse(static_cast<int>(argv.size()), argv.data());
    p.operands = line.operands();
    p.dirs = line.values("--dir");
    p.groups = line.values("--group");
    p.json = line.has("--json");
    p.quiet = line.has("--quiet");
    p.help = line.helpAsked();
    return p;
}

using Words = std::vector<std::string>;

// A joined value is split at the first '=', so "--dir=a=b" gives "a=b", and "--dir=" gives one
// empty value, which differs from giving no value. A flag may be repeated, while a value option
// may not, as the test of refusals shows. After "--" even "--help" is an operand and asks for
// nothing.
TEST(GadrCommandLine, TakesTheGnuForms) {
    const struct {
        const char* what;
        Words args;
        Words operands;
        Words dirs;
        bool json;
    } cases[] = {
        {"value apart", {"--dir", "out", "x"}, {"x"}, {"out"}, false},
        {"value joined", {"--dir=out", "x"}, {"x"}, {"out"}, false},
        {"joined value with its own =", {"--dir=a=b"}, {}, {"a=b"}, false},
        {"empty joined value", {"--dir="}, {}, {""}, false},
        {"a flag repeated", {"--json", "--json"}, {}, {}, true},
        {"-- ends the options", {"--json", "--", "--dir", "-x", "--help"}, {"--dir", "-x", "--help"}, {}, true},
        {"a lone - and negative numbers are operands", {"-", "-5"}, {"-", "-5"}, {}, false},
        {"options after operands", {"a", "--json", "b"}, {"a", "b"}, {}, true},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.operands, c.operands) << c.what;
        EXPECT_EQ(p.dirs, c.dirs) << c.what;
        EXPECT_EQ(p.json, c.json) << c.what;
        EXPECT_FALSE(p.help) << c.what;
    }
}

// All four spellings feed one list in the order given, the short name with its value apart or
// attached. Values stay text here: "0x22" is not converted.
TEST(GadrCommandLine, ARepeatableOptionKeepsEveryValueInOrder) {
    Parsed p = parse({"--group", "3", "-g", "5", "--group=0x22", "-g7"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.groups, (Words{"3", "5", "0x22", "7"}));
}

// Names must match in full, and a second value is refused even when it equals the first. "-qx" is
// refused as a flag with a value; it is not read as a group of short flags.
TEST(GadrCommandLine, RefusesWhatItDoesNotKnow) {
    const struct {
        const char* what;
        Words args;
    } cases[] = {
        {"unknown option", {"--frob"}},
        {"unknown option with a value", {"--frob=1"}},
        {"a flag given a value", {"--json=yes"}},
        {"a value missing", {"--dir"}},
        {"a prefix of an option", {"--di", "x"}},
        {"a value option given twice", {"--dir", "a", "--dir=b"}},
        {"a value option given twice, the same value", {"--dir=a", "--dir=a"}},
        {"a short flag given a value", {"-qx"}},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        bool ok = parse(c.args).ok;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.what;
        // An empty text would pass the newline check below, since find() then gives npos and
        // size() - 1 wraps to the same number. This prefix check is what fails when nothing was
        // said.
        EXPECT_EQ(said.rfind("gadr test: ", 0), 0u) << c.what << ": " << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << c.what << ": not one line: " << said;
    }
}

TEST(GadrCommandLine, AShortNameIsItsOption) {
    EXPECT_TRUE(parse({"-q"}).quiet);
    EXPECT_TRUE(parse({"--quiet"}).quiet);
    EXPECT_FALSE(parse({"--json"}).quiet);
    EXPECT_EQ(parse({"--", "-q"}).operands, Words{"-q"});
}

TEST(GadrCommandLine, HelpIsAskedForInEitherFormButNotAfterTheOptionsEnd) {
    EXPECT_TRUE(parse({"x", "--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_FALSE(parse({"--", "-h"}).help);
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

// The first name in the kind, with its article, serves the message for a text that is no number,
// and the second the one for a number out of range. 65536 fits in 32 bits but exceeds the kind's
// limit of 0xFFFF, and 99999999999 does not fit at all, yet both get the same message.
TEST(GadrCommandLine, ANumberIsReportedAsNoneOrOutOfRange) {
    const NumberKind kind = {"a group id", "group id", 0xFFFF, "0 to 65535"};
    const struct {
        const char* text;
        bool ok;
        std::string said;
    } cases[] = {
        {"65535", true, ""},
        {"65536", false, "gadr test: group id 65536 is out of range (0 to 65535) (see 'gadr test --help')\n"},
        {"99999999999", false,
         "gadr test: group id 99999999999 is out of range (0 to 65535) (see 'gadr test --help')\n"},
        {"x", false, "gadr test: 'x' is not a group id (0 to 65535) (see 'gadr test --help')\n"},
    };
    // No parse is needed here: the line serves to put its command's name in the messages.
    CommandLine line("test", {});
    for (const auto& c : cases) {
        uint32_t value = 0;
        ::testing::internal::CaptureStderr();
        bool ok = parseNumberOperand(line, c.text, kind, value);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

// An absent option counts as success and leaves the caller's 7 in place, so the variable's start
// value acts as the default. A refused number leaves the 7 as well.
TEST(GadrCommandLine, AnOptionsNumberIsReportedAsNoneOrOutOfRange) {
    const OptionSpec size = {"--max-size", "N"};
    const struct {
        Words args;
        bool ok;
        uint32_t value;
        std::string said;
    } cases[] = {
        {{}, true, 7, ""},
        {{"--max-size", "270"}, true, 270, ""},
        {{"--max-size=99999999999"},
         false,
         7,
         "gadr test: --max-size 99999999999 is out of range (0 to 4294967295) (see 'gadr test --help')\n"},
        {{"--max-size", "x"}, false, 7, "gadr test: 'x' is not a number for --max-size (see 'gadr test --help')\n"},
    };
    for (const auto& c : cases) {
        // The case is const, so argv points into this writable copy, which outlives the line.
        Words args = c.args;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        CommandLine line("test", {size});
        // Parsing accepts "x" as the value, as it does not look at what the text means;
        // numberValue() is what refuses it. The capture starts after this step, so the text
        // compared is from numberValue() alone.
        ASSERT_TRUE(line.parse(static_cast<int>(argv.size()), argv.data()));
        uint32_t value = 7;
        ::testing::internal::CaptureStderr();
        bool ok = line.numberValue(size, value);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
}  // namespace gadr::tool
