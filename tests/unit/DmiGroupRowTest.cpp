#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "tests/support/DmiBag.h"
#include "tests/support/FakeSystem.h"

namespace gadr {
namespace {

using namespace dmiformat;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

constexpr uint16_t kGroup = 0x0203;
constexpr uint32_t kRowKey = 0x02030001;  // group 0x0203, instance 1
// The group's index sits among its rows, under the instance number 0xFFFF.
constexpr uint32_t kIndexKey = 0x0203FFFF;

Bytes u32(uint32_t v) {
    Bytes b(4);
    putU32(b.data(), v);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The size 15 is 4 + 4 + 2 for the head, 4 for the value and 1 for the closing zero. The type goes
// in low byte first.
Bytes integerRecord(uint32_t id, uint16_t type, uint32_t value) {
    Bytes r = join(
        {u32(id), u32(15), Bytes{static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)}, u32(value), Bytes{0}});
    return r;
}

// The count is taken from the list, so a row built here is consistent; tests that want a wrong
// count or size overwrite the field afterwards.
Bytes rowRecord(uint32_t key, uint32_t stamp, std::initializer_list<Bytes> attributes) {
    Bytes r = join({u32(key), u32(stamp), u32(static_cast<uint32_t>(attributes.size()))});
    for (const Bytes& a : attributes) r.insert(r.end(), a.begin(), a.end());
    return r;
}

// The ids of the attribute records of a row image, in their order; a failure,
// not a read past the image, where the image does not hold them.
std::vector<uint32_t> idsOf(const Bytes& image) {
    std::vector<uint32_t> ids;
    if (image.size() < kRowHeadSize) {
        ADD_FAILURE() << "an image of " << image.size() << " bytes holds no row head";
        return ids;
    }
    uint32_t offset = kRowHeadSize;
    for (uint32_t i = 0; i < getU32(&image[kRowAttributeCountOffset]); ++i) {
        // The first comparison has to come before the subtraction: both sides are unsigned, and an
        // offset past the end would wrap to a huge remainder and let the read through.
        if (offset > image.size() || image.size() - offset < kAttributeHeadSize) {
            ADD_FAILURE() << "attribute " << i + 1 << " runs past the image";
            return ids;
        }
        ids.push_back(getU32(&image[offset]));
        // The size covers head, payload and closing byte, so adding it lands on the next record's
        // head.
        offset += getU32(&image[offset + kAttributeSizeOffset]);
    }
    EXPECT_EQ(offset, image.size()) << "the records fill the image exactly";
    return ids;
}

// An empty row has used() 0 and gives an empty image, which idsOf reports as a failure.
Bytes imageOf(const DmiGroupRow& row) { return Bytes(row.buffer(), row.buffer() + row.used()); }

// 2026, day 100 of the year, 13:14:15.
LocalTime fixedClock() {
    LocalTime t;
    t.year = 2026;
    t.dayOfYear = 100;
    t.hour = 13;
    t.minute = 14;
    t.second = 15;
    return t;
}
// Years count 360 days, 31104000 seconds each, and 2026 is 36 of them after 1990. The day of the
// year counts from 0, so day 100 adds 100 whole days. The sum is 1128431655.
constexpr uint32_t kFixedClockNow = 15 + 60 * 14 + 3600 * 13 + 86400 * 100 + 31104000u * 36;

class DmiGroupRowTest : public ::testing::Test {
protected:
    DmiGroupRowTest() { fake.clock = fixedClock(); }
    FakeSystem fake;
    testing::DmiBag store;
};

TEST_F(DmiGroupRowTest, ARowThatIsNeverGivenAValueWritesAndDeletesNothing) {
    store.store(kIndexKey, hexBytes("00 00 00 00 FF FF FF FF"));
    {
        DmiGroupRow row(store.bag(), kGroup, 1, 0, -1, fake);
        EXPECT_EQ(row.used(), 0u);
    }
    EXPECT_FALSE(store.has(kRowKey));
    EXPECT_TRUE(store.has(kIndexKey));
}

TEST_F(DmiGroupRowTest, AStoredRowWithoutAttributesIsDeleted) {
    store.store(kRowKey, rowRecord(kRowKey, 77, {}));
    {
        DmiGroupRow row(store.bag(), kGroup, 1, 0, 3600, fake);
        EXPECT_EQ(row.used(), 12u);
    }
    EXPECT_FALSE(store.has(kRowKey));
}

TEST_F(DmiGroupRowTest, AFirstAttributeMakesA27ByteRecord) {
    {
        DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
        row.setInteger(4, kDmiInteger, 1);
        EXPECT_EQ(row.capacity(), 100u);
        EXPECT_TRUE(row.dirty());
    }
    EXPECT_EQ(
        toHex(store.record(kRowKey)),
        toHex(hexBytes("01 00 03 02 / 00 00 00 00 / 01 00 00 00 / 04 00 00 00 0F 00 00 00 05 00 01 00 00 00 00")));
}

TEST_F(DmiGroupRowTest, ExpiryStampsByLifetime) {
    struct Case {
        int32_t lifetime;
        uint32_t expected;
    } cases[] = {{-1, 0xFFFFFFFF}, {0, 0}, {3600, kFixedClockNow + 3600}, {-3600, kFixedClockNow - 3600}};
    for (const Case& c : cases) {
        {
            DmiGroupRow row(store.bag(), kGroup, 1, 0, c.lifetime, fake);
            row.setInteger(1, kDmiInteger, 1);
        }
        Bytes written = store.record(kRowKey);
        ASSERT_EQ(written.size(), 27u) << "lifetime " << c.lifetime;
        EXPECT_EQ(getU32(&written[kRowExpiryStampOffset]), c.expected) << "lifetime " << c.lifetime;
        ASSERT_TRUE(store.bag().remove(kRowKey).ok());
    }
}

TEST_F(DmiGroupRowTest, LifetimeZeroKeepsTheStoredStampAndAnUnchangedRowIsNotRewritten) {
    Bytes stored = rowRecord(kRowKey, 0x12345678, {integerRecord(1, kDmiInteger, 5)});
    store.store(kRowKey, stored);
    { DmiGroupRow unchanged(store.bag(), kGroup, 1, 0, 3600, fake); }
    EXPECT_EQ(toHex(store.record(kRowKey)), toHex(stored)) << "loaded and never changed";
    {
        DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
        row.setInteger(1, kDmiInteger, 6);
    }
    Bytes written = store.record(kRowKey);
    EXPECT_EQ(getU32(&written[kRowExpiryStampOffset]), 0x12345678u);
    EXPECT_EQ(getU32(&written[kRowHeadSize + kAttributePayloadOffset]), 6u);
}

TEST(DmiClockTest, SecondsSince1990InYearsOf360Days) {
    struct Case {
        int year, dayOfYear, hour, minute, second;
        uint32_t expected;
    } cases[] = {
        {1990, 0, 0, 0, 0, 0},
        {1990, 0, 0, 0, 1, 1},
        {1990, 0, 0, 1, 0, 60},
        {1990, 0, 1, 0, 0, 3600},
        {1990, 1, 0, 0, 0, 86400},
        {1991, 0, 0, 0, 0, 31104000},
        {2026, 100, 13, 14, 15, kFixedClockNow},
        // Days 360 to 365 run past the next year's start.
        {1990, 365, 0, 0, 0, 31536000},
        {2200, 0, 0, 0, 0, static_cast<uint32_t>(31104000ull * 210)},  // wraps
        {1989, 0, 0, 0, 0, 0u - 31104000u},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.clock.year = c.year;
        fake.clock.dayOfYear = c.dayOfYear;
        fake.clock.hour = c.hour;
        fake.clock.minute = c.minute;
        fake.clock.second = c.second;
        EXPECT_EQ(dmiClockNow(fake), c.expected)
            << c.year << " day " << c.dayOfYear << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
}

TEST_F(DmiGroupRowTest, ASameSizedValueStaysInPlaceAndAnotherSizeMovesToTheEnd) {
    DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
    row.setInteger(1, kDmiInteger, 10);
    row.setString(2, kDmiDisplayString, "ab");
    row.setInteger(3, kDmiInteger, 30);
    ASSERT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 2, 3}));

