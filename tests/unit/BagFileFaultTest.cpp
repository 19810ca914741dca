// Fault sweeps: every read, write, flush and end-of-file change of an operation
// is made to fail (or come up short) in turn. Each failure is reported, closes
// the file so that the next operation reopens and revalidates it, and leaves
// every other record as it was; where the operation writes one index block at
// a time, a failure leaves the index sound.
#include <gtest/gtest.h>

#include <functional>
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
    uint32_t records;    // keys 1 to records are filed first
    int removalsBefore;  // removals the store has made before the operation
    std::function<bool(BagFile&)> op;
    uint32_t key;                   // the key the operation files or removes
    std::optional<Bytes> expected;  // what that key holds once the operation succeeded
    // Whether a failure leaves the index sound: every operation writes its
    // index one block at a time, and a compaction whose write-back fails puts
    // the blocks it wrote back as they were.
    bool soundOnFailure;
    // Whether any failure makes the operation report one; a removal whose
    // compaction failed has still removed its record.
    bool reportsFailure;
};

bool put(BagFile& store, uint32_t key, const Bytes& bytes) {
    return store.write(key, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<Scenario> scenarios() {
    auto write = [](uint32_t key, const Bytes& bytes) { return [=](BagFile& s) { return put(s, key, bytes); }; };
    auto remove = [](uint32_t key) { return [=](BagFile& s) { return s.remove(key); }; };
    auto compact = [](BagFile& s) {
        s.compact();
        return true;
    };
    return {
        {"a new record into a free slot", 30, 0, write(50, kNewData), 50, kNewData, true, true},
        {"a new record that adds a block", 40, 0, write(50, kNewData), 50, kNewData, true, true},
        {"a shorter record in the old one's space", 30, 0, write(25, kShortData), 25, kShortData, true, true},
        {"a longer record at the end", 30, 0, write(25, kLongData), 25, kLongData, true, true},
        {"a zero-length record", 30, 0, write(26, Bytes()), 26, Bytes(), true, true},
        {"a removal in the second block", 30, 0, remove(25), 25, std::nullopt, true, true},
        {"the hundredth removal, one block", 15, 99, remove(12), 12, std::nullopt, true, false},
        {"the hundredth removal as a rewrite, one block", 15, 99, write(12, kShortData), 12, kShortData, true,
         false},
        {"a compaction of one block", 15, 0, compact, 0, std::nullopt, true, false},
        {"the hundredth removal of the last record, cutting the end", 15, 99, remove(15), 15, std::nullopt, true,
         false},
        {"the hundredth removal, two blocks", 30, 99, remove(2), 2, std::nullopt, true, false},
        {"a compaction of two blocks", 30, 0, compact, 0, std::nullopt, true, false},
    };
}

struct FaultMode {
    const char* name;
    FaultKind kind;
    unsigned counted;
};

const FaultMode kFaultModes[] = {
    {"failed write, flush or end of file", FaultKind::Fail, kIoWrite | kIoFlush | kIoSetEnd},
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
        return model;
    }

    void expectHolds(BagFile& store, const std::map<uint32_t, Bytes>& model, uint32_t skip) {
        for (const auto& [key, bytes] : model) {
            if (key != skip) {
                EXPECT_EQ(readAll(store, key), bytes) << "key " << key;
            }
        }
    }

    void sweep(const Scenario& s, const FaultMode& mode) {
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE("fault at counted operation " + std::to_string(k));
            fs.removeFile(kPath);
            faults.resetCount();
            auto store = makeStore();
            std::map<uint32_t, Bytes> model = prepare(*store, s);

            faults.failAt(k, mode.kind, FaultSpan::Once, mode.counted);
            bool done = s.op(*store);
            bool fired = faults.fired();
            faults.resetCount();
            if (!fired) {
                EXPECT_TRUE(done);
                if (s.key != 0) {
                    EXPECT_EQ(readAll(*store, s.key), s.expected);
                }
                expectHolds(*store, model, s.key);
                EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
                return;
            }
            if (s.reportsFailure) {
                EXPECT_FALSE(done) << "a failure reported as success";
            }
            checkAfterFault(*store, s, mode, model);
            if (::testing::Test::HasFailure() || k > 500) return;
        }
    }

    void checkAfterFault(BagFile& store, const Scenario& s, const FaultMode& mode,
                         const std::map<uint32_t, Bytes>& model) {
        if (!store.isOpen()) {
            faults.resetCount(kIoRead);
            (void)store.exists(1);  // only its reads are counted
            EXPECT_GE(faults.count(), 2u) << "the next operation rereads the header and the first block";
        }
        if (s.key != 0) {
            // The key's record: the old one, the new one or none, never a torn
            // one: an entry whose data did not reach the file is withdrawn.
            std::optional<Bytes> now = readAll(store, s.key);
            auto old = model.find(s.key);
            bool acceptable = !now || now == s.expected || (old != model.end() && now == old->second);
            EXPECT_TRUE(acceptable) << "key " << s.key << " holds " << (now ? toHex(*now) : "nothing");
        }
        if (s.soundOnFailure) expectHolds(store, model, s.key);
        if (s.soundOnFailure && mode.kind == FaultKind::Fail) {
            EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        }
        EXPECT_TRUE(put(store, 77, kNewData)) << "the store works again";
        EXPECT_EQ(readAll(store, 77), kNewData);
    }
};

TEST_F(BagFileFaultTest, EveryIoPointFailsSoundly) {
    for (const Scenario& s : scenarios()) {
        for (const FaultMode& mode : kFaultModes) {
            SCOPED_TRACE(std::string(s.name) + ", " + mode.name);
            sweep(s, mode);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace gadr::testing
