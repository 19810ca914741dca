// The I/O fault sweep: a publishing call on a bag file that has served a while,
// with its k-th I/O operation (the read of the file, the removal of what was
// left beside it, and each step of the commit: the new file made, written and
// flushed, put in place, the directory flushed) failing or coming up short,
// for every k up to the call's total. After each faulted call the file opens
// and validates, the inspector finds nothing wrong with it, nothing is left
// beside it, every record the call does not write is intact byte for byte,
// and what the call writes is as before, as after, or missing, never torn. A
// following fault-free call publishes the full set of rows, keeping what other
// writers stored in them unless the faulted call had lost the record.
//
//   gadr_reliability_tests --gtest_filter='IoFaultSweep*'
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "bagfile/BagFile.h"
#include "tests/reliability/Publishing.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/StoreOn.h"

namespace gadr::testing {
namespace {

constexpr char kDirectory[] = "C:\\DMI";
constexpr char kPath[] = "C:\\DMI\\TRDXDMI.BAG";

struct FaultMode {
    const char* name;
    FaultKind kind;
};

// The most I/O operations a sweep visits: far more than a publishing call makes.
constexpr uint32_t kMostPoints = 1000;

const FaultMode kFaultModes[] = {
    {"failed operation", FaultKind::Fail},
    {"short operation", FaultKind::Short},
};

class IoFaultSweepTest : public ::testing::Test {
protected:
    Bytes file() const { return fs.fileBytes(kPath); }

    Records recordsNow() {
        Records records;
        std::string problem;
        EXPECT_TRUE(recordsOf(file(), records, problem)) << problem;
        return records;
    }

    // What the call leaves when it runs on `image` without a fault.
    Records publishedFrom(const Bytes& image, const PublishingCall& call) {
        fs.setFile(kPath, image);
        call.publish(site);
        return recordsNow();
    }

    // The I/O operations the call makes on `image` without a fault.
    uint32_t ioPointsOf(const Bytes& image, const PublishingCall& call) {
        fs.setFile(kPath, image);
        faults.resetCount(kAnyIo);
        call.publish(site);
        uint32_t points = faults.count();
        faults.resetCount();
        return points;
    }

    // The served file with one record taken out: what the call writes for a
    // key whose record a faulted call lost.
    Records publishedWithout(const Bytes& served, uint32_t key, const PublishingCall& call) {
        fs.setFile(kPath, served);
        {
            BagFile bag(kPath, on(faults));
            // The call may write keys the served file has no record of.
            (void)bag.remove(key);
        }
        return publishedFrom(file(), call);
    }

    void expectSound(const std::string& when) {
        BagFileOptions readOnly;
        readOnly.access = BagAccess::ReadOnly;
        BagFile reader(kPath, on(faults, readOnly));
        EXPECT_TRUE(reader.isOpen()) << when << ": the file opens and validates";
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>()) << when;
    }

    // Every record but the call's own is as it was, and no other key appears.
    void expectOthersIntact(const Records& now, const Records& before, const std::set<uint32_t>& written,
                            const std::string& when) {
        for (const auto& [key, bytes] : before) {
            if (written.count(key) != 0) continue;
            auto found = now.find(key);
            EXPECT_TRUE(found != now.end() && found->second == bytes)
                << when << ": record " << std::hex << key << " is not intact";
        }
        for (const auto& [key, bytes] : now) {
            EXPECT_TRUE(before.count(key) != 0 || written.count(key) != 0)
                << when << ": a record " << std::hex << key << " appeared";
        }
    }

    DmiDirectorySystem directory{kDirectory};
    MemoryFileSystem fs;
    FaultInjectingFileSystem faults{fs};
    PublishingSite site{directory, faults};
};

TEST_F(IoFaultSweepTest, EveryIoOperationOfAPublishingCallFailsWithoutLosingARecord) {
    buildServedBagFile(faults, kPath);
    const Bytes served = file();
    Records before;
    std::string problem;
    ASSERT_TRUE(recordsOf(served, before, problem)) << problem;
    ASSERT_EQ(bagProblems(served), std::vector<std::string>());

    for (const PublishingCall& call : publishingCalls()) {
        const std::set<uint32_t> written(call.writtenKeys.begin(), call.writtenKeys.end());
        const Records after = publishedFrom(served, call);
        std::map<uint32_t, Records> fresh;
        for (uint32_t key : written) fresh[key] = publishedWithout(served, key, call);
        for (uint32_t key : written) ASSERT_TRUE(after.count(key) != 0) << call.name << " writes " << std::hex << key;
        const uint32_t points = ioPointsOf(served, call);
        EXPECT_EQ(recordsNow(), after) << call.name << ": the counted call publishes as the first";
        ASSERT_GE(points, 7u) << call.name << ": the call reads and commits";
        ASSERT_LE(points, kMostPoints) << call.name << ": the call's I/O runs past the sweep's bound";

        for (const FaultMode& mode : kFaultModes) {
            uint32_t injected = 0;
            for (uint32_t k = 1; k <= points; ++k) {
                const std::string when = std::string(call.name) + ", " + mode.name + " " + std::to_string(k);
                fs.setFile(kPath, served);
                faults.failAt(k, mode.kind, FaultSpan::Once, kAnyIo);
                call.publish(site);
                const bool fired = faults.fired();
                faults.resetCount();
                ASSERT_TRUE(fired) << when << ": the fault was not injected";
                ++injected;

                expectSound(when);
                EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << when << ": something left beside the file";
                Records now = recordsNow();
                // One commit: the whole call or none of it.
                EXPECT_TRUE(now == before || now == after) << when << ": part of the call";
                expectOthersIntact(now, before, written, when);
                std::set<uint32_t> lost;
                for (uint32_t key : written) {
                    auto found = now.find(key);
                    if (found == now.end()) {
                        lost.insert(key);
                        continue;
                    }
                    const Bytes& bytes = found->second;
                    bool asBefore = before.count(key) != 0 && before.at(key) == bytes;
                    bool asAfter = after.at(key) == bytes;
                    EXPECT_TRUE(asBefore || asAfter)
                        << when << ": record " << std::hex << key << " holds " << toHex(bytes);
                    if (!asBefore && !asAfter) lost.insert(key);
                }

                call.publish(site);
                const std::string again = when + ", then a fault-free call";
                expectSound(again);
                now = recordsNow();
                expectOthersIntact(now, before, written, again);
                for (uint32_t key : written) {
                    auto found = now.find(key);
                    bool restored =
                        found != now.end() && (found->second == after.at(key) ||
                                               (lost.count(key) != 0 && found->second == fresh.at(key).at(key)));
                    EXPECT_TRUE(restored)
                        << again << ": record " << std::hex << key
                        << " is not published: " << (found == now.end() ? "missing" : toHex(found->second))
                        << " expected " << toHex(after.at(key)) << (lost.count(key) ? " or the fresh one" : "");
                }
                if (HasFailure()) return;
            }
            std::printf(
                "[ figures  ] I/O faults, %s, %s: %u injected, one at each I/O operation of the call;"
                " no record lost\n",
                call.name, mode.name, injected);
            RecordProperty(std::string(call.name) + " " + mode.name + " faults", static_cast<int>(injected));
        }
    }
}

}  // namespace
}  // namespace gadr::testing
