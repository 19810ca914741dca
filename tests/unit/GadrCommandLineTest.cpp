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
    bool json = false;
    bool quiet = false;
    bool help = false;
};

Parsed parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CommandLine line("test", {{"--json"}, {"--dir", "DIR"}, {"--quiet", nullptr, "", "-q"}});
    Parsed p;
    p.ok = line.parse(static_cast<int>(argv.size()), argv.data());
    p.operands = line.operands();
    p.dirs = line.values("--dir");
    p.json = line.has("--json");
    p.quiet = line.has("--quiet");
    p.help = line.helpAsked();
    return p;
}

using Words = std::vector<std::string>;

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
        {"repeated, in order", {"--dir", "a", "--dir=b"}, {}, {"a", "b"}, false},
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

TEST(GadrCommandLine, RefusesWhatItDoesNotKnow) {
    const struct {
        const char* what;
        Words args;
    } cases[] = {
        {"unknown option", {"--frob"}},           {"unknown option with a value", {"--frob=1"}},
        {"a flag given a value", {"--json=yes"}}, {"a value missing", {"--dir"}},
        {"a prefix of an option", {"--di", "x"}},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        bool ok = parse(c.args).ok;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.what;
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

}  // namespace
}  // namespace gadr::tool
