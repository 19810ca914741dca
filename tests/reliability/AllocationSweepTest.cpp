// The out-of-memory sweep: the k-th allocation of a publishing call, and of a
// compaction, fails, for every k of it. Nothing crashes or leaks (the sanitized
// build runs this under LeakSanitizer), the file stays sound, every record the
// call does not write is intact, and the call's own records are not lost and
// hold for each value either what was stored or what the call sets (a new row
// may be missing); a fault-free call then publishes them in full.
//
//   gadr_reliability_tests --gtest_filter='AllocationSweep*'
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "bagfile/BagFile.h"
#include "common/LittleEndian.h"
#include "tests/reliability/Publishing.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {
namespace {

constexpr char kFileName[] = "TRDXDMI.BAG";
constexpr uint32_t kHeadSize = 8;  // a row's key and expiry stamp
// The most allocations a sweep visits: far more than a publishing call makes.
constexpr uint64_t kMostAllocations = 2000;

// A record the call writes, after a call that lacked memory somewhere: as it
// was, as the call makes it, or, for a row, each of its values one or the other
// (or missing, where the row had none stored).
bool acceptable(const Bytes& now, const Bytes* before, const Bytes& after) {
    if (now == after || (before != nullptr && now == *before)) return true;
    // A new row has nothing stored: its values are the call's or missing.
    std::map<uint32_t, Bytes> nowValues, beforeValues, afterValues;
    if (!attributesOf(now, nowValues) || (before != nullptr && !attributesOf(*before, beforeValues)) ||
        !attributesOf(after, afterValues)) {
        return false;
    }
    Bytes nowHead(now.begin(), now.begin() + kHeadSize);
    if (nowHead != Bytes(after.begin(), after.begin() + kHeadSize) &&
        (before == nullptr || nowHead != Bytes(before->begin(), before->begin() + kHeadSize))) {
        return false;
    }
    std::set<uint32_t> ids;
    for (const auto* values : {&nowValues, &beforeValues, &afterValues}) {
        for (const auto& entry : *values) ids.insert(entry.first);
    }
    for (uint32_t id : ids) {
        auto value = [id](const std::map<uint32_t, Bytes>& values) {
            auto found = values.find(id);
            return found == values.end() ? Bytes() : found->second;
        };
        Bytes v = value(nowValues);
        if (v != value(beforeValues) && v != value(afterValues)) return false;
    }
    return true;
}

// The same row in both records: the same head and the same values, whatever
// their order (a value left as it was by a call short of memory stays in place
// where the call would have moved it).
bool sameContent(const Bytes& a, const Bytes& b) {
    if (a == b) return true;
    std::map<uint32_t, Bytes> aValues, bValues;
    return attributesOf(a, aValues) && attributesOf(b, bValues) && aValues == bValues &&
           Bytes(a.begin(), a.begin() + kHeadSize) == Bytes(b.begin(), b.begin() + kHeadSize);
}

// A file system for the sweep: the in-memory one, or the platform's own in a
// fresh directory, where the seam's files and mutexes are allocated too.
class SweepFiles {
public:
    virtual ~SweepFiles() = default;
    virtual const char* name() const = 0;
    virtual PublishingSite site() = 0;
    virtual FileSystem& fileSystem() = 0;
    virtual std::string path() const = 0;
    virtual void put(const Bytes& image) = 0;
    virtual Bytes bytes() const = 0;
};

class MemoryFiles : public SweepFiles {
public:
    const char* name() const override { return "in-memory files"; }
    PublishingSite site() override { return {directory_, fs_}; }
    FileSystem& fileSystem() override { return fs_; }
    std::string path() const override { return "C:\\DMI\\TRDXDMI.BAG"; }
    void put(const Bytes& image) override { fs_.setFile(path(), image); }
    Bytes bytes() const override { return fs_.fileBytes(path()); }

private:
    DmiDirectorySystem directory_{"C:\\DMI"};
    MemoryFileSystem fs_;
};

class PlatformFiles : public SweepFiles {
public:
    const char* name() const override { return "the platform's files"; }
    PublishingSite site() override { return {directory_, platformFileSystem()}; }
    FileSystem& fileSystem() override { return platformFileSystem(); }
    std::string path() const override { return dir_.file(kFileName); }
    void put(const Bytes& image) override { writeFileBytes(path(), std::string(image.begin(), image.end())); }
    Bytes bytes() const override {
        std::string content = readFileBytes(path());
        return Bytes(content.begin(), content.end());
    }

private:
    TempDir dir_;
    DmiDirectorySystem directory_{dir_.path()};
};

class AllocationSweepTest : public ::testing::TestWithParam<int> {
protected:
    AllocationSweepTest() {
        if (GetParam() == 0) {
            files = std::make_unique<MemoryFiles>();
        } else {
            files = std::make_unique<PlatformFiles>();
        }
    }

