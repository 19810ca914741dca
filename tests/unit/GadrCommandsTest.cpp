#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/gadr/commands/Command.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/Help.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {
namespace {

constexpr int kSampleRan = 7;
int sampleRuns = 0;
Options sampleOptions;
// What the sample says after its report, when anything.
std::string sampleFinding;

struct Found {
    std::string text;
};

void printFound(std::FILE* out, const Found& f) { std::fprintf(out, "text: %s\n", f.text.c_str()); }

void writeFound(JsonWriter& json, const Found& f) {
    json.beginObject();
    json.member("text", f.text);
    json.endObject();
}

Result runSample(const Call& call) {
    ++sampleRuns;
    sampleOptions = call.options;
    return Result::reported(makeReport(Found{"found"}, printFound, writeFound), kSampleRan, sampleFinding);
}

const OptionSpec kFlag = {"--flag", 'f', nullptr, "a flag", &Options::raw};
const OptionSpec kLongOption = {"--long-option", 0, "VALUE", "its first line\nits second line", &Options::dir};
const OptionSpec kExact = {"--exact", 0, "VALUE", "a label as wide as the column allows", &Options::dumpBin};
const OptionSpec kJsonForm = {"--json", 0, nullptr, "as JSON", &Options::json};

const Command kSample = {
    "sample",
    "a command made up for the tests",
    {"FILE [--long-option VALUE]\n[--flag]", "--other"},
    "Does what a sample does.\n",
    {1, 1, "takes one file", "FILE", "the file"},
    {&kFlag, &kLongOption, &kExact, &kJsonForm},
    runSample,
};

const Command kOther = {"other", "another", {"[--json]"}, "Another.\n", {0, 0, "takes no operands"}, {}, runSample};

// Has subcommands in place of a handler, and no options of its own, so an option accepted before
// the subcommand can come only from the subcommands' descriptions.
const Command kGroup = {
    "group", "a group", {"SUBCOMMAND ..."}, "Runs one of:\n", {}, {}, nullptr, {&kSample, &kOther},
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    int runs = 0;
};

Outcome run(const Command& command, const std::vector<std::string>& args) {
    sampleRuns = 0;
    sampleOptions = Options();
    Outcome o;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    o.status = runCommand(command, command.name, args);
    std::fflush(stdout);
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    o.runs = sampleRuns;
    return o;
}

using Words = std::vector<std::string>;

TEST(GadrCommands, TheHelpIsLaidOutFromTheDescription) {
    EXPECT_EQ(commandHelp(kSample, "sample"),
              "usage: gadr sample FILE [--long-option VALUE]\n"
              "                   [--flag]\n"
              "       gadr sample --other\n"
              "\n"
              "Does what a sample does.\n"
              "\n"
              "  FILE           the file\n"
              "  --flag, -f     a flag\n"
              "  --long-option VALUE\n"
              "                 its first line\n"
              "                 its second line\n"
              "  --exact VALUE  a label as wide as the column allows\n"
              "  --json         as JSON\n");
    EXPECT_EQ(commandHelp(kGroup, "group"),
              "usage: gadr group SUBCOMMAND ...\n"
              "\n"
              "Runs one of:\n"
              "\n"
              "  sample FILE [--long-option VALUE] [--flag]\n"
              "      a command made up for the tests\n"
              "  other [--json]\n"
              "      another\n"
              "\n"
              "'gadr group SUBCOMMAND --help' describes one.\n");
}

TEST(GadrCommands, TheDescriptionDecidesWhatRuns) {
    const std::string sampleUsage = " (see 'gadr sample --help')\n";
    const std::string groupUsage = " (see 'gadr group --help')\n";
    const struct {
        const char* what;
        const Command& command;
        Words args;
        int status;
        std::string err;
        int runs;
        // The help of this command on standard output, or nothing.
        const Command* help;
    } cases[] = {
        {"one operand", kSample, {"a.bag"}, kSampleRan, "", 1, nullptr},
        {"no operand", kSample, {}, kExitUsage, "gadr sample: takes one file" + sampleUsage, 0, nullptr},
        {"two operands", kSample, {"a", "b"}, kExitUsage, "gadr sample: takes one file" + sampleUsage, 0, nullptr},
        {"an unknown option",
         kSample,
         {"a", "--frob"},
         kExitUsage,
         "gadr sample: unrecognized option '--frob'" + sampleUsage,
         0,
         nullptr},
        {"help wins over a missing operand", kSample, {"-h"}, kExitSuccess, "", 0, &kSample},
        {"a subcommand by its name", kGroup, {"sample", "a"}, kSampleRan, "", 1, nullptr},
        {"a subcommand's usage error names it",
         kGroup,
         {"sample"},
         kExitUsage,
         "gadr group sample: takes one file (see 'gadr group sample --help')\n",
         0,
         nullptr},
        {"no subcommand",
         kGroup,
         {},
         kExitUsage,
         "gadr group: needs a subcommand: sample or other" + groupUsage,
         0,
         nullptr},
        {"an unknown subcommand",
         kGroup,
         {"frob"},
         kExitUsage,
         "gadr group: unknown subcommand 'frob'" + groupUsage,
         0,
         nullptr},
        {"help wins over an unknown subcommand", kGroup, {"frob", "--help"}, kExitSuccess, "", 0, &kGroup},
        {"an option before the subcommand is its own", kGroup, {"-f", "sample", "a"}, kSampleRan, "", 1, nullptr},
        {"an option with its value before the subcommand",
         kGroup,
         {"--long-option", "v", "sample", "a"},
         kSampleRan,
         "",
         1,
         nullptr},
        {"an option before the subcommand that none takes",
         kGroup,
         {"--frob", "sample", "a"},
         kExitUsage,
         "gadr group: unrecognized option '--frob'" + groupUsage,
         0,
         nullptr},
        {"an option before the subcommand that it does not take",
         kGroup,
         {"-f", "other"},
         kExitUsage,
         "gadr group other: invalid option -- 'f' (see 'gadr group other --help')\n",
         0,
         nullptr},
        {"help wins over an unknown option before the subcommand",
         kGroup,
         {"--frob", "-h"},
         kExitSuccess,
         "",
         0,
         &kGroup},
        {"help after -- is the name of a subcommand",
         kGroup,
         {"--", "--help"},
         kExitUsage,
         "gadr group: unknown subcommand '--help'" + groupUsage,
         0,
         nullptr},
        {"an option shortened before the subcommand", kGroup, {"--lo=v", "sample", "a"}, kSampleRan, "", 1, nullptr},
        {"flags bundled before the subcommand",
         kGroup,
         {"-fj", "sample", "a"},
         kExitUsage,
         "gadr group: invalid option -- 'j'" + groupUsage,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.command, c.args);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.err, c.err) << c.what;
        EXPECT_EQ(o.runs, c.runs) << c.what;
        std::string shown = c.runs > 0 ? "text: found\n" : "";
        EXPECT_EQ(o.out, c.help != nullptr ? commandHelp(*c.help, c.help->name) : shown) << c.what;
    }
}

