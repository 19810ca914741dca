#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tools/gadr/commands/BagScript.h"
#include "tools/gadr/output/StoreStatus.h"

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

// Files in memory whose disk takes only so many new files more: the store's
// commits beyond them fail at their first step.
class LimitedFilesOs : public testing::MemoryFileSystem {
public:
    uint32_t newFilesLeft = 0xFFFFFFFF;
    uint32_t newFiles = 0;
    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        if (newFilesLeft == 0) {
            status = osStatusOf(OsCondition::NoSpace);
            return nullptr;
        }
        --newFilesLeft;
        ++newFiles;
        return MemoryFileSystem::createNew(path, status);
    }
};

// Runs the script on a new store in memory; capacity bounds the disk.
ScriptRun run(const std::string& script, uint32_t maxSize, uint32_t capacity, LimitedFilesOs* files = nullptr,
              uint32_t batchOps = BagScriptHooks().batchOps) {
    LimitedFilesOs own;
    LimitedFilesOs& fs = files != nullptr ? *files : own;
    fs.setCapacity(capacity);
    BagFileOptions options;
    options.fileSystem = &fs;
    options.maxSize = maxSize;
    BagFile store(kPath, options);
    EXPECT_TRUE(store.isOpen());
    ScriptRun r;
    BagScriptHooks hooks;
    hooks.maxSize = maxSize;
    hooks.batchOps = batchOps;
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
constexpr uint32_t kRoomy = testing::MemoryFileSystem::kDefaultCapacity;

TEST(GadrBagScript, ARefusedPutIsAnsweredFailAndReportedWithItsLineAndWhy) {
    const struct {
        const char* what;
        uint32_t maxSize;
        uint32_t capacity;
        std::string reason;
    } cases[] = {
        {"the size limit", kNewFileSize, kRoomy, "put 7 failed: no room: the file may not grow past --max-size 260"},
        // The store holds the change until its batch is committed, as a new
        // file that the disk has no room for.
        {"a full disk", kUnlimited, kNewFileSize,
         "put 7 failed: cannot write the new file beside SCRIPT.BAG: " +
             systemReason(osStatusOf(OsCondition::NoSpace)) + "; the file is as it was"},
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

// The store made the file (one new file); each batch that changes it is one
// commit (one new file more), whatever number of ops it holds.
TEST(GadrBagScript, OpsAreCommittedInBatchesOfAtMostTheirBound) {
    std::string script;
    for (uint32_t key = 1; key <= 10; ++key) script += "put " + std::to_string(key) + " 0102\nget 1\n";
    const struct {
        uint32_t batchOps;
        uint32_t commits;
    } cases[] = {{1000, 1}, {4, 5}, {1, 10}};
    for (const auto& c : cases) {
        LimitedFilesOs files;
        ScriptRun r = run(script, kUnlimited, kRoomy, &files, c.batchOps);
        EXPECT_EQ(r.failed, 0u) << c.batchOps;
        EXPECT_EQ(files.newFiles, 1 + c.commits) << "a batch of at most " << c.batchOps << " ops";
        EXPECT_EQ(files.fileBytes(kPath).size(), kNewFileSize + 10 * 2) << c.batchOps;
    }
}

// Batches of two: the first is committed, no later one can be. The changes
// of the second are answered fail with the reason; the third only reads, and
// answers what the file holds, never what the failed batch had made of it;
// the fourth's read after its put answers as the file, too.
TEST(GadrBagScript, ABatchWhoseCommitFailsAnswersItsChangesFailAndItsReadsFromTheFile) {
    LimitedFilesOs files;
    files.newFilesLeft = 2;
    ScriptRun r = run("put 1 aa\nget 1\nput 1 bb\ndel 1\nget 1\nexists 1\nput 2 cc\nget 2\ndel 1\ndel 1\ndel 3\n",
                      kUnlimited, kRoomy, &files, 2);
    // The last batches: the second del of 1 found nothing after the first,
    // but the file still holds key 1; a del of a key the file lacks stays
    // missing.
    EXPECT_EQ(r.answers, "ok\naa\nfail\nfail\naa\nyes\nfail\nmissing\nfail\nfail\nmissing\n");
    const std::string unchanged =
        "cannot create a new file beside SCRIPT.BAG: " + systemReason(osStatusOf(OsCondition::NoSpace)) +
        "; the file is as it was";
    ASSERT_EQ(r.refusals.size(), 5u);
    EXPECT_EQ(r.refusals[0].line, 3u);
    EXPECT_EQ(r.refusals[0].reason, "put 1 failed: " + unchanged);
    EXPECT_EQ(r.refusals[1].line, 4u);
    EXPECT_EQ(r.refusals[1].reason, "del 1 failed: " + unchanged);
    EXPECT_EQ(r.refusals[2].line, 7u);
    EXPECT_EQ(r.refusals[4].line, 10u);
    EXPECT_EQ(r.failed, 5u);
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
