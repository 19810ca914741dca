#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiRowIndex.h"
#include "tests/support/DmiBag.h"

namespace gadr {
namespace {

using namespace dmiformat;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

constexpr uint16_t kGroup = 0x0011;
constexpr uint32_t kIndexKey = 0x0011FFFF;

struct Entry {
    uint16_t rowKey, instance, next, prev;
};

Bytes indexRecord(uint16_t first, uint16_t last, std::initializer_list<Entry> entries) {
    Bytes r(kIndexHeadSize + kIndexEntrySize * entries.size());
    putU32(&r[kIndexEntryCountOffset], static_cast<uint32_t>(entries.size()));
    putU16(&r[kIndexFirstRowKeyOffset], first);
    putU16(&r[kIndexLastRowKeyOffset], last);
    uint8_t* at = &r[kIndexHeadSize];
    for (const Entry& e : entries) {
        putU16(at + kEntryRowKeyOffset, e.rowKey);
        putU16(at + kEntryInstanceOffset, e.instance);
        putU16(at + kEntryNextRowKeyOffset, e.next);
        putU16(at + kEntryPrevRowKeyOffset, e.prev);
        at += kIndexEntrySize;
    }
    return r;
}

class DmiRowIndexTest : public ::testing::Test {
protected:
    void addRow(uint16_t rowKey, uint16_t instance) {
        DmiRowIndex index(store.bag(), kGroup);
        index.addRow(rowKey, instance);
    }

    testing::DmiBag store;
};

TEST_F(DmiRowIndexTest, TheFirstRegistrationMakesA16ByteRecord) {
    addRow(1000, 1);
    EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(indexRecord(1000, 1000, {{1000, 1, 0xFFFF, 0xFFFF}})));
}

TEST_F(DmiRowIndexTest, RowKeysAreChainedInTheOrderOfRegistration) {
    addRow(0x0A, 1);
    addRow(0x0B, 2);
    addRow(0x0C, 3);
    EXPECT_EQ(
        toHex(store.record(kIndexKey)),
        toHex(indexRecord(0x0A, 0x0C, {{0x0A, 1, 0x0B, 0xFFFF}, {0x0B, 2, 0x0C, 0x0A}, {0x0C, 3, 0xFFFF, 0x0B}})));
    // The same, as the bytes a reader of the bag file finds.
    EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(hexBytes("03 00 00 00  0A 00  0C 00"  // count, first, last
                                                             "0A 00 01 00  0B 00 FF FF"   // row key, instance,
                                                             "0B 00 02 00  0C 00 0A 00"   // next, previous
                                                             "0C 00 03 00  FF FF 0B 00")));
}

TEST_F(DmiRowIndexTest, RegisteringAListedRowKeyChangesOnlyItsInstance) {
    addRow(0x0A, 1);
    addRow(0x0B, 2);
    addRow(0x0A, 9);
    EXPECT_EQ(toHex(store.record(kIndexKey)),
              toHex(indexRecord(0x0A, 0x0B, {{0x0A, 9, 0x0B, 0xFFFF}, {0x0B, 2, 0xFFFF, 0x0A}})));
}

TEST_F(DmiRowIndexTest, ANewIndexGrowsBy16BytesAtTheTwelfthEntry) {
    DmiRowIndex index(store.bag(), kGroup);
    for (uint16_t k = 1; k <= 14; ++k) {
        index.addRow(k, k);
        uint32_t expected = k <= 11 ? 100 : k <= 13 ? 116 : 132;
        EXPECT_EQ(index.capacity(), expected) << "after entry " << k;
        EXPECT_EQ(index.used(), 8u + 8u * k) << "after entry " << k;
    }
    ASSERT_NE(index.findEntry(12), nullptr);
    EXPECT_EQ(getU16(index.findEntry(12) + kEntryPrevRowKeyOffset), 11u);
    EXPECT_EQ(getU16(index.findEntry(11) + kEntryNextRowKeyOffset), 12u);
}

TEST_F(DmiRowIndexTest, ALoadedIndexIsExactlyTheRecordAndGrowsOnTheFirstAdd) {
    Bytes stored = indexRecord(5, 5, {{5, 1, 0xFFFF, 0xFFFF}});
    store.store(kIndexKey, stored);
    DmiRowIndex index(store.bag(), kGroup);
    EXPECT_EQ(index.capacity(), 16u);
    index.addRow(5, 2);
    EXPECT_EQ(index.capacity(), 16u) << "an instance update needs no room";
    index.addRow(6, 2);
    EXPECT_EQ(index.capacity(), 32u);
    EXPECT_EQ(index.used(), 24u);
}

TEST_F(DmiRowIndexTest, AStoredIndexWithoutEntriesIsDeleted) {
    store.store(kIndexKey, indexRecord(0xFFFF, 0xFFFF, {}));
    { DmiRowIndex index(store.bag(), kGroup); }
    EXPECT_FALSE(store.has(kIndexKey));
}

