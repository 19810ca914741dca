// GADR_FillDMIInfo as a host calls it: the bag file located through the
// "DMIPATH" setting, opened for the call and closed again, and the operating
// system's row of group 3 with its row index left in it.
#include <cstdio>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "tests/host/PublishFixture.h"
#include "tests/standins/QtxMsg32Texts.h"
#include "tests/support/Bytes.h"
#include "tests/support/DmiRecords.h"
#include "tests/support/ExclusiveHold.h"

namespace gadr::testing {
namespace {

constexpr uint32_t kWin32Data = 0;
constexpr uint32_t kWindowList = 1;
constexpr uint32_t kNoGatherer = 4;
// A key holds the group in its high half and the row in its low half: group 3, row 1.
constexpr uint32_t kRowKey = 0x00030001;
// Row number 0xFFFF of the group is taken by the row index, which is a record of its own beside
// the rows.
constexpr uint32_t kIndexKey = 0x0003FFFF;
// Stands in the second field of a published row; a stored row with 1234 there comes out with this
// value.
constexpr uint32_t kNever = 0xFFFFFFFF;

const char kEmptyBagFile[] =
    "31 49 4D 44 11 89 34 FE 14 00 00 00 10 00 00 00"  // magic, signature, 20 entries, first block at 16
    "00 00 00 00";                                     // the block: no next block, then 20 empty slots

// The system version differs between machines, so the expected row is worked out from the data
// buffer of the module under test instead of being a constant. This holds only while no Update
// comes between the publishing and the reading of the buffer.
class PublishWin32DataTest : public PublishFixture {
protected:
    // Attributes 2 and 3 as the current snapshot should give them.
    void snapshotTexts(std::string& name, std::string& version) {
        std::vector<uint8_t> buffer(api.GetDataBufLen(kWin32Data, 0, 0));
        api.FillDataBuf(kWin32Data, buffer.data(), 0, 0);
        uint32_t major = getU32(&buffer[0x0C]), minor = getU32(&buffer[0x10]), platform = getU32(&buffer[0x18]);
        char text[32];
        // The minor number has at least two digits: 5 and 1 give "5.01", 10 and 0 give "10.00".
        // The longest result is 21 characters, well within the 32 bytes.
        std::snprintf(text, sizeof text, "%u.%02u", major, minor);
        version = text;
        name.clear();
        if (!standinsExpected()) return;
        // Platforms 0 and 2 have a text each; any other value, 1 included, takes the third.
        name = platform == 0 ? QTXMSG32_TEXT_8129 : platform == 2 ? QTXMSG32_TEXT_8122 : QTXMSG32_TEXT_8130;
    }

    // The row that publishing the current snapshot into an empty file leaves.
    std::string expectedNewRow() {
        std::string name, version;
        snapshotTexts(name, version);
        // In a new row the boot device attributes 5 to 7 start at -1 and the description,
        // attribute 8, is empty.
        return rowRecord(kRowKey, kNever,
                         {integerAttribute(1, 5, 1), stringAttribute(2, 8, name), stringAttribute(3, 8, version),
                          integerAttribute(4, 5, 1), integerAttribute(5, 5, -1), integerAttribute(6, 5, -1),
                          integerAttribute(7, 5, -1), stringAttribute(8, 8, "")});
    }

