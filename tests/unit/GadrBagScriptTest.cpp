#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tools/gadr/commands/BagScript.h"

namespace gadr::tool {
namespace {

constexpr char kPath[] = "SCRIPT.BAG";
// The size of a new DMI bag file: the header and one block of 20 entries.
constexpr uint32_t kNewFileSize = 260;

struct Refusal {
    unsigned line;
    std::string reason;
};

struct ScriptRun {
    bool wellFormed = false;
    unsigned failed = 0;
    std::string answers;
    std::vector<Refusal> refusals;
    std::vector<unsigned> progress;
};

// Runs the script on a new store in memory; capacity bounds the disk.
ScriptRun run(const std::string& script, uint32_t maxSize, uint32_t capacity) {
    testing::MemoryFileSystemOs fs;
    ScopedOs scoped(fs);
    fs.setCapacity(capacity);
    BagFileOptions options;
    options.maxSize = maxSize;
    BagFile store(kPath, options);
    EXPECT_TRUE(store.isOpen());
    ScriptRun r;
    BagScriptHooks hooks;
    hooks.maxSize = maxSize;
    hooks.refused = [&r](unsigned line, const std::string& reason) { r.refusals.push_back({line, reason}); };
    hooks.progress = [&r](unsigned line) { r.progress.push_back(line); };
    std::FILE* out = std::tmpfile();
    std::istringstream in(script);
    std::string error;
    r.wellFormed = runBagScript(store, in, out, error, hooks, &r.failed);
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) r.answers += static_cast<char>(c);
    std::fclose(out);
    return r;
}

constexpr uint32_t kUnlimited = bagformat::kUnlimitedSize;
constexpr uint32_t kRoomy = testing::MemoryFileSystemOs::kDefaultCapacity;

TEST(GadrBagScript, ARefusedPutIsAnsweredFailAndReportedWithItsLineAndWhy) {
    const struct {
        const char* what;
        uint32_t maxSize;
        uint32_t capacity;
        std::string reason;
    } cases[] = {
        {"the size limit", kNewFileSize, kRoomy,
         "put 7 failed: no room: the file is 260 bytes and may not grow past --max-size 260"},
        // The store holds the change until it commits it through the journal.
        {"a full disk", kUnlimited, kNewFileSize, "put 7 failed: its change could not be committed to the file"},
    };
    for (const auto& c : cases) {
        ScriptRun r = run("exists 7\n# a comment\nput 7 0102\nget 7\n", c.maxSize, c.capacity);
        EXPECT_TRUE(r.wellFormed) << c.what;
        EXPECT_EQ(r.answers, "no\nfail\nmissing\n") << c.what;
        EXPECT_EQ(r.failed, 1u) << c.what;
        ASSERT_EQ(r.refusals.size(), 1u) << c.what;
        EXPECT_EQ(r.refusals[0].line, 3u) << c.what;
        EXPECT_EQ(r.refusals[0].reason, c.reason) << c.what;
    }
}

TEST(GadrBagScript, TheReservedKeyIsNamedAsTheReason) {
    ScriptRun r = run("put 0xFFFFFFFF 00\nput 1 00\nput 4294967295 -\n", kUnlimited, kRoomy);
    EXPECT_EQ(r.answers, "fail\nok\nfail\n");
    EXPECT_EQ(r.failed, 2u);
    ASSERT_EQ(r.refusals.size(), 2u);
    EXPECT_EQ(r.refusals[0].line, 1u);
    EXPECT_EQ(r.refusals[0].reason, "put 0xFFFFFFFF failed: key 0xFFFFFFFF is reserved by the bag file");
    EXPECT_EQ(r.refusals[1].line, 3u);
}

TEST(GadrBagScript, ProgressIsToldEveryFewThousandLines) {
    std::string script;
    for (unsigned i = 0; i < 2 * kBagScriptProgressLines + 5; ++i) script += "exists 1\n";
    ScriptRun r = run(script, kUnlimited, kRoomy);
    EXPECT_TRUE(r.refusals.empty());
    EXPECT_EQ(r.progress, (std::vector<unsigned>{kBagScriptProgressLines, 2 * kBagScriptProgressLines}));
}

}  // namespace
}  // namespace gadr::tool
