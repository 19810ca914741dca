// Fault sweeps: every read, write, flush, end-of-file change and change of a
// name of an operation and its commit is made to fail (or come up short) in
// turn. Each failure is reported, closes the file so that the next operation
// reopens and revalidates it, leaves the file sound with every other record as
// it was, and leaves nothing beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <map>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

Bytes recordOf(uint32_t key) {
    Bytes bytes((key * 37) % 60 + (key == 3 ? 0 : 1));
    if (key == 3) bytes.clear();
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(key * 11 + i);
    return bytes;
}

const Bytes kNewData(17, 0x42);
const Bytes kShortData(2, 0x43);
const Bytes kLongData(200, 0x44);

struct Scenario {
    const char* name;
    uint32_t records;               // keys 1 to records are filed first
    int removalsBefore;             // removals the store has made before the operation
    std::vector<uint32_t> removed;  // keys removed before it, leaving free extents among the records
    std::function<bool(BagFile&)> op;
    uint32_t key;                   // the key the operation files or removes
    std::optional<Bytes> expected;  // what that key holds once the operation succeeded
    // Whether a success it reports after a fault is the whole change; a
    // removal whose compaction failed has still removed its record.
    bool reportsFailure;
};

bool put(BagFile& store, uint32_t key, const Bytes& bytes) {
    return store.write(key, bytes.data(), static_cast<uint32_t>(bytes.size())).ok();
}

std::vector<Scenario> scenarios() {
    auto write = [](uint32_t key, const Bytes& bytes) { return [=](BagFile& s) { return put(s, key, bytes); }; };
    auto remove = [](uint32_t key) { return [=](BagFile& s) { return s.remove(key).ok(); }; };
    // The file is read when it is opened: this read opens it.
    auto read = [](uint32_t key) {
        return [=](BagFile& s) { return s.close().ok() && readAll(s, key) == recordOf(key); };
    };
    auto compact = [](BagFile& s) {
        (void)s.compact();
        return true;
    };
    return {
        {"a new record into a free slot", 30, 0, {}, write(50, kNewData), 50, kNewData, true},
        {"a new record that adds a block", 40, 0, {}, write(50, kNewData), 50, kNewData, true},
        {"a shorter record in the old one's space", 30, 0, {}, write(25, kShortData), 25, kShortData, true},
        {"a longer record at the end", 30, 0, {}, write(25, kLongData), 25, kLongData, true},
        {"a zero-length record", 30, 0, {}, write(26, Bytes()), 26, Bytes(), true},
        {"a removal in the second block", 30, 0, {}, remove(25), 25, std::nullopt, true},
        {"the hundredth removal, one block", 15, 99, {}, remove(12), 12, std::nullopt, false},
        {"the hundredth removal as a rewrite, one block", 15, 99, {}, write(12, kShortData), 12, kShortData, false},
        {"a compaction of one block", 15, 0, {3, 7}, compact, 0, std::nullopt, false},
        {"the hundredth removal of the last record, cutting the end", 15, 99, {}, remove(15), 15, std::nullopt, false},
        {"the hundredth removal, two blocks", 30, 99, {}, remove(2), 2, std::nullopt, false},
        {"a compaction of two blocks", 30, 0, {3, 7, 25}, compact, 0, std::nullopt, false},
        {"a read of a record in the second block, by a store that opens the file for it",
         30,
         0,
         {},
         read(25),
         0,
         std::nullopt,
         true},
    };
}

struct FaultMode {
    const char* name;
    FaultKind kind;
    unsigned counted;
};

// The most I/O operations a sweep visits: far more than any scenario makes.
constexpr uint32_t kMostPoints = 500;

const FaultMode kFaultModes[] = {
    {"failed write, flush, end of file or name", FaultKind::Fail, kIoWrite | kIoFlush | kIoSetEnd | kIoName},
    {"short write", FaultKind::Short, kIoWrite},
    {"failed read", FaultKind::Fail, kIoRead},
};

class BagFileFaultTest : public BagFileTest {
protected:
    // Files the scenario's records (with key 1 rewritten for the removals
    // before), unarmed, and returns what the store holds.
    std::map<uint32_t, Bytes> prepare(BagFile& store, const Scenario& s) {
        std::map<uint32_t, Bytes> model;
        for (uint32_t key = 1; key <= s.records; ++key) {
            EXPECT_TRUE(put(store, key, recordOf(key)));
            model[key] = recordOf(key);
        }
        for (int i = 0; i < s.removalsBefore; ++i) EXPECT_TRUE(put(store, 1, recordOf(1)));
        for (uint32_t key : s.removed) {
            EXPECT_TRUE(store.remove(key).ok());
            model.erase(key);
        }
        EXPECT_TRUE(store.commit().ok());
        return model;
    }