    row.setString(2, kDmiDisplayString, "cd");
    row.setInteger(1, kDmiCounter, 11);
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 2, 3})) << "same sizes: in place";
    EXPECT_EQ(getU16(row.buffer() + kRowHeadSize + kAttributeTypeOffset), kDmiCounter) << "the type is overwritten";

    row.setString(2, kDmiDisplayString, "longer");
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 3, 2})) << "another size: moved to the end";
    EXPECT_EQ(getU32(row.buffer() + kRowAttributeCountOffset), 3u);
    EXPECT_EQ(row.used(), 12u + 15 + 15 + 23);
    std::unique_ptr<DmiAttribute> moved = row.getAttribute(2);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved->payload()) + 4), "longer");
}

TEST_F(DmiGroupRowTest, RemovingAnAttributeKeepsTheOthersInOrder) {
    DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
    row.setInteger(1, kDmiInteger, 10);
    row.setInteger(2, kDmiInteger, 20);
    row.setInteger(3, kDmiInteger, 30);
    Bytes absentRecord = integerRecord(12, kDmiInteger, 0);
    DmiAttribute absent(row, absentRecord.data(), static_cast<uint32_t>(absentRecord.size()));
    EXPECT_EQ(row.removeAttribute(absent), 1u);
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 2, 3})) << "an absent id removes nothing";
    std::unique_ptr<DmiAttribute> two = row.getAttribute(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(row.removeAttribute(*two), 1u);
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(row.capacity(), 100u) << "the buffer keeps its capacity";
    EXPECT_EQ(row.hasAttribute(2), 0u);
    EXPECT_EQ(row.hasAttribute(3), 1u);
}