    // The same index is expected whether the row is new, published twice, or was stored earlier
    // without an index.
    static std::string oneEntryIndex() { return indexRecord(1, 1, {{1, 1, 0xFFFF, 0xFFFF}}); }
};

std::string emptyBagFile() {
    // The temporary from hexBytes lives until the end of this statement, long enough for the
    // string to copy its 20 bytes.
    std::string image(reinterpret_cast<const char*>(hexBytes(kEmptyBagFile).data()), 20);
    // Twenty slots of 12 bytes, each the key 0xFFFFFFFF and eight zeros, bring the file to 20 +
    // 240 = 260 bytes.
    for (int m = 0; m < 20; ++m) image += std::string("\xFF\xFF\xFF\xFF", 4) + std::string(8, '\0');
    return image;
}

TEST_F(PublishWin32DataTest, AGathererThatPublishesNothingLeavesANewEmptyBagFile) {
    EXPECT_EQ(api.FillDMIInfo(kWindowList, 1, 0, 0), 1u);
    EXPECT_EQ(bag(), emptyBagFile());
    EXPECT_TRUE(canHoldExclusively(bagPath())) << "the file is still held open";
}

TEST_F(PublishWin32DataTest, AnIndexWithNoGathererStillCreatesAndClosesTheFile) {
    // The result is 0, yet the file appears: creating it does not depend on the index being a
    // valid one.
    EXPECT_EQ(api.FillDMIInfo(kNoGatherer, 1, 0, 0), 0u);
    EXPECT_EQ(bag(), emptyBagFile());
    EXPECT_TRUE(canHoldExclusively(bagPath())) << "the file is still held open";
}

TEST_F(PublishWin32DataTest, PublishesTheOperatingSystemRowAndItsIndex) {
    // Publishing writes what the last update gathered; expectedNewRow() later reads that same
    // snapshot back through the data buffer.
    api.Update(kWin32Data, 0, 0);
    EXPECT_EQ(api.FillDMIInfo(kWin32Data, 1, 0, 0), 1u);
    BagRecords stored = records();
    ASSERT_EQ(stored.size(), 2u);
    std::string expected = expectedNewRow();
    EXPECT_EQ(toHex(Bytes(stored[kRowKey].begin(), stored[kRowKey].end())),
              toHex(Bytes(expected.begin(), expected.end())));
    EXPECT_EQ(stored[kIndexKey], oneEntryIndex());
    EXPECT_TRUE(canHoldExclusively(bagPath())) << "the file is still held open";
}

TEST_F(PublishWin32DataTest, ASecondCallLeavesOneRowAndOneIndexEntry) {
    api.Update(kWin32Data, 0, 0);
    api.FillDMIInfo(kWin32Data, 1, 0, 0);
    api.FillDMIInfo(kWin32Data, 1, 0, 0);
    BagRecords stored = records();
    // Still the row and its index: the second call finds the row by its key and rewrites it,
    // adding neither a record nor an index entry.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[kRowKey], expectedNewRow());
    EXPECT_EQ(stored[kIndexKey], oneEntryIndex());
}

TEST_F(PublishWin32DataTest, StoredBootDeviceAttributesSurviveAndTheDescriptionIsReset) {
    api.Update(kWin32Data, 0, 0);
    std::string name, version;
    snapshotTexts(name, version);
    // A row as an earlier call left it, with the boot device filled in and a
    // description added since.
    std::string stored =
        rowRecord(kRowKey, 1234,
                  {integerAttribute(1, 5, 1), stringAttribute(2, 8, name), stringAttribute(3, 8, version),
                   integerAttribute(4, 5, 1), stringAttribute(8, 8, "an operator's description"),
                   integerAttribute(5, 5, 2), integerAttribute(6, 5, 0), integerAttribute(7, 5, 1)});
    // The row is stored without its index, so the call also has to create the index that is
    // checked at the end.
    writeFileBytes(bagPath(), buildBagImage({{kRowKey, stored}}));
    EXPECT_EQ(api.FillDMIInfo(kWin32Data, 1, 0, 0), 1u);
    // Values of the same size stay in place; the description, replaced by a
    // text of another length, moves last.
    std::string expected =
        rowRecord(kRowKey, kNever,
                  {integerAttribute(1, 5, 1), stringAttribute(2, 8, name), stringAttribute(3, 8, version),
                   integerAttribute(4, 5, 1), integerAttribute(5, 5, 2), integerAttribute(6, 5, 0),
                   integerAttribute(7, 5, 1), stringAttribute(8, 8, "")});
    BagRecords after = records();
    EXPECT_EQ(toHex(Bytes(after[kRowKey].begin(), after[kRowKey].end())),
              toHex(Bytes(expected.begin(), expected.end())));
    EXPECT_EQ(after[kIndexKey], oneEntryIndex());
}

TEST_F(PublishWin32DataTest, GatedEventsPublishOnlyAfterRefresh) {
    api.Update(kWin32Data, 0, 0);
    // The call returns 1 although the gate holds the row back, so only the file's content tells
    // the two outcomes apart.
    EXPECT_EQ(api.FillDMIInfo(kWin32Data, 19, 0, 0), 1u);
    EXPECT_EQ(bag(), emptyBagFile()) << "a gated event published";
    api.FlagDMIRefresh(0);
    EXPECT_EQ(api.FillDMIInfo(kWin32Data, 19, 0, 0), 1u);
    EXPECT_EQ(records().count(kRowKey), 1u);
}

TEST_F(PublishWin32DataTest, AFileHeldByAnotherWriterIsLeftAlone) {
    api.Update(kWin32Data, 0, 0);
    // The window list publishes nothing, so this call just creates the empty file that is then
    // held.
    api.FillDMIInfo(kWindowList, 1, 0, 0);
    std::string before = bag();
    {
        // The inner block releases the hold before the file is read again below and in TearDown.
        ExclusiveHold hold(bagPath());
        ASSERT_TRUE(hold.held());
        // Returns 1 even though the file could not be opened; the result does not report a failed
        // publish.
        EXPECT_EQ(api.FillDMIInfo(kWin32Data, 1, 0, 0), 1u);
    }
    EXPECT_EQ(bag(), before);
}

TEST_F(PublishWin32DataTest, AForeignFileIsLeftByteForByte) {
    // The four are an empty file, 21 bytes of text, zeros as long as the header, and an empty bag
    // whose signature has 0x12 in place of 0x11. An existing file of no bytes counts as foreign,
    // whereas a missing one is created.
    const std::string foreign[] = {"", "not a bag file at all", std::string(16, '\0'),
                                   buildBagImage({}).replace(4, 4, std::string("\x12\x89\x34\xFE", 4))};
    for (const std::string& image : foreign) {
        writeFileBytes(bagPath(), image);
        api.Update(kWin32Data, 0, 0);
        EXPECT_EQ(api.FillDMIInfo(kWin32Data, 1, 0, 0), 1u);
        EXPECT_EQ(bag(), image) << "a foreign file of " << image.size() << " bytes was changed";
    }
}

}  // namespace
}  // namespace gadr::testing
