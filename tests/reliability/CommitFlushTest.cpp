// A publishing call is one commit: on a served file it flushes twice (the new
// file, its directory), whether its opening compaction has work or the file
// is in its steady state, and however many rows it writes; a call that leaves
// the file's bytes as they were writes and flushes nothing; on a missing file
// the creation adds one flush of its own.
//
//   gadr_reliability_tests --gtest_filter='CommitFlush*'
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/Publishing.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::testing {
namespace {

constexpr char kDirectory[] = "C:\\DMI";
constexpr char kPath[] = "C:\\DMI\\TRDXDMI.BAG";
constexpr uint32_t kCommitFlushes = 2;
constexpr uint32_t kCreationFlushes = 1;

TEST(CommitFlushTest, APublishingCallFlushesTwiceOrNotAtAll) {
    DmiDirectorySystem directory{kDirectory};
    MemoryFileSystem fs;
    FaultInjectingFileSystem counted{fs};
    PublishingSite site{directory, counted};
    for (const PublishingCall& call : publishingCalls()) {
        SCOPED_TRACE(call.name);
        fs.dropFile(kPath);
        counted.resetCount();
        call.publish(site);
        EXPECT_EQ(counted.count(kIoFlush), kCreationFlushes + kCommitFlushes) << "on a missing file";

        fs.dropFile(kPath);
        buildServedBagFile(fs, kPath);
        const char* const rounds[] = {"the first call on a served file, its compaction at work", "the next call",
                                      "a call in the steady state"};
        for (const char* round : rounds) {
            SCOPED_TRACE(round);
            Bytes before = fs.fileBytes(kPath);
            counted.resetCount();
            call.publish(site);
            bool changed = fs.fileBytes(kPath) != before;
            EXPECT_EQ(counted.count(kIoFlush), changed ? kCommitFlushes : 0u);
            EXPECT_EQ(counted.count(kIoWrite), changed ? 1u : 0u) << "the new file in one write";
            EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
        }
    }
}

}  // namespace
}  // namespace gadr::testing
