// The power-loss simulation: a change of the bag file runs on the in-memory
// files with a crash point taken before each of its writes, length changes,
// flushes and changes of a name, and one when it is done. From each point, many
// files as a power loss there could leave them (random subsets of the unflushed
// writes kept, torn at 512-byte sectors; a prefix of the unflushed names kept)
// are judged twice: first as the host's DMI service provider finds them,
// reading the file with no writable open before, then after one writable open.
// Each time the bag file must be exactly the one from before the change or the
// one after it (nothing lost, duplicated or changed beside the change in
// flight), and sound; after the writable open nothing may be left beside it,
// and it takes a new record.
//
// The changes: both gatherers' publishing calls on a served bag file of
// several index blocks (whose opening compaction has work), a compaction of
// several blocks, the creation of a new file, and random op scripts through a
// store without open now (each op committed on its own, the hundredth removal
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
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/StoreOn.h"

namespace gadr::testing {
namespace {

using namespace bagformat;
using CrashPoint = MemoryFileSystem::CrashPoint;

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
    DmiDirectorySystem directory{kDirectory};
    MemoryFileSystem fs;
    PublishingSite site{directory, fs};
};

std::optional<Bytes> bagOf(const MemoryFileSystem& fs) {
    if (!fs.hasFile(kPath)) return std::nullopt;
    return fs.fileBytes(kPath);
}

std::string describe(const std::optional<Bytes>& bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("no file");
}

// One change's crash points, and the bag file before and after it.
struct Span {
    std::string name;
    size_t firstPoint;
    size_t endPoint;
    std::optional<Bytes> before;
    std::optional<Bytes> after;
};

// The bag file exactly as before or after the change (or, before a creation,
// no file).
void expectOneSide(const std::optional<Bytes>& now, const Span& span, const std::string& when) {
    bool asBefore = now == span.before;
    bool asAfter = now == span.after;
    EXPECT_TRUE(asBefore || asAfter) << when << ": neither the old file nor the new one (" << describe(now)
                                     << "; before " << describe(span.before) << ", after " << describe(span.after)
                                     << ")";
    if (now) {
        EXPECT_EQ(bagProblems(*now), std::vector<std::string>()) << when;
    }
}

// A power loss at `point`: a reader, then a writable store, finds the file
// from before or after the change; the writable open leaves nothing beside
// it, and the store goes on.
void expectWhole(const CrashPoint& point, const Span& span, std::mt19937& random, const std::string& when) {
    Files files;
    for (const auto& [path, bytes] : MemoryFileSystem::crashImage(point, random)) files.fs.setFile(path, bytes);
    std::optional<Bytes> found = bagOf(files.fs);
    expectOneSide(found, span, when + ", as a reader finds it");
    if (found) {
        BagFileOptions reading = kDeferred;
        reading.access = BagAccess::ReadOnly;
        BagFile reader(kPath, on(files.fs, reading));
        EXPECT_TRUE(reader.open().ok()) << when << ": a reader cannot open it";
    }
    BagFile store(kPath, on(files.fs, kDeferred));
    if (!store.open().ok()) {
        ADD_FAILURE() << when << ": the file does not open for writing";
        return;
    }
    expectOneSide(bagOf(files.fs), span, when + ", after a writable open");
    EXPECT_EQ(files.fs.paths(), std::vector<std::string>{kPath}) << when << ": something left beside the file";
    const Bytes probe(33, 0x5C);
    EXPECT_TRUE(store.write(kProbeKey, probe.data(), static_cast<uint32_t>(probe.size())).ok()) << when;
    EXPECT_TRUE(store.close().ok()) << when;
    EXPECT_EQ(bagProblems(files.fs.fileBytes(kPath)), std::vector<std::string>()) << when;
    uint32_t size = 0;
    EXPECT_EQ(store.read(kProbeKey, nullptr, size), BagRead::Done) << when;
    EXPECT_EQ(size, probe.size()) << when;
}

class CrashSimulationTest : public ::testing::Test {
protected:
    // Runs `change` with crash points recorded.
    Span record(const std::string& name, const std::function<void()>& change) {
        Span span{name, files.fs.crashPoints().size(), 0, bagOf(files.fs), std::nullopt};
        files.fs.recordCrashPoints(true);
        change();
        files.fs.recordCrashPoints(false);
        // A change that made none has nothing a power loss could take.
        if (files.fs.crashPoints().size() > span.firstPoint) files.fs.takeCrashPoint();
        span.endPoint = files.fs.crashPoints().size();
        span.after = bagOf(files.fs);
        EXPECT_TRUE(span.after.has_value()) << name;
        return span;
    }

