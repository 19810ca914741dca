// Every allocation of a publishing row, failed in turn: the bag file must hold
// well-formed records after each run, a stored record the row could not take
// in must stay as it was, and one failed allocation loses at most the one value
// (or the one registration) it was made for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/DmiBag.h"

namespace gadr {
namespace {

using namespace dmiformat;
using testing::AllocationFailure;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

constexpr uint16_t kGroup = 0x0300;
// The group fills the high half of both keys: 0x0300 with 0x0001 below it is the row's record,
// with 0xFFFF the group's index.
constexpr uint32_t kRowKey = 0x03000001;
constexpr uint32_t kIndexKey = 0x0300FFFF;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An attribute's second word is its whole size, head included: 0x0F for these 15 bytes, 0x13 for
// the 19 of the short text and 0x15 for the 21 of the long one.
const Bytes kInteger = hexBytes("01 00 00 00 0F 00 00 00 05 00 05 00 00 00 00");
const Bytes kShortText = hexBytes("02 00 00 00 13 00 00 00 08 00 02 00 00 00 61 62 00 00 00");
const Bytes kLongText = hexBytes("02 00 00 00 15 00 00 00 08 00 04 00 00 00 61 62 63 64 00 00 00");
const Bytes kGauge = hexBytes("03 00 00 00 0F 00 00 00 03 00 07 00 00 00 00");

// The attribute records of a stored row, or an empty list when the record is
// not well-formed (noted as a failure).
std::vector<Bytes> attributesOf(const Bytes& image, const std::string& label) {
    std::vector<Bytes> records;
    if (image.size() < kRowHeadSize) {
        ADD_FAILURE() << label << ": a row record of " << image.size() << " bytes";
        return records;
    }
    // The offset never passes the end of the image, because a size is accepted only if it fits in
    // what is left; the subtraction below therefore cannot wrap. With kInteger and kShortText the
    // walk goes 12, 27, 46.
    uint32_t offset = kRowHeadSize;
    for (uint32_t i = 0; i < getU32(&image[kRowAttributeCountOffset]); ++i) {
        // A head that would run past the end counts as size 0, which the next check rejects
        // without reading it.
        uint32_t size = offset + kAttributeHeadSize <= image.size() ? getU32(&image[offset + kAttributeSizeOffset]) : 0;
        if (size < kAttributeHeadSize || size > image.size() - offset) {
            ADD_FAILURE() << label << ": attribute " << i << " runs past the record";
            return {};
        }
        records.emplace_back(image.begin() + offset, image.begin() + offset + size);
        offset += size;
    }
    // Bytes left over after the last counted attribute fail the test, but the records found are
    // still returned.
    EXPECT_EQ(offset, image.size()) << label << ": the records fill the row";
    return records;
}

bool holds(const std::vector<Bytes>& records, const Bytes& record) {
    for (const Bytes& r : records) {
        if (r == record) return true;
    }
    return false;
}

TEST(DmiAllocationFailureTest, ANewRowLosesOnlyTheValueOrRegistrationWhoseMemoryFailed) {
    uint32_t k = 1;
    for (;; ++k) {
        testing::DmiBag store;
        AllocationFailure failure(k);
        {
            DmiGroupRow row(store.bag(), kGroup, 1, 1, 0, platformSystem());
            row.setInteger(1, kDmiInteger, 5);
            row.setString(2, kDmiDisplayString, "ab");
            row.setInteger(3, kDmiGauge, 7);
            row.registerRow();
        }
        std::string label = "k = " + std::to_string(k);
        std::vector<Bytes> records = attributesOf(store.record(kRowKey), label);
        int lost = 3 - static_cast<int>(records.size());
        for (const Bytes& expected : {kInteger, kShortText, kGauge}) {
            if (!holds(records, expected)) {
                EXPECT_EQ(lost, 1) << label;
            }
        }
        // Registered under the key of what the row holds: without its key
        // attribute, the key of a row with none.
        Bytes index = store.record(kIndexKey);
        Bytes expectedIndex = holds(records, kInteger) ? hexBytes("01 00 00 00 05 00 05 00 05 00 01 00 FF FF FF FF")
                                                       : hexBytes("01 00 00 00 E8 03 E8 03 E8 03 01 00 FF FF FF FF");
        if (index.empty()) {
            ++lost;
        } else {
            EXPECT_EQ(toHex(index), toHex(expectedIndex)) << label;
        }
        if (!failure.fired()) {
            EXPECT_EQ(lost, 0);
            break;
        }
        EXPECT_EQ(lost, 1) << label;
    }
    EXPECT_GT(k, 4u) << "each value and the index allocate";
}

TEST(DmiAllocationFailureTest, AStoredRowAndIndexStayIntactOrTakeTheWholeChange) {
    const Bytes storedRow = concat({hexBytes("01 00 00 03 / 44 33 22 11 / 02 00 00 00"), kInteger, kShortText});
    const Bytes storedIndex = hexBytes("01 00 00 00 09 00 09 00 09 00 02 00 FF FF FF FF");
    const Bytes updatedIndex = hexBytes("02 00 00 00 09 00 05 00 / 09 00 02 00 05 00 FF FF / 05 00 01 00 FF FF 09 00");
    uint32_t k = 1;
    for (;; ++k) {
        testing::DmiBag store;
        store.store(kRowKey, storedRow);
        store.store(kIndexKey, storedIndex);
        AllocationFailure failure(k);
        {
            DmiGroupRow row(store.bag(), kGroup, 1, 1, 0, platformSystem());
            row.setString(2, kDmiDisplayString, "abcd");  // another size: moved, and the loaded buffer grows
            row.setInteger(3, kDmiGauge, 7);
            row.registerRow();
        }
        std::string label = "k = " + std::to_string(k);
        Bytes rowRecord = store.record(kRowKey);
        Bytes index = store.record(kIndexKey);
        EXPECT_EQ(getU32(&rowRecord[kRowExpiryStampOffset]), 0x11223344u) << label;
        std::vector<Bytes> records = attributesOf(rowRecord, label);
        EXPECT_TRUE(holds(records, kInteger)) << label << ": the value nobody set";
        EXPECT_TRUE(holds(records, kShortText) != holds(records, kLongText)) << label << ": the old text or the new";
        // Only a row that could not load leaves its record unchanged, and it
        // does not register either.
        if (rowRecord == storedRow) {
            EXPECT_EQ(toHex(index), toHex(storedIndex)) << label;
        } else {
            EXPECT_TRUE(index == storedIndex || index == updatedIndex) << label << ": " << toHex(index);
        }
        if (!failure.fired()) {
            EXPECT_EQ(records, (std::vector<Bytes>{kInteger, kLongText, kGauge}));
            EXPECT_EQ(toHex(index), toHex(updatedIndex));
            break;
        }
    }
    EXPECT_GT(k, 5u) << "the load, each value, the growth and the index allocate";
}

TEST(DmiAllocationFailureTest, ARowThatCouldNotTakeInItsStoredRecordLeavesTheBagAlone) {
    const Bytes storedRow = concat({hexBytes("01 00 00 03 / 44 33 22 11 / 01 00 00 00"), kInteger});
    testing::DmiBag store;
    store.store(kRowKey, storedRow);
    {
        AllocationFailure failure(1);
        DmiGroupRow row(store.bag(), kGroup, 1, 1, -1, platformSystem());
        ASSERT_TRUE(failure.fired());
        EXPECT_EQ(row.buffer(), nullptr);
        row.setInteger(2, kDmiInteger, 1);
        row.registerRow();
        EXPECT_EQ(row.buffer(), nullptr) << "no value is taken in";
    }
    EXPECT_EQ(toHex(store.record(kRowKey)), toHex(storedRow));
    EXPECT_FALSE(store.has(kIndexKey));
}

}  // namespace
}  // namespace gadr