TEST_F(DmiGroupRowTest, ARowGrowsByAtLeast100Bytes) {
    // Display strings of the record sizes given: S - 17 text bytes each.
    struct Case {
        const char* name;
        std::vector<uint32_t> recordSizes;
        std::vector<uint32_t> capacities;  // after each
    } cases[] = {
        {"88 bytes fit, one more grows to 200", {88, 17}, {100, 200}},
        {"89 bytes at once", {89}, {200}},
        {"60 then 28 fit, then 17", {60, 28, 17}, {100, 100, 200}},
        {"a record over 100 bytes adds its own size", {88, 150}, {100, 250}},
        {"a first record over 100 bytes", {150}, {250}},
        {"two growths", {88, 100, 101}, {100, 200, 301}},
    };
    uint16_t instance = 0;
    for (const Case& c : cases) {
        DmiGroupRow row(store.bag(), kGroup, ++instance, 0, 0, fake);
        for (size_t i = 0; i < c.recordSizes.size(); ++i) {
            std::string text(c.recordSizes[i] - 17, 't');
            row.setString(static_cast<uint16_t>(i + 1), kDmiDisplayString, text.c_str());
            EXPECT_EQ(row.capacity(), c.capacities[i]) << c.name << ", record " << i;
        }
        EXPECT_EQ(idsOf(imageOf(row)).size(), c.recordSizes.size()) << c.name;
    }
}