TEST_F(DmiRowIndexTest, TheEndMarkIsNeverARowKey) {
    Bytes stored = indexRecord(0xFFFF, 0xFFFF, {{0xFFFF, 1, 0xFFFF, 0xFFFF}});  // from another writer
    store.store(kIndexKey, stored);
    {
        DmiRowIndex index(store.bag(), kGroup);
        EXPECT_EQ(index.findEntry(0xFFFF), nullptr);
        EXPECT_EQ(index.addRow(0xFFFF, 3), 1u);
        EXPECT_EQ(index.used(), 16u);
    }
    EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(stored));
    {
        DmiRowIndex fresh(store.bag(), 0x0012);
        fresh.addRow(0xFFFF, 1);
        EXPECT_EQ(fresh.buffer(), nullptr);
    }
    EXPECT_FALSE(store.has(0x0012FFFF));
}

// Stored indexes from another writer whose entry count does not match their
// length keep the whole entries that both the count and the length allow, the
// last of them ending the chain, and are written back well formed with the row
// registered; one too short for its head holds nothing and is replaced.
TEST_F(DmiRowIndexTest, ForeignIndexesKeepTheWholeEntriesTheyHold) {
    const uint16_t none = kNoRowKey;
    const Bytes whole = indexRecord(1, 3, {{1, 1, 2, none}, {2, 1, 3, 1}, {3, 1, none, 2}});
    auto cut = [&](size_t length) { return Bytes(whole.begin(), whole.begin() + length); };
    auto counting = [](Bytes r, uint32_t count) {
        putU32(&r[kIndexEntryCountOffset], count);
        return r;
    };
    Bytes trailing = whole;
    trailing.push_back(0x5A);
    const Bytes alone = indexRecord(7, 7, {{7, 2, none, none}});
    const Bytes afterOne = indexRecord(1, 7, {{1, 1, 7, none}, {7, 2, none, 1}});
    const Bytes afterTwo = indexRecord(1, 7, {{1, 1, 2, none}, {2, 1, 7, 1}, {7, 2, none, 2}});
    const Bytes afterThree = indexRecord(1, 7, {{1, 1, 2, none}, {2, 1, 3, 1}, {3, 1, 7, 2}, {7, 2, none, 3}});
    struct Case {
        std::string name;
        Bytes stored;
        uint16_t rowKey;
        uint16_t instance;
        Bytes expected;  // empty: the record is deleted
    };
    std::vector<Case> cases = {
        {"a byte after the last entry", trailing, 7, 2, afterThree},
        {"counting 2^29, which a 32-bit length wraps to none", counting(whole, 0x20000000), 7, 2, afterThree},
        {"a kept row key registered again", counting(whole, 5), 2, 9,
         indexRecord(1, 3, {{1, 1, 2, none}, {2, 9, 3, 1}, {3, 1, none, 2}})},
        {"the cut row key registered again", cut(28), 3, 4,
         indexRecord(1, 3, {{1, 1, 2, none}, {2, 1, 3, 1}, {3, 4, none, 2}})},
        {"no whole entry and no row to add", cut(12), none, 1, Bytes()},
        {"whole entries and no row to add", cut(28), none, 1, cut(28)},
    };
    // What registering 7 leaves after the first 0, 1 or 2 stored entries.
    const Bytes* afterKept[] = {&alone, &afterOne, &afterTwo};
    // Cut anywhere short of the whole: inside the head nothing is kept, else
    // the entries that stand whole before the cut.
    for (size_t length = 0; length < whole.size(); ++length) {
        const Bytes& expected =
            length < kIndexHeadSize ? alone : *afterKept[(length - kIndexHeadSize) / kIndexEntrySize];
        cases.push_back({"cut to " + std::to_string(length) + " bytes", cut(length), 7, 2, expected});
    }
    // Counting other than three: no more than three entries, and no more than
    // the count names.
    for (uint32_t count : {0u, 1u, 2u, 4u, 5u, 0x1FFFFFFEu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const Bytes& expected = count < 3 ? *afterKept[count] : afterThree;
        cases.push_back({"counting " + std::to_string(count), counting(whole, count), 7, 2, expected});
    }
    for (const Case& c : cases) {
        store.store(kIndexKey, c.stored);
        addRow(c.rowKey, c.instance);
        EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(c.expected)) << c.name;
        EXPECT_EQ(store.has(kIndexKey), !c.expected.empty()) << c.name;
    }
}

// The chain is not trusted either: a last row key that no entry holds links
// nothing, and the new entry still lands inside the buffer.
TEST_F(DmiRowIndexTest, ALastRowKeyThatNoEntryHoldsLinksNothing) {
    store.store(kIndexKey, indexRecord(1, 9, {{1, 1, 0xFFFF, 0xFFFF}}));
    addRow(2, 1);
    EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(indexRecord(1, 2, {{1, 1, 0xFFFF, 0xFFFF}, {2, 1, 0xFFFF, 9}})));
}

}  // namespace
}  // namespace gadr