TEST(GadrCommands, OptionsBeforeTheSubcommandReachItTyped) {
    EXPECT_EQ(run(kSample, {"-f", "a"}).status, kSampleRan);
    EXPECT_TRUE(sampleOptions.raw);
    EXPECT_EQ(run(kGroup, {"-f", "--long=v", "sample", "a", "--ex", "e"}).status, kSampleRan);
    EXPECT_TRUE(sampleOptions.raw) << "given before the subcommand";
    EXPECT_EQ(sampleOptions.dir, std::optional<std::string>("v")) << "given before the subcommand, shortened";
    EXPECT_EQ(sampleOptions.dumpBin, std::optional<std::string>("e"));
    EXPECT_EQ(sampleOptions.operands, Words{"a"});
}

// The report is shown once, as text or as JSON, and what the command says
// besides comes after it on standard error.
TEST(GadrCommands, TheDispatcherShowsTheReportAsTextOrJsonAndTheFindingAfterIt) {
    const struct {
        Words args;
        std::string finding;
        std::string out;
        std::string err;
    } cases[] = {
        {{"a"}, "", "text: found\n", ""},
        {{"a", "--json"}, "", "{\n  \"text\": \"found\"\n}\n", ""},
        {{"--js", "a"}, "a finding", "{\n  \"text\": \"found\"\n}\n", "gadr sample: a finding\n"},
        {{"a"}, "a finding", "text: found\n", "gadr sample: a finding\n"},
    };
    for (const auto& c : cases) {
        sampleFinding = c.finding;
        Outcome o = run(kSample, c.args);
        EXPECT_EQ(o.status, kSampleRan) << c.args.back();
        EXPECT_EQ(o.out, c.out) << c.args.back();
        EXPECT_EQ(o.err, c.err) << c.args.back();
    }
    sampleFinding.clear();
}

// Every line of every help text fits a terminal of 80 columns.
TEST(GadrCommands, EveryHelpTextFitsEightyColumns) {
    std::vector<std::pair<std::string, std::string>> texts = {{"gadr --help", overviewHelp()}};
    for (const Command* c : programCommands()) texts.emplace_back(c->name, commandHelp(*c, c->name));
    for (const auto& [name, command] : runnableCommands()) texts.emplace_back(name, commandHelp(*command, name));
    for (const auto& [name, text] : texts) {
        size_t lineStart = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', lineStart)) {
            EXPECT_LE(end - lineStart, 80u) << name << ": " << text.substr(lineStart, end - lineStart);
            lineStart = end + 1;
        }
    }
}

TEST(GadrCommands, EveryCommandHasItsHelpAndItsPlaceInTheOverviewAndTheManual) {
    std::string overview = overviewHelp();
    std::string manual = manualPage("2001-02-03");
    for (const auto& [name, command] : runnableCommands()) {
        std::string help = commandHelp(*command, name);
        EXPECT_EQ(help.rfind("usage: gadr " + name + " ", 0), 0u) << name;
        for (const OptionSpec* option : command->options) {
            EXPECT_NE(help.find(std::string("\n  ") + option->name), std::string::npos) << name << " " << option->name;
        }
        bool programOption = name.rfind("--", 0) == 0;
        EXPECT_EQ(overview.find("\n  " + name + "  ") != std::string::npos, !programOption) << name;
        if (programOption) {
            EXPECT_NE(overview.find("\n       gadr " + name + " "), std::string::npos) << name;
        }
        std::string escapedName = programOption ? "\\%" : "";
        for (char c : name) escapedName += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find("\n.SS \"gadr " + escapedName + "\"\n.SY \"gadr " + escapedName + "\"\n"),
                  std::string::npos)
            << name << ": its section, beginning with its first form";
        size_t synopsis = manual.find("\n.SY \"gadr " + escapedName + "\"\n");
        EXPECT_LT(synopsis, manual.find("\n.SH DESCRIPTION\n")) << name << ": its line in the synopsis";
        for (const OptionSpec* option : command->options) {
            std::string tag = "\\%\\fB";
            for (const char* c = option->name; *c != '\0'; ++c)
                tag += *c == '-' ? std::string("\\-") : std::string(1, *c);
            EXPECT_NE(manual.find("\n.TP\n" + tag + "\\fR"), std::string::npos) << name << " " << option->name;
        }
    }
}

}  // namespace
}  // namespace gadr::tool