TEST_F(DmiGroupRowTest, ALoadedBufferIsExactlyTheRecordAndGrowsOnTheFirstAppend) {
    Bytes stored = rowRecord(kRowKey, 1, {integerRecord(1, kDmiInteger, 5), integerRecord(2, kDmiInteger, 6)});
    store.store(kRowKey, stored);
    DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
    EXPECT_EQ(row.capacity(), stored.size());
    EXPECT_EQ(row.used(), stored.size());
    EXPECT_FALSE(row.dirty());
    row.setInteger(1, kDmiInteger, 7);
    EXPECT_EQ(row.capacity(), stored.size()) << "in place needs no room";
    row.setInteger(3, kDmiInteger, 8);
    EXPECT_EQ(row.capacity(), stored.size() + 100);
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(DmiGroupRowTest, RowKeys) {
    struct Case {
        const char* name;
        uint8_t mask;
        std::function<void(DmiGroupRow&)> set;
        uint16_t expected;
    } cases[] = {
        {"one integer", 1, [](DmiGroupRow& r) { r.setInteger(1, kDmiInteger, 1); }, 1},
        {"two integers hash 0000000100000002", 3,
         [](DmiGroupRow& r) {
             r.setInteger(1, kDmiInteger, 1);
             r.setInteger(2, kDmiCounter, 2);
         },
         38635},
        {"two all-ones values hash sixteen F", 3,
         [](DmiGroupRow& r) {
             r.setInteger(1, kDmiInteger, -1);
             r.setInteger(2, kDmiGauge, -1);
         },
         34888},
        {"mask 0", 0, [](DmiGroupRow& r) { r.setInteger(1, kDmiInteger, 1); }, 1000},
        {"key attributes the row lacks", 0x0C, [](DmiGroupRow& r) { r.setInteger(1, kDmiInteger, 1); }, 1000},
        {"an empty row", 0xFF, [](DmiGroupRow&) {}, 1000},
        {"one of two key attributes present", 3, [](DmiGroupRow& r) { r.setInteger(2, kDmiInteger, 0x12345); }, 0x2345},
        {"a 64-bit integer alone: low 32 bits minus 1", 1,
         [](DmiGroupRow& r) { r.setInteger64(1, kDmiInteger64, 0x0000000900000005ull); }, 4},
        {"a 64-bit integer of low half 0", 1, [](DmiGroupRow& r) { r.setInteger64(1, kDmiInteger64, 0); }, 0xFFFF},
        {"a display string", 1, [](DmiGroupRow& r) { r.setString(1, kDmiDisplayString, "7"); }, 0xFFFF},
        {"a date after an integer", 3,
         [](DmiGroupRow& r) {
             r.setInteger(1, kDmiInteger, 1);
             r.setDate(2, 2026, 1, 1, 0, 0, 0, 0, 0);
         },
         0xFFFF},
        {"a 64-bit counter", 1, [](DmiGroupRow& r) { r.setInteger64(1, kDmiCounter64, 5); }, 0xFFFF},
        {"attribute 8 is bit 7", 0x80, [](DmiGroupRow& r) { r.setInteger(8, kDmiInteger, 42); }, 42},
        {"an unaccepted type outside the mask is passed over", 1,
         [](DmiGroupRow& r) {
             r.setInteger(1, kDmiInteger, 3);
             r.setString(2, kDmiDisplayString, "x");
         },
         3},
    };
    uint16_t instance = 0;
    for (const Case& c : cases) {
        DmiGroupRow row(store.bag(), kGroup, ++instance, 0, 0, fake);
        c.set(row);
        EXPECT_EQ(row.computeRowKey(c.mask), c.expected) << c.name;
    }
}

// A hash key of two 64-bit values: sixteen 4-digit words, least significant
// word first in each value.
TEST_F(DmiGroupRowTest, SixtyFourBitKeyTextIsItsWordsLeastSignificantFirst) {
    DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
    row.setInteger64(1, kDmiInteger64, 0x0004000300020001ull);
    row.setInteger64(2, kDmiInteger64, 0xDDDDCCCCBBBBAAAAull);
    std::string text = "0001000200030004AAAABBBBCCCCDDDD";
    uint32_t h = 0;
    for (char c : text) h = h * 65 + static_cast<uint8_t>(c);
    EXPECT_EQ(row.computeRowKey(3), h % 64000 + 1000);
}

TEST_F(DmiGroupRowTest, RegistrationEntersTheRowKeyAndInstanceInTheIndex) {
    {
        DmiGroupRow row(store.bag(), kGroup, 7, 1, 0, fake);
        row.setInteger(1, kDmiInteger, 0x42);
        EXPECT_EQ(row.registerRow(), 1u);
        EXPECT_EQ(row.rowKey(), kNoRowKey);
        EXPECT_FALSE(store.has(0x02030007)) << "the row itself is written when it is destroyed";
    }
    EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(hexBytes("01 00 00 00 42 00 42 00 / 42 00 07 00 FF FF FF FF")));
    EXPECT_TRUE(store.has(0x02030007));
}

