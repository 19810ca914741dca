// A row or row index that cannot load its stored record because the file failed
// leaves that record alone: rebuilt from nothing, it would write over the values
// and entries that others stored. A record that is merely damaged (its bytes
// run past the end of the file) is replaced, as a malformed one is.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bagfile/BagFile.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "dmi/DmiRowIndex.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/StoreOn.h"

namespace gadr::testing {
namespace {

using namespace dmiformat;

constexpr char kPath[] = "TRDXDMI.BAG";
constexpr uint16_t kGroup = 0x0203;
constexpr uint32_t kRowKey = 0x02030001;
constexpr uint32_t kIndexKey = 0x0203FFFF;

// Attribute 1 (the key, 7) and attribute 9, which only another writer sets.
const Bytes kStoredRow = hexBytes(
    "01 00 03 02 / 00 00 00 00 / 02 00 00 00"
    "01 00 00 00 0F 00 00 00 05 00 07 00 00 00 00"
    "09 00 00 00 0F 00 00 00 05 00 63 00 00 00 00");
// Row key 7 set to 5: another size is not involved, so it stays in place.
const Bytes kUpdatedRow = hexBytes(
    "01 00 03 02 / FF FF FF FF / 02 00 00 00"
    "01 00 00 00 0F 00 00 00 05 00 05 00 00 00 00"
    "09 00 00 00 0F 00 00 00 05 00 63 00 00 00 00");
// Row keys 2 and 3 (instances 2 and 3); the row loaded with key 7 registers 7.
const Bytes kStoredIndex = hexBytes("02 00 00 00 02 00 03 00 / 02 00 02 00 03 00 FF FF / 03 00 03 00 FF FF 02 00");
const Bytes kUpdatedIndex =
    hexBytes("03 00 00 00 02 00 07 00 / 02 00 02 00 03 00 FF FF / 03 00 03 00 07 00 02 00 / 07 00 01 00 FF FF 03 00");

class DmiReadFailureTest : public ::testing::Test {
protected:
    void plant() {
        fs.dropFile(kPath);
        BagFile store(kPath, on(faults));
        ASSERT_TRUE(store.write(kRowKey, kStoredRow.data(), static_cast<uint32_t>(kStoredRow.size())).ok());
        ASSERT_TRUE(store.write(kIndexKey, kStoredIndex.data(), static_cast<uint32_t>(kStoredIndex.size())).ok());
    }

    Bytes record(uint32_t key) {
        BagFile store(kPath, on(faults));
        uint32_t size = 0;
        if (store.read(key, nullptr, size) != BagRead::Done) return Bytes();
        Bytes bytes(size);
        EXPECT_EQ(store.read(key, bytes.data(), size), BagRead::Done);
        return bytes;
    }

    // Publishes the row as a gatherer does: key 7 becomes 5, then registers.
    void publish() {
        BagFile store(kPath, on(faults));
        DmiGroupRow row(store, kGroup, 1, 1, kNeverExpires, platformSystem());
        row.setInteger(1, kDmiInteger, 5);
        row.registerRow();
    }

    MemoryFileSystem fs;
    FaultInjectingFileSystem faults{fs};
};

TEST_F(DmiReadFailureTest, EveryFailedReadLeavesTheStoredRowAndIndexOrTakesTheWholeChange) {
    uint32_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("read " + std::to_string(k) + " fails");
        plant();
        faults.failAt(k, FaultKind::Fail, FaultSpan::Once, kIoRead);
        publish();
        bool fired = faults.fired();
        faults.resetCount();
        Bytes row = record(kRowKey);
        Bytes index = record(kIndexKey);
        EXPECT_TRUE(row == kStoredRow || row == kUpdatedRow) << toHex(row);
        // The index is registered under the stored key, 7, or not at all.
        EXPECT_TRUE(index == kStoredIndex || index == kUpdatedIndex) << toHex(index);
        EXPECT_EQ(bagProblems(fs.fileBytes(kPath)), std::vector<std::string>());
        if (!fired) {
            EXPECT_EQ(toHex(row), toHex(kUpdatedRow));
            EXPECT_EQ(toHex(index), toHex(kUpdatedIndex));
            break;
        }
        if (HasFailure()) return;
    }
    EXPECT_EQ(k, 2u) << "the file is read once, whole, when the store opens it";
}

// A publishing call's store may have to open the file again for a row's or an
// index's load (after an error let it go), and find it held by another
// process then: that load failed, and the record it would have rebuilt from
// nothing is left as it is, also once the other process lets go before the
// write-back.
TEST_F(DmiReadFailureTest, ALoadThatFindsTheFileHeldLeavesTheStoredRowAndIndex) {
    plant();
    BagFileOptions deferred = on(faults);
    deferred.opening = BagOpening::Deferred;
    {
        BagFile store(kPath, deferred);
        auto holder = std::make_unique<BagFile>(kPath, on(faults));
        ASSERT_TRUE(holder->isOpen());
        DmiGroupRow row(store, kGroup, 1, 1, kNeverExpires, platformSystem());
        holder.reset();
        row.setInteger(1, kDmiInteger, 5);
    }
    EXPECT_EQ(toHex(record(kRowKey)), toHex(kStoredRow)) << "the row another writer stored keeps its attribute";
    {
        BagFile store(kPath, deferred);
        auto holder = std::make_unique<BagFile>(kPath, on(faults));
        DmiRowIndex index(store, kGroup);
        holder.reset();
        index.addRow(9, 1);
    }
    EXPECT_EQ(toHex(record(kIndexKey)), toHex(kStoredIndex)) << "the index keeps the rows another writer listed";
}

TEST_F(DmiReadFailureTest, ARecordPastTheEndOfTheFileIsReplaced) {
    // The row's entry names 27 bytes at 400, in a file of 260 + 16 bytes.
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{kRowKey, 400, 27}, {kIndexKey, 260, 16}}));
    place(image, 260, hexBytes("01 00 00 00 07 00 07 00 07 00 01 00 FF FF FF FF"));
    fs.setFile(kPath, image);
    publish();
    EXPECT_EQ(toHex(record(kRowKey)), toHex(hexBytes("01 00 03 02 / FF FF FF FF / 01 00 00 00"
                                                     "01 00 00 00 0F 00 00 00 05 00 05 00 00 00 00")));
    EXPECT_EQ(toHex(record(kIndexKey)),
              toHex(hexBytes("02 00 00 00 07 00 05 00 / 07 00 01 00 05 00 FF FF / 05 00 01 00 FF FF 07 00")));
}

}  // namespace
}  // namespace gadr::testing
