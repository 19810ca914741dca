// The power-loss simulation: a transaction runs on the in-memory files with a
// crash point taken before each of its writes, length changes, flushes and
// changes of a name. From each point, many files as a power loss there could
// leave them (random subsets of the unflushed writes kept, torn at 512-byte
// sectors; a prefix of the unflushed names kept) are opened by a writable
// store. Each must then hold exactly the bag file from before the transaction
// or exactly the one after it, be sound, take a new record, and have nothing
// left beside it (no journal, no half-built file); and where that open
// finishes a journal, a power loss at each change it makes must leave the same.
//
// The transactions: both gatherers' publishing calls on a served bag file of
// several index blocks (whose opening compaction has work), a compaction of
// several blocks, the creation of a new file, and random op scripts through a
// store without open now (each op its own transaction, the hundredth removal
// compacting).
//
//   gadr_reliability_tests --gtest_filter='CrashSimulation*'
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/reliability/Publishing.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/InProcessMutex.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::testing {
namespace {

using namespace bagformat;
using CrashPoint = MemoryFileSystemOs::CrashPoint;

constexpr char kDirectory[] = "C:\\DMI";
constexpr char kPath[] = "C:\\DMI\\TRDXDMI.BAG";
constexpr uint32_t kProbeKey = 0x7777;
// Power losses made from each crash point.
constexpr int kImagesPerPoint = 12;
constexpr int kImagesPerScriptPoint = 3;

BagFileOptions deferred() {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    return options;
}
const BagFileOptions kDeferred = deferred();

// The in-memory files as the module sees them.
struct Files {
    DmiDirectoryOs directory{kDirectory};
    InProcessMutexOs mutexes{directory};
    MemoryFileSystemOs fs{mutexes};
};

std::optional<Bytes> bagOf(const MemoryFileSystemOs& fs) {
    if (!fs.hasFile(kPath)) return std::nullopt;
    return fs.fileBytes(kPath);
}

std::string describe(const std::optional<Bytes>& bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("no file");
}

// One transaction's crash points, and the bag file before and after it.
struct Span {
    std::string name;
    size_t firstPoint;
    size_t endPoint;
    std::optional<Bytes> before;
    std::optional<Bytes> after;
};

// The store has opened the file: it holds exactly the old or the new bag file,
// nothing lies beside it, and it takes a record.
void expectOpenedOnOneSide(Files& files, BagFile& store, const Span& span, const std::string& when) {
    std::optional<Bytes> now = bagOf(files.fs);
    bool asBefore = span.before && now == span.before;
    bool asAfter = now == span.after;
    ASSERT_TRUE(asBefore || asAfter) << when << ": neither the old file nor the new one (" << describe(now)
                                     << "; before " << describe(span.before) << ", after " << describe(span.after)
                                     << ")";
    EXPECT_EQ(files.fs.paths(), std::vector<std::string>{kPath}) << when << ": something left beside the file";
    const Bytes probe(33, 0x5C);
    EXPECT_TRUE(store.write(kProbeKey, probe.data(), static_cast<uint32_t>(probe.size()))) << when;
    EXPECT_TRUE(store.close()) << when;
    EXPECT_EQ(bagProblems(files.fs.fileBytes(kPath)), std::vector<std::string>()) << when;
    uint32_t size = 0;
    EXPECT_EQ(store.read(kProbeKey, nullptr, size), BagRead::Done) << when;
    EXPECT_EQ(size, probe.size()) << when;
}

// Whether a power loss in the middle of the recovery itself is tried too.
enum class InRecovery { Crash, NoCrash };

// A power loss at `point`: the next writable open recovers the file to the
// state before or after, and the store goes on. With InRecovery::Crash, a
// power loss at each change the recovery makes must be recovered from too.
// Returns the power losses checked.
uint32_t expectRecovers(const CrashPoint& point, const Span& span, std::mt19937& random, const std::string& when,
                        InRecovery inRecovery) {
    Files files;
    for (const auto& [path, bytes] : MemoryFileSystemOs::crashImage(point, random)) files.fs.setFile(path, bytes);
    std::vector<CrashPoint> recoveryPoints;
    {
        ScopedOs scoped(files.fs);
        std::optional<Bytes> found = bagOf(files.fs);
        if (!span.before && found && found != span.after) {
            ADD_FAILURE() << when << ": a half-made file: " << describe(found);
            return 1;
        }
        files.fs.recordCrashPoints(inRecovery == InRecovery::Crash);
        BagFile store(kPath, kDeferred);
        bool opened = store.open();
        files.fs.recordCrashPoints(false);
        if (!opened) {
            ADD_FAILURE() << when << ": the file does not open";
            return 1;
        }
        recoveryPoints = files.fs.crashPoints();
        expectOpenedOnOneSide(files, store, span, when);
    }
    uint32_t checked = 1;
    for (size_t k = 0; k < recoveryPoints.size() && !::testing::Test::HasFailure(); ++k) {
        checked += expectRecovers(recoveryPoints[k], span, random,
                                  when + ", then a power loss in the recovery at its change " + std::to_string(k),
                                  InRecovery::NoCrash);
    }
    return checked;
}

class CrashSimulationTest : public ::testing::Test {
protected:
    // Runs `transaction` with crash points recorded; the file must change.
    Span record(const std::string& name, const std::function<void()>& transaction) {
        Span span{name, files.fs.crashPoints().size(), 0, bagOf(files.fs), std::nullopt};
        files.fs.recordCrashPoints(true);
        transaction();
        files.fs.recordCrashPoints(false);
        span.endPoint = files.fs.crashPoints().size();
        span.after = bagOf(files.fs);
        EXPECT_TRUE(span.after.has_value()) << name;
        return span;
    }

    void expectEveryPointRecovers(const std::vector<Span>& spans, int images, InRecovery inRecovery) {
        // The points are copied: the checks install files systems of their own.
        const std::vector<CrashPoint> points = files.fs.crashPoints();
        uint32_t checked = 0;
        for (const Span& span : spans) {
            EXPECT_GT(span.endPoint, span.firstPoint) << span.name << ": the transaction wrote nothing";
            for (size_t k = span.firstPoint; k < span.endPoint; ++k) {
                for (int i = 0; i < images; ++i) {
                    std::string when = span.name + ", crash point " + std::to_string(k - span.firstPoint) +
                                       ", power loss " + std::to_string(i);
                    checked += expectRecovers(points[k], span, random, when, inRecovery);
                    if (HasFailure()) return;
                }
            }
        }
        std::printf(
            "[ figures  ] crash simulation, %s: %zu crash points, %u power losses (those in the opens after them"
            " among them), each recovered to the old or the new file\n",
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), points.size(), checked);
    }

    Files files;
    std::mt19937 random{20261223};
};

TEST_F(CrashSimulationTest, PublishingCallsOnAServedFileRecoverToOneSideOfTheCall) {
    std::vector<Span> spans;
    {
        ScopedOs scoped(files.fs);
        buildServedBagFile(kPath);
        for (int round = 0; round < 2; ++round) {
            for (const PublishingCall& call : publishingCalls()) {
                spans.push_back(
                    record(std::string(call.name) + " call " + std::to_string(round + 1), [&] { call.publish(); }));
            }
        }
    }
    expectEveryPointRecovers(spans, kImagesPerPoint, InRecovery::Crash);
}

// Sixty records over three blocks, every third removed: the compaction moves
// records between blocks and cuts one.
TEST_F(CrashSimulationTest, ACompactionOfSeveralBlocksRecoversWhole) {
    std::vector<Span> spans;
    {
        ScopedOs scoped(files.fs);
        {
            BagFile store(kPath, kDeferred);
            for (uint32_t key = 60; key >= 1; --key) {
                Bytes bytes(5 + key % 13, static_cast<uint8_t>(key));
                ASSERT_TRUE(store.write(key, bytes.data(), static_cast<uint32_t>(bytes.size())));
            }
            for (uint32_t key = 3; key <= 60; key += 3) ASSERT_TRUE(store.remove(key));
        }
        BagFile store(kPath, kDeferred);
        spans.push_back(record("compaction", [&] { store.compact(); }));
    }
    expectEveryPointRecovers(spans, kImagesPerPoint, InRecovery::Crash);
}

TEST_F(CrashSimulationTest, CreatingTheFileLeavesNoFileOrAWholeOne) {
    std::vector<Span> spans;
    {
        ScopedOs scoped(files.fs);
        spans.push_back(record("creation", [&] { BagFile store(kPath, BagFileOptions{}); }));
    }
    EXPECT_EQ(spans[0].after->size(), 260u);
    expectEveryPointRecovers(spans, kImagesPerPoint, InRecovery::Crash);
}

// Puts of new and filed keys, removals and compactions, each through a store
// without open now: one transaction each.
TEST_F(CrashSimulationTest, RandomOpScriptsRecoverEveryOpToOneSideOfIt) {
    std::vector<Span> spans;
    {
        ScopedOs scoped(files.fs);
        std::mt19937 script(41);
        auto below = [&script](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(script); };
        BagFile store(kPath, kDeferred);
        ASSERT_TRUE(store.write(1, "first", 5));
        for (uint32_t step = 0; step < 300; ++step) {
            uint32_t key = 1 + below(60);
            uint32_t choice = below(100);
            std::string name = "op " + std::to_string(step);
            if (choice < 50) {
                Bytes data(below(5) == 0 ? 0 : 1 + below(300), static_cast<uint8_t>(step));
                spans.push_back(record(name + ", put " + std::to_string(key), [&] {
                    EXPECT_TRUE(store.write(key, data.data(), static_cast<uint32_t>(data.size())));
                }));
            } else if (choice < 95) {
                spans.push_back(record(name + ", remove " + std::to_string(key), [&] { (void)store.remove(key); }));
            } else {
                spans.push_back(record(name + ", compact", [&] { store.compact(); }));
            }
            // An op that changed nothing has no crash point.
            if (spans.back().endPoint == spans.back().firstPoint) spans.pop_back();
        }
    }
    expectEveryPointRecovers(spans, kImagesPerScriptPoint, InRecovery::NoCrash);
}

}  // namespace
}  // namespace gadr::testing