TEST_F(DmiGroupRowTest, ALoadedRowRegistersTheKeyOfItsStoredValuesOnce) {
    store.store(kRowKey, rowRecord(kRowKey, 0, {integerRecord(1, kDmiInteger, 7)}));
    DmiGroupRow row(store.bag(), kGroup, 1, 1, 0, fake);
    EXPECT_EQ(row.rowKey(), 7u);
    row.setInteger(1, kDmiInteger, 9);
    row.registerRow();
    row.registerRow();
    EXPECT_EQ(toHex(store.record(kIndexKey)),
              toHex(hexBytes("02 00 00 00 07 00 09 00 / 07 00 01 00 09 00 FF FF / 09 00 01 00 FF FF 07 00")));
}

TEST_F(DmiGroupRowTest, ARowKeyOf0xFFFFIsNotRegistered) {
    struct Case {
        const char* name;
        std::function<void(DmiGroupRow&)> set;
    } cases[] = {
        {"a display string key", [](DmiGroupRow& r) { r.setString(1, kDmiDisplayString, "key"); }},
        {"a single value whose low 16 bits are all ones",
         [](DmiGroupRow& r) { r.setInteger(1, kDmiInteger, 0x1FFFF); }},
    };
    Bytes index = hexBytes("01 00 00 00 05 00 05 00 / 05 00 03 00 FF FF FF FF");
    store.store(kIndexKey, index);
    for (const Case& c : cases) {
        DmiGroupRow row(store.bag(), kGroup, 1, 1, 0, fake);
        c.set(row);
        row.registerRow();
        EXPECT_EQ(toHex(store.record(kIndexKey)), toHex(index)) << c.name;
    }
}

// Stored rows from another writer: whatever their counts and sizes say, the row
// reads and writes only inside its buffer, starts empty, and replaces the
// record at its first write.
struct MalformedRow {
    std::string name;
    Bytes record;
};

