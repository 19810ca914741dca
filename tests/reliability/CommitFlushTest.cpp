// A publishing call is one transaction: on a served file it flushes three
// times (the journal, its directory, the bag file), whether its opening
// compaction has work or the file is in its steady state, and however many
// rows it writes; on a missing file the creation adds its own two.
//
//   gadr_reliability_tests --gtest_filter='CommitFlush*'
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/Publishing.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/InProcessMutex.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::testing {
namespace {

constexpr char kDirectory[] = "C:\\DMI";
constexpr char kPath[] = "C:\\DMI\\TRDXDMI.BAG";
constexpr uint32_t kCommitFlushes = 3;
constexpr uint32_t kCreationFlushes = 2;

TEST(CommitFlushTest, APublishingCallFlushesThreeTimes) {
    DmiDirectoryOs directory{kDirectory};
    InProcessMutexOs mutexes{directory};
    MemoryFileSystemOs fs{mutexes};
    FaultInjectingOs counted{fs};
    ScopedOs scoped{counted};
    for (const PublishingCall& call : publishingCalls()) {
        SCOPED_TRACE(call.name);
        fs.dropFile(kPath);
        counted.resetCount();
        call.publish();
        EXPECT_EQ(counted.count(kIoFlush), kCreationFlushes + kCommitFlushes) << "on a missing file";

        fs.dropFile(kPath);
        buildServedBagFile(kPath);
        const char* const rounds[] = {"the first call on a served file, its compaction at work", "the next call",
                                      "a call in the steady state"};
        for (const char* round : rounds) {
            SCOPED_TRACE(round);
            counted.resetCount();
            call.publish();
            EXPECT_EQ(counted.count(kIoFlush), kCommitFlushes);
            EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
        }
    }
}

}  // namespace
}  // namespace gadr::testing
