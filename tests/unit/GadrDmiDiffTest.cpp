/*
 * Feeds two sets of DMI records, before and after, to diffDmiRecords and checks which differences
 * come back. Records are paired by key, attributes within a row by id, and index entries by row
 * key, so that a change is reported at the smallest part that differs. Anything that no such part
 * explains, such as a new attribute order, must still surface through a flag on the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/GadrDmiRecords.h"
#include "tools/gadr/decoders/DmiDiff.h"

namespace gadr::tool {
namespace {

using namespace gadr::testing;
using namespace gadr::tool::testrecords;

constexpr uint32_t kRowKey = 0x00030001;
constexpr uint32_t kOtherRowKey = 0x00050001;
constexpr uint32_t kIndexKey = 0x0003FFFF;

// The common starting row for the attribute tests. Its ids 1, 3 and 5 leave gaps, and its text
// sits between two integers, so changing the text's length moves the attribute after it.
const std::string kRow = rowRecord(
    kRowKey, kNever,
    {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"), integerAttribute(5, kInteger, -1)});

TEST(GadrDmiDiff, RecordsAddedRemovedAndTheSameAreToldApartByKey) {
    // The row is the same on both sides and must not appear in the result. The index exists only
    // before and the group 5 row only after.
    std::vector<DmiRecord> before = {record(kRowKey, kRow),
                                     record(kIndexKey, indexRecord(1, 1, {{1, 1, kNoRowKey, kNoRowKey}}))};
    std::vector<DmiRecord> after = {record(kRowKey, kRow), record(kOtherRowKey, rowRecord(kOtherRowKey, kNever, {}))};
    std::vector<RecordDiff> diffs = diffDmiRecords(before, after);
    // By key: group 3's index before group 5's row.
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_EQ(diffs[0].key, kIndexKey);
    EXPECT_EQ(diffs[0].kind, DiffKind::Removed);
    EXPECT_TRUE(diffs[0].isIndex);
    EXPECT_EQ(diffs[1].key, kOtherRowKey);
    EXPECT_EQ(diffs[1].kind, DiffKind::Added);
    EXPECT_FALSE(diffs[1].isIndex);
    // Identical input gives an empty list, so an unchanged record has no entry of its own.
    EXPECT_TRUE(diffDmiRecords(before, before).empty());
}

TEST(GadrDmiDiff, ARowsAttributesAreComparedOneByOne) {
    // Each case alters one attribute of kRow. Replacing "6.1" by "10.0" shifts attribute 5 by one
    // byte, and removing attribute 3 shifts it further, yet attribute 5 must not be reported, so
    // position alone is no change. A data type change counts even though the value stays 1.
    const struct {
        const char* what;
        std::string after;
        // The kind expected for the attribute. The record itself is Changed in all these cases,
        // even when an attribute was added or removed, since its key is present on both sides.
        DiffKind kind;
        uint32_t id;
    } cases[] = {
        {"value changed",
         rowRecord(
             kRowKey, kNever,
             {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"), integerAttribute(5, kInteger, 2)}),
         DiffKind::Changed, 5},
        {"type changed, same bits",
         rowRecord(kRowKey, kNever,
                   {integerAttribute(1, 1, 1), stringAttribute(3, kString, "6.1"), integerAttribute(5, kInteger, -1)}),
         DiffKind::Changed, 1},
        {"text of another length",
         rowRecord(kRowKey, kNever,
                   {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "10.0"),
                    integerAttribute(5, kInteger, -1)}),
         DiffKind::Changed, 3},
        {"attribute added",
         rowRecord(kRowKey, kNever,
                   {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"),
                    integerAttribute(5, kInteger, -1), integerAttribute(9, kInteger, 0)}),
         DiffKind::Added, 9},
        {"attribute removed",
         rowRecord(kRowKey, kNever, {integerAttribute(1, kInteger, 1), integerAttribute(5, kInteger, -1)}),
         DiffKind::Removed, 3},
    };
    for (const auto& c : cases) {
        std::vector<RecordDiff> diffs = diffDmiRecords({record(kRowKey, kRow)}, {record(kRowKey, c.after)});
        ASSERT_EQ(diffs.size(), 1u) << c.what;
        const RecordDiff& d = diffs[0];
        EXPECT_EQ(d.kind, DiffKind::Changed) << c.what;
        EXPECT_FALSE(d.expiryChanged) << c.what;
        // An attribute difference already accounts for the changed bytes, so the catch-all flag
        // must stay clear, also when the attribute count in the head changes.
        EXPECT_FALSE(d.otherBytesDiffer) << c.what;
        ASSERT_EQ(d.attributes.size(), 1u) << c.what;
        EXPECT_EQ(d.attributes[0].kind, c.kind) << c.what;
        EXPECT_EQ(d.attributes[0].id, c.id) << c.what;
    }
}

TEST(GadrDmiDiff, AChangedValueKeepsBothSides) {
    std::string after = rowRecord(
        kRowKey, kNever,
        {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"), integerAttribute(5, kInteger, 2)});
    std::vector<RecordDiff> diffs = diffDmiRecords({record(kRowKey, kRow)}, {record(kRowKey, after)});
    ASSERT_EQ(diffs.size(), 1u);
    ASSERT_EQ(diffs[0].attributes.size(), 1u);
    // The stored -1 is held as its 32-bit pattern, not extended with its sign to 64 bits.
    EXPECT_EQ(diffs[0].attributes[0].before.integer, 0xFFFFFFFFu);
    EXPECT_EQ(diffs[0].attributes[0].after.integer, 2u);
}

TEST(GadrDmiDiff, AnExpiryStampOrAnotherOrderIsADifferenceToo) {
    std::string restamped = rowRecord(
        kRowKey, 12345,
        {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"), integerAttribute(5, kInteger, -1)});
    std::vector<RecordDiff> diffs = diffDmiRecords({record(kRowKey, kRow)}, {record(kRowKey, restamped)});
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_TRUE(diffs[0].expiryChanged);
    EXPECT_EQ(diffs[0].expiryBefore.raw, kNever);
    EXPECT_EQ(diffs[0].expiryAfter.raw, 12345u);
    EXPECT_TRUE(diffs[0].attributes.empty());
    // The stamp has its own flag and is thereby explained, so it must not be counted again as
    // other bytes.
    EXPECT_FALSE(diffs[0].otherBytesDiffer);

    // The same three attributes with the first two swapped. Matching by id finds them all equal,
    // so only the comparison of the remaining bytes can reveal the change.
    std::string reordered = rowRecord(
        kRowKey, kNever,
        {stringAttribute(3, kString, "6.1"), integerAttribute(1, kInteger, 1), integerAttribute(5, kInteger, -1)});
    diffs = diffDmiRecords({record(kRowKey, kRow)}, {record(kRowKey, reordered)});
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_TRUE(diffs[0].attributes.empty());
    EXPECT_TRUE(diffs[0].otherBytesDiffer);
}

TEST(GadrDmiDiff, ARowIndexIsComparedEntryByEntry) {
    // Row 2 is replaced by row 3 at the end of the chain. Row 1 keeps its instance but now links
    // to 3, so it counts as changed through its link alone.
    std::string before = indexRecord(1, 2, {{1, 1, 2, kNoRowKey}, {2, 2, kNoRowKey, 1}});
    std::string after = indexRecord(1, 3, {{1, 1, 3, kNoRowKey}, {3, 3, kNoRowKey, 1}});
    std::vector<RecordDiff> diffs = diffDmiRecords({record(kIndexKey, before)}, {record(kIndexKey, after)});
    ASSERT_EQ(diffs.size(), 1u);
    const std::vector<IndexEntryDiff>& e = diffs[0].entries;
    // The entries are expected in the order 1, 2, 3, which mixes removed and added rows in one
    // list.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, DiffKind::Changed);
    EXPECT_EQ(e[0].rowKey, 1);
    EXPECT_EQ(e[0].before.nextRowKey, 2);
    EXPECT_EQ(e[0].after.nextRowKey, 3);
    EXPECT_EQ(e[1].kind, DiffKind::Removed);
    EXPECT_EQ(e[1].rowKey, 2);
    EXPECT_EQ(e[2].kind, DiffKind::Added);
    EXPECT_EQ(e[2].rowKey, 3);
}

}  // namespace
}  // namespace gadr::tool