std::vector<MalformedRow> malformedRows() {
    Bytes a = integerRecord(1, kDmiInteger, 5);
    // A display string "s" of 18 bytes: head 10, length 4, one character, two zeros and the
    // closing zero. Its size differs from its neighbours' 15, so the record offsets are uneven.
    Bytes b = join({u32(2), u32(18), Bytes{8, 0}, u32(1), Bytes{'s', 0, 0, 0}});
    Bytes c = integerRecord(3, kDmiInteger, 6);
    Bytes whole = rowRecord(kRowKey, 9, {a, b, c});
    std::vector<MalformedRow> rows;
    // The whole row is 60 bytes and the loop stops at 59. Cuts at the record borders 12, 27 and 45
    // are malformed too, since the count still says 3.
    for (size_t length = 0; length < whole.size(); ++length) {
        rows.push_back({"cut to " + std::to_string(length) + " bytes", Bytes(whole.begin(), whole.begin() + length)});
    }
    // The true count, 3, is left out. A smaller count leaves bytes after the last counted record,
    // and a larger one asks for records that are not there.
    for (uint32_t count : {0u, 1u, 2u, 4u, 5u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes r = whole;
        putU32(&r[kRowAttributeCountOffset], count);
        rows.push_back({"count " + std::to_string(count), r});
    }
    uint32_t offsets[] = {12, 12 + 15, 12 + 15 + 18};
    for (uint32_t at : offsets) {
        // Some of these sizes could be valid for a record standing alone, but here they throw off
        // the walk: size 10 on the last record ends it at byte 55 of 60. The largest ones would
        // wrap a 32-bit offset if they were added unchecked.
        for (uint32_t size : {0u, 1u, 9u, 10u, 14u, 16u, 19u, 100u, 0x80000000u, 0xFFFFFFFFu}) {
            // A record's true size would leave the row well formed, and the test expects each row
            // in the list to be refused.
            if (size == getU32(&whole[at + kAttributeSizeOffset])) continue;
            Bytes r = whole;
            putU32(&r[at + kAttributeSizeOffset], size);
            rows.push_back({"record at " + std::to_string(at) + " of size " + std::to_string(size), r});
        }
    }
    Bytes trailing = whole;
    trailing.push_back(0);
    rows.push_back({"a byte after the last record", trailing});
    Bytes otherKey = whole;
    // The bytes are consistent, but the head names instance 2 while the record is stored under
    // instance 1.
    putU32(&otherKey[kRowKeyOffset], kRowKey + 1);
    rows.push_back({"another key", otherKey});
    return rows;
}

TEST_F(DmiGroupRowTest, MalformedStoredRowsStartEmptyAndAreReplaced) {
    for (const MalformedRow& m : malformedRows()) {
        store.store(kRowKey, m.record);
        {
            DmiGroupRow row(store.bag(), kGroup, 1, 0xFF, 0, fake);
            EXPECT_EQ(row.used(), 0u) << m.name;
            EXPECT_EQ(row.buffer(), nullptr) << m.name;
            EXPECT_EQ(row.rowKey(), kNoRowKey) << m.name;
            EXPECT_EQ(row.load(), 0u) << m.name;
            EXPECT_EQ(row.hasAttribute(1), 0u) << m.name;
            EXPECT_EQ(row.computeRowKey(0xFF), 1000u) << m.name;
            row.setInteger(4, kDmiInteger, 1);
        }
        EXPECT_EQ(toHex(store.record(kRowKey)),
                  toHex(hexBytes("01 00 03 02 00 00 00 00 01 00 00 00 04 00 00 00 0F 00 00 00 05 00 01 00 00 00 00")))
            << m.name;
    }
}

TEST_F(DmiGroupRowTest, WellFormedStoredRowsLoad) {
    struct Case {
        const char* name;
        Bytes record;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"no attributes", rowRecord(kRowKey, 0, {}), {}},
        {"a head-only attribute record", rowRecord(kRowKey, 0, {join({u32(1), u32(10), Bytes{5, 0}})}), {1}},
        {"three",
         rowRecord(
             kRowKey, 0,
             {integerRecord(1, kDmiInteger, 1), integerRecord(2, kDmiInteger, 2), integerRecord(3, kDmiInteger, 3)}),
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        store.store(kRowKey, c.record);
        DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
        EXPECT_EQ(row.used(), c.record.size()) << c.name;
        EXPECT_EQ(idsOf(imageOf(row)), c.ids) << c.name;
    }
}

// A stored key attribute whose record is too short for its value: no key, and
// nothing read beyond the record (the buffer is exactly the record's length).
TEST_F(DmiGroupRowTest, AKeyAttributeTooShortForItsValueGivesNoKey) {
    struct Case {
        const char* name;
        Bytes attribute;
    } cases[] = {
        {"integer with 2 payload bytes", join({u32(1), u32(13), Bytes{5, 0}, Bytes{1, 0, 0}})},
        {"integer without closing byte", join({u32(1), u32(14), Bytes{5, 0}, u32(1)})},
        {"integer head only", join({u32(1), u32(10), Bytes{5, 0}})},
        {"64-bit integer with 4 payload bytes", join({u32(1), u32(15), Bytes{6, 0}, u32(1), Bytes{0}})},
    };
    for (const Case& c : cases) {
        store.store(kRowKey, rowRecord(kRowKey, 0, {c.attribute}));
        DmiGroupRow row(store.bag(), kGroup, 1, 1, 0, fake);
        EXPECT_EQ(row.used(), 12u + c.attribute.size()) << c.name;
        EXPECT_EQ(row.rowKey(), kNoRowKey) << c.name;
        EXPECT_EQ(row.computeRowKey(1), kNoRowKey) << c.name;
    }
}

TEST_F(DmiGroupRowTest, AStoredRowHoldingAnIdTwiceKeepsItsCountTrue) {
    store.store(kRowKey, rowRecord(kRowKey, 0,
                                   {integerRecord(1, kDmiInteger, 1), integerRecord(2, kDmiInteger, 2),
                                    integerRecord(1, kDmiInteger, 3)}));
    DmiGroupRow row(store.bag(), kGroup, 1, 0, 0, fake);
    row.setInteger(1, kDmiInteger, 4);
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{1, 2, 1})) << "same size: the first one replaced";
    row.setString(1, kDmiDisplayString, "x");
    EXPECT_EQ(idsOf(imageOf(row)), (std::vector<uint32_t>{2, 1})) << "another size: both removed, one appended";
}

}  // namespace
}  // namespace gadr