    void expectHolds(BagFile& store, const std::map<uint32_t, Bytes>& model, uint32_t skip) {
        for (const auto& [key, bytes] : model) {
            if (key != skip) {
                EXPECT_EQ(readAll(store, key), bytes) << "key " << key;
            }
        }
    }

    // Runs the operation without a fault, checks what it did and returns how
    // many operations of the mode's kinds it made: the points to sweep.
    uint32_t cleanRun(const Scenario& s, const FaultMode& mode) {
        fs.dropFile(kPath);
        faults.resetCount();
        auto store = makeStore();
        std::map<uint32_t, Bytes> model = prepare(*store, s);
        faults.resetCount(mode.counted);
        EXPECT_TRUE(s.op(*store));
        EXPECT_TRUE(store->commit().ok());
        uint32_t points = faults.count();
        faults.resetCount();
        if (s.key != 0) {
            EXPECT_EQ(readAll(*store, s.key), s.expected);
        }
        expectHolds(*store, model, s.key);
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        return points;
    }

    // Makes each of the operation's I/O points of the mode's kinds fail in
    // turn; `points` tells how many there were (an operation may make no I/O
    // of some kinds: a write reads nothing, a read writes nothing).
    void sweep(const Scenario& s, const FaultMode& mode, uint32_t& points) {
        points = cleanRun(s, mode);
        ASSERT_LE(points, kMostPoints) << "the operation's I/O runs past the sweep's bound";
        for (uint32_t k = 1; k <= points; ++k) {
            SCOPED_TRACE("fault at counted operation " + std::to_string(k) + " of " + std::to_string(points));
            fs.dropFile(kPath);
            faults.resetCount();
            auto store = makeStore();
            std::map<uint32_t, Bytes> model = prepare(*store, s);

            faults.failAt(k, mode.kind, FaultSpan::Once, mode.counted);
            // The operation and its commit: the new file made, written and
            // flushed, put in place, its directory flushed.
            bool done = s.op(*store);
            done = store->commit().ok() && done;
            bool fired = faults.fired();
            faults.resetCount();
            ASSERT_TRUE(fired) << "the fault was not injected";
            // A success reported is the whole change.
            if (s.reportsFailure && done) {
                if (s.key != 0) {
                    EXPECT_EQ(readAll(*store, s.key), s.expected) << "a failure reported as success";
                }
                expectHolds(*store, model, s.key);
            }
            checkAfterFault(*store, s, model);
            if (::testing::Test::HasFailure()) return;
        }
    }

    void checkAfterFault(BagFile& store, const Scenario& s, const std::map<uint32_t, Bytes>& model) {
        if (!store.isOpen()) {
            faults.resetCount(kIoRead);
            (void)store.exists(1);  // only its reads are counted
            EXPECT_EQ(faults.count(), 1u) << "the next operation reads the file again";
        }
        EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "something left beside the file";
        if (s.key != 0) {
            // The key's record: the old one, the new one or none, never a torn
            // one: an entry whose data did not reach the file is withdrawn.
            std::optional<Bytes> now = readAll(store, s.key);
            auto old = model.find(s.key);
            bool acceptable = !now || now == s.expected || (old != model.end() && now == old->second);
            EXPECT_TRUE(acceptable) << "key " << s.key << " holds " << (now ? toHex(*now) : "nothing");
        }
        // The file is the old one or the new one, whole.
        expectHolds(store, model, s.key);
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        EXPECT_TRUE(put(store, 77, kNewData)) << "the store works again";
        EXPECT_EQ(readAll(store, 77), kNewData);
    }
};

TEST_F(BagFileFaultTest, EveryIoPointFailsSoundly) {
    std::map<std::string, uint32_t> pointsOfMode;
    for (const Scenario& s : scenarios()) {
        uint32_t pointsOfScenario = 0;
        for (const FaultMode& mode : kFaultModes) {
            SCOPED_TRACE(std::string(s.name) + ", " + mode.name);
            uint32_t points = 0;
            sweep(s, mode, points);
            if (HasFailure()) return;
            pointsOfScenario += points;
            pointsOfMode[mode.name] += points;
        }
        EXPECT_GT(pointsOfScenario, 0u) << s.name << ": the injector saw none of its I/O";
    }
    for (const FaultMode& mode : kFaultModes) {
        EXPECT_GT(pointsOfMode[mode.name], 0u) << mode.name << ": no scenario makes I/O of its kinds";
    }
    uint32_t injected = 0;
    for (const auto& [mode, points] : pointsOfMode) injected += points;
    std::printf(
        "[ figures  ] the store's own I/O faults: %u operations (writes, removals, compactions of one and"
        " two blocks after removals, a read) x %u fault kinds, %u injected, one at each I/O operation counted"
        " in a fault-free run and each shown to fire; no record lost\n",
        static_cast<unsigned>(scenarios().size()), static_cast<unsigned>(std::size(kFaultModes)), injected);
}

}  // namespace
}  // namespace gadr::testing
