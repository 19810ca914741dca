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
    EXPECT_EQ(toHex(store.record(kIndexKey)),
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
// length: the index starts empty and the first registration replaces them.
TEST_F(DmiRowIndexTest, MalformedStoredIndexesStartEmptyAndAreReplaced) {
    Bytes whole = indexRecord(1, 3, {{1, 1, 2, 0xFFFF}, {2, 1, 3, 1}, {3, 1, 0xFFFF, 2}});
    struct Case {
        std::string name;
        Bytes record;
    };
    std::vector<Case> cases;
    for (size_t length = 0; length < whole.size(); ++length) {
        cases.push_back({"cut to " + std::to_string(length) + " bytes", Bytes(whole.begin(), whole.begin() + length)});
    }
    for (uint32_t count : {0u, 1u, 2u, 4u, 5u, 0x1FFFFFFEu, 0x20000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes r = whole;
        putU32(&r[kIndexEntryCountOffset], count);
        cases.push_back({"count " + std::to_string(count), r});
    }
    Bytes trailing = whole;
    trailing.push_back(0);
    cases.push_back({"a byte after the last entry", trailing});

    for (const Case& c : cases) {
        store.store(kIndexKey, c.record);
        {
            DmiRowIndex index(store.bag(), kGroup);
            EXPECT_EQ(index.used(), 0u) << c.name;
            EXPECT_EQ(index.buffer(), nullptr) << c.name;
            EXPECT_EQ(index.findEntry(1), nullptr) << c.name;
            index.addRow(7, 2);
        }
        EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(indexRecord(7, 7, {{7, 2, 0xFFFF, 0xFFFF}}))) << c.name;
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