    // `what` names the changes in the figures line.
    void expectEveryPointWhole(const std::vector<Span>& spans, int images, const char* what) {
        // The points are copied: the checks install files systems of their own.
        const std::vector<CrashPoint> points = files.fs.crashPoints();
        uint32_t checked = 0;
        for (const Span& span : spans) {
            EXPECT_GT(span.endPoint, span.firstPoint) << span.name << ": the change wrote nothing";
            for (size_t k = span.firstPoint; k < span.endPoint; ++k) {
                for (int i = 0; i < images; ++i) {
                    std::string when = span.name + ", crash point " + std::to_string(k - span.firstPoint) +
                                       ", power loss " + std::to_string(i);
                    expectWhole(points[k], span, random, when);
                    ++checked;
                    if (HasFailure()) return;
                }
            }
        }
        std::printf(
            "[ figures  ] crash simulation, %s: %zu crash points, %u power losses, each found whole, old or new,"
            " by a reader and by the writable open after it\n",
            what, points.size(), checked);
    }

    Files files;
    std::mt19937 random{20261223};
};

TEST_F(CrashSimulationTest, PublishingCallsOnAServedFileAreFoundWholeOrNotAtAll) {
    std::vector<Span> spans;
    {
        buildServedBagFile(files.fs, kPath);
        for (int round = 0; round < 2; ++round) {
            for (const PublishingCall& call : publishingCalls()) {
                spans.push_back(record(std::string(call.name) + " call " + std::to_string(round + 1),
                                       [&] { call.publish(files.site); }));
                // A call in the steady state that makes the same bytes writes nothing.
                if (round > 0 && spans.back().endPoint == spans.back().firstPoint) spans.pop_back();
            }
        }
    }
    ASSERT_GE(spans.size(), 2u);
    expectEveryPointWhole(spans, kImagesPerPoint, "publishing calls of both gatherers on a served file");
}

// Sixty records over three blocks, every third removed: the compaction moves
// records between blocks and cuts one.
TEST_F(CrashSimulationTest, ACompactionOfSeveralBlocksIsFoundWholeOrNotAtAll) {
    std::vector<Span> spans;
    {
        {
            BagFile store(kPath, on(files.fs, kDeferred));
            for (uint32_t key = 60; key >= 1; --key) {
                Bytes bytes(5 + key % 13, static_cast<uint8_t>(key));
                ASSERT_TRUE(store.write(key, bytes.data(), static_cast<uint32_t>(bytes.size())).ok());
            }
            for (uint32_t key = 3; key <= 60; key += 3) ASSERT_TRUE(store.remove(key).ok());
        }
        BagFile store(kPath, on(files.fs, kDeferred));
        spans.push_back(record("compaction", [&] { (void)store.compact(); }));
    }
    expectEveryPointWhole(spans, kImagesPerPoint, "a compaction of three blocks");
}

TEST_F(CrashSimulationTest, CreatingTheFileLeavesNoFileOrAWholeOne) {
    std::vector<Span> spans;
    {
        spans.push_back(record("creation", [&] { BagFile store(kPath, on(files.fs)); }));
    }
    EXPECT_EQ(spans[0].after->size(), 260u);
    expectEveryPointWhole(spans, kImagesPerPoint, "the creation of the file");
}

// Puts of new and filed keys, removals and compactions, each through a store
// without open now: each committed on its own.
TEST_F(CrashSimulationTest, RandomOpScriptsLeaveEveryOpWholeOrNotAtAll) {
    std::vector<Span> spans;
    {
        std::mt19937 script(41);
        auto below = [&script](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(script); };
        BagFile store(kPath, on(files.fs, kDeferred));
        ASSERT_TRUE(store.write(1, "first", 5).ok());
        for (uint32_t step = 0; step < 300; ++step) {
            uint32_t key = 1 + below(60);
            uint32_t choice = below(100);
            std::string name = "op " + std::to_string(step);
            if (choice < 50) {
                Bytes data(below(5) == 0 ? 0 : 1 + below(300), static_cast<uint8_t>(step));
                spans.push_back(record(name + ", put " + std::to_string(key), [&] {
                    EXPECT_TRUE(store.write(key, data.data(), static_cast<uint32_t>(data.size())).ok());
                }));
            } else if (choice < 95) {
                spans.push_back(record(name + ", remove " + std::to_string(key), [&] { (void)store.remove(key); }));
            } else {
                spans.push_back(record(name + ", compact", [&] { (void)store.compact(); }));
            }
            // An op that changed nothing has no crash point.
            if (spans.back().endPoint == spans.back().firstPoint) spans.pop_back();
        }
    }
    expectEveryPointWhole(spans, kImagesPerScriptPoint, "random ops, each committed on its own");
}

}  // namespace
}  // namespace gadr::testing