    Records recordsNow() {
        Records records;
        std::string problem;
        EXPECT_TRUE(recordsOf(files->bytes(), records, problem)) << problem;
        return records;
    }

    Bytes served() {
        buildServedBagFile(files->fileSystem(), files->path().c_str());
        return files->bytes();
    }

    // Counts the allocations `op` makes on `image` when memory is plenty,
    // then runs it with each of them failing in turn, checking after each;
    // returns the allocations failed.
    uint32_t sweep(const Bytes& image, const std::function<void()>& op,
                   const std::function<void(const std::string&)>& check) {
        files->put(image);
        uint64_t points;
        {
            AllocationFailure unarmed(0);
            op();
            points = AllocationFailure::made();
        }
        EXPECT_LE(points, kMostAllocations) << files->name() << ": the allocations run past the sweep's bound";
        if (points > kMostAllocations) return 0;
        uint32_t k = 1;
        for (; k <= points; ++k) {
            const std::string when = std::string(files->name()) + ", allocation " + std::to_string(k) + " failed";
            files->put(image);
            bool fired;
            {
                AllocationFailure failure(k);
                op();
                fired = failure.fired();
            }
            EXPECT_TRUE(fired) << when << ": the failure was not injected";
            if (!fired) break;
            check(when);
            if (HasFailure()) break;
        }
        return k - 1;
    }

    std::unique_ptr<SweepFiles> files;
};

TEST_P(AllocationSweepTest, EveryAllocationOfAPublishingCallFailsWithoutLosingARecord) {
    const Bytes image = served();
    files->put(image);
    const Records before = recordsNow();
    for (const PublishingCall& call : publishingCalls()) {
        const std::set<uint32_t> written(call.writtenKeys.begin(), call.writtenKeys.end());
        files->put(image);
        const PublishingSite site = files->site();
        auto publish = [&] { call.publish(site); };
        publish();
        const Records after = recordsNow();
        uint32_t failed = sweep(image, publish, [&](const std::string& when) {
            EXPECT_EQ(bagProblems(files->bytes()), std::vector<std::string>()) << when;
            Records now = recordsNow();
            for (const auto& [key, bytes] : before) {
                if (written.count(key) == 0) {
                    EXPECT_EQ(now[key], bytes) << when << ": " << std::hex << key;
                }
            }
            for (uint32_t key : written) {
                auto was = before.find(key);
                if (now.count(key) == 0) {
                    EXPECT_TRUE(was == before.end()) << when << ": record " << std::hex << key << " is lost";
                    continue;
                }
                EXPECT_TRUE(acceptable(now[key], was == before.end() ? nullptr : &was->second, after.at(key)))
                    << when << ": record " << std::hex << key << " holds " << toHex(now[key]);
            }
            publish();
            now = recordsNow();
            EXPECT_EQ(now.size(), after.size()) << when << ", then a call with memory enough";
            for (const auto& [key, bytes] : after) {
                EXPECT_TRUE(now.count(key) != 0 && sameContent(now[key], bytes))
                    << when << ", then a call with memory enough: record " << std::hex << key << " holds "
                    << toHex(now[key]);
            }
        });
        std::printf(
            "[ figures  ] allocations, %s, %s: %u failed, one at each allocation of the call;"
            " no record lost\n",
            call.name, files->name(), failed);
        RecordProperty(std::string(call.name) + " allocations failed", static_cast<int>(failed));
        EXPECT_GT(failed, 10u) << "the store, the row, its values, the index and the texts allocate";
    }
}

TEST_P(AllocationSweepTest, EveryAllocationOfACompactionFailsWithoutLosingARecord) {
    const Bytes image = served();
    files->put(image);
    const Records before = recordsNow();
    auto compact = [&] {
        BagFileOptions later;
        later.opening = BagOpening::Deferred;
        later.fileSystem = &files->fileSystem();
        BagFile bag(files->path().c_str(), later);
        (void)bag.compact();
    };
    (void)compact();
    const Bytes compacted = files->bytes();
    ASSERT_NE(compacted, image) << "the served file has something to compact";
    // Memory is taken before anything is written: a compaction runs whole or
    // leaves the file alone.
    uint32_t failed = sweep(image, compact, [&](const std::string& when) {
        EXPECT_TRUE(files->bytes() == image || files->bytes() == compacted) << when;
        EXPECT_EQ(recordsNow(), before) << when;
    });
    std::printf("[ figures  ] allocations, compaction, %s: %u failed; no record lost\n", files->name(), failed);
    EXPECT_GE(failed, 3u) << "the buffer, the chain's copies and the originals";
}

INSTANTIATE_TEST_SUITE_P(Files, AllocationSweepTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("InMemory") : std::string("Platform");
                         });

}  // namespace
}  // namespace gadr::testing
