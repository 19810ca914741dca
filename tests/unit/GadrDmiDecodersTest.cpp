/*
 * Builds DMI records as raw bytes, decodes them into row, index and group views, and compares
 * fields, printed values and problem texts. Sound records come from encoding helpers or are
 * spelled out as hex; malformed ones are made by cutting or patching sound bytes at computed
 * offsets. A malformed record is expected to yield a problem text together with whatever could
 * still be read, so the tests check both what was kept and what was reported. The tests share only
 * constants and small helpers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/DmiRecords.h"
#include "tools/gadr/decoders/DmiDecoders.h"

namespace gadr::tool {
namespace {

using namespace gadr::testing;
using Kind = DmiAttributeView::Kind;

// The high half of a key is the group and the low half the instance, so this is instance 1 of
// group 3.
constexpr uint32_t kRowKey = 0x00030001;
// Low half 0xFFFF stands for a group's row index, so decodeDmiRecords files this record as the
// index of group 3 and not among its rows.
constexpr uint32_t kIndexKey = 0x0003FFFF;
constexpr uint32_t kNever = 0xFFFFFFFF;
// Ends the chain in both directions: it is the next key of the last entry, the previous key of the
// first, and both end keys of an empty index.
constexpr uint16_t kNone = 0xFFFF;

// Exactly the record's bytes, so that a read past them is a read past a heap
// block, which the sanitizers catch.
DmiRecord record(uint32_t key, const std::string& bytes) {
    return {key, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// A newline follows each problem, so a comparison with one exact problem must include it. An empty
// result means nothing was reported.
std::string joined(const std::vector<std::string>& problems) {
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    return all;
}

// Problems are kept both on the row and on its attributes. Joining the two lets a test search for
// a message without knowing which level reported it, and makes an empty result cover the row as a
// whole.
std::string rowProblems(const DmiRowView& row) {
    std::string all = joined(row.problems);
    for (const DmiAttributeView& a : row.attributes) all += joined(a.problems);
    return all;
}

// dmiClockNow's arithmetic, for stamps of a known moment.
constexpr uint32_t clock(uint32_t year, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    // A year here has 360 days (360 * 86400 = 31104000), counted from 1990, and days count from 0.
    // The 36 years up to 2026 take 1119744000 seconds, well within 32 bits.
    return second + 60 * minute + 3600 * hour + 86400 * day + 31104000 * (year - 1990);
}

TEST(GadrDmiStamp, DecodesTheStampsOwnCalendar) {
    const struct {
        uint32_t raw;
        const char* text;
    } cases[] = {
        {kNever, "never"},
        {0, "not stamped"},
        {1, "1990 day 0 00:00:01"},
        {clock(2026, 41, 9, 5, 0), "2026 day 41 09:05:00"},
        {clock(2026, 359, 23, 59, 59), "2026 day 359 23:59:59"},
        // Day 362 of 2025 counts past the first days of 2026 and reads back as them.
        {clock(2025, 362, 12, 0, 0), "2026 day 2 12:00:00"},
    };
    // The two special stamps must be told apart before any division: 0 would otherwise read as the
    // first second of 1990, next to raw 1. For the overlong day, 35 * 360 + 362 = 12962 days,
    // which equals 36 * 360 + 2 and so lands on day 2 of 2026.
    for (const auto& c : cases) {
        EXPECT_EQ(stampText(decodeStamp(c.raw)), c.text) << "stamp " << c.raw;
    }
}

TEST(GadrDmiRow, DecodesEveryTypeTheModuleWrites) {
    std::string date = "20260210090500.000000-060";
    // The values are picked for their edges: negative numbers in both widths, text holding quotes,
    // a tab and a byte outside ASCII, and an empty text placed last.
    DmiRowView row = decodeRow(
        record(kRowKey, rowRecord(kRowKey, kNever,
                                  {integerAttribute(1, 5, 1), stringAttribute(2, 8, "Linux \"6\"\t\xE9"),
                                   integerAttribute(4, 1, -1), integer64Attribute(6, 6, 0xFFFFFFFFFFFFFFFEull),
                                   dateAttribute(9, date), stringAttribute(8, 8, "")})));
    EXPECT_EQ(rowProblems(row), "");
    EXPECT_EQ(row.instance, 1);
    EXPECT_EQ(row.expiry.kind, DmiStamp::Kind::Never);
    // A wrong count must stop the test here, because the loop below uses the attribute's position
    // to index the six expected entries.
    ASSERT_EQ(row.attributes.size(), 6u);
    // Attributes keep the order of the record, not of their ids, so 9 stands before 8. Integers
    // print as signed decimal followed by their raw bits.
    const struct {
        uint32_t id;
        const char* type;
        const char* value;
    } expected[] = {
        {1, "integer", "1 (0x00000001)"},
        {2, "display string", "\"Linux \\\"6\\\"\\t\\xe9\""},
        {4, "counter", "-1 (0xFFFFFFFF)"},
        {6, "64-bit integer", "-2 (0xFFFFFFFFFFFFFFFE)"},
        {9, "date", "2026-02-10 09:05:00.000000 -060min"},
        {8, "display string", "\"\""},
    };
    for (size_t i = 0; i < row.attributes.size(); ++i) {
        const DmiAttributeView& a = row.attributes[i];
        EXPECT_EQ(a.id, expected[i].id) << "attribute " << i;
        EXPECT_EQ(dataTypeName(a.dataType), expected[i].type) << "attribute " << a.id;
        EXPECT_EQ(valueText(a), expected[i].value) << "attribute " << a.id;
    }
    // The empty text still takes 17 bytes: 10 for id, size and type, 4 for the text length, 2 zero
    // bytes after the text, and the closing byte. Being last, it must start exactly that far from
    // the end.
    EXPECT_EQ(row.attributes[5].offset, row.length - 17);
}

TEST(GadrDmiRow, ReportsMalformedRecordsAndKeepsWhatTheyHold) {
    std::string one = integerAttribute(1, 5, 7);
    std::string text = stringAttribute(2, 8, "abc");
    // The cuts below rely on this layout: a 12-byte head, the integer at offset 12 with 15 bytes,
    // and the text at offset 27 with 20 bytes, 47 in all. Dropping 4 bytes therefore leaves 16 of
    // the text's 20.
    std::string sound = rowRecord(kRowKey, kNever, {one, text});
    // A text attribute's record with another record size.
    auto sized = [&](uint32_t size) { return u32le(2) + u32le(size) + text.substr(8); };

    // Patches rest on the attribute layout: id at 0, record size at 4, data type at 8, payload
    // from 10, then one closing byte. For a text the payload starts with its length, so bytes 10
    // to 13 are what the length cases replace. The record size counts all of this, which makes 11
    // the smallest size possible. Messages number attributes by position: the case with size 0 has
    // id 2 but is reported as attribute 1.
    const struct {
        const char* name;
        std::string bytes;
        // An attribute whose extent can't be determined is dropped and ends the walk. One that has
        // a usable size but a bad payload, type or closing byte is kept with its problem.
        size_t attributesKept;
        const char* problem;
    } cases[] = {
        {"head cut short", sound.substr(0, 11), 0, "11 bytes, shorter than the 12-byte row head"},
        {"truncated in the second attribute", sound.substr(0, sound.size() - 4), 1,
         "attribute 2 at offset 27: record size 20 runs past the end of the record (16 bytes left)"},
        {"truncated in the second attribute's head", sound.substr(0, 12 + one.size() + 6), 1,
         "attribute 2 at offset 27: its head runs past the end of the record (6 bytes left)"},
        {"attribute size past the end", rowRecord(kRowKey, kNever, {one, sized(0x7FFFFFFF)}), 1,
         "record size 2147483647 runs past the end of the record"},
        {"attribute size 0, which would not step", rowRecord(kRowKey, kNever, {sized(0)}), 0,
         "attribute 1 at offset 12: record size 0 is less than the 11 bytes"},
        {"more attributes counted than held", u32le(kRowKey) + u32le(kNever) + u32le(0xFFFFFFFF) + one, 1,
         "attribute count 4294967295, but the record ends after 1 attributes"},
        {"bytes after the counted attributes", u32le(kRowKey) + u32le(kNever) + u32le(1) + one + text, 1,
         "20 bytes after the last of the 1 counted attributes"},
        {"another key in the key field", rowRecord(0x00030002, kNever, {one}), 1,
         "its key field is 0x00030002, not its bag key 0x00030001"},
        {"text length past the payload",
         rowRecord(kRowKey, kNever, {text.substr(0, 10) + u32le(100) + text.substr(14)}), 1,
         "text length 100 runs past the 9-byte payload"},
        {"text shorter than its payload", rowRecord(kRowKey, kNever, {text.substr(0, 10) + u32le(1) + text.substr(14)}),
         1, "payload of 9 bytes, a text of 1 needs 7"},
        {"integer with a 5-byte payload",
         rowRecord(kRowKey, kNever, {u32le(1) + u32le(16) + u16le(5) + std::string(6, '\0')}), 1,
         "payload of 5 bytes, not 4 (integer)"},
        {"closing byte not 0", rowRecord(kRowKey, kNever, {one.substr(0, 14) + "\x01"}), 1, "closing byte 0x01, not 0"},
        {"unknown data type", rowRecord(kRowKey, kNever, {integerAttribute(1, 40, 7)}), 1,
         "data type 40 is not one this tool knows"},
        {"date of another form", rowRecord(kRowKey, kNever, {dateAttribute(3, "2026-02-10 09:05:00      ")}), 1,
         "the date is not a DMI date text"},
    };
    for (const auto& c : cases) {
        DmiRowView row = decodeRow(record(kRowKey, c.bytes));
        EXPECT_EQ(row.attributes.size(), c.attributesKept) << c.name;
        // Only part of the text is searched for, as one defect can lead to more than one problem
        // and the messages carry further detail.
        EXPECT_NE(rowProblems(row).find(c.problem), std::string::npos) << c.name << ": " << rowProblems(row);
        // The same bytes go through the group decoder too, so a problem deep in a row or attribute
        // must also make its whole group unsound.
        EXPECT_FALSE(dmiGroupsSound(decodeDmiRecords({record(kRowKey, c.bytes)}))) << c.name;
    }
}

TEST(GadrDmiRow, ShowsWhatAMalformedValueHolds) {
    // The second attribute claims 16 bytes: 10 before the payload, 5 of payload and the closing
    // byte. Its zero is appended as a char because a zero inside a string literal would end the
    // text there. The third declares a text of 9 bytes while its 8-byte payload has only 4 left
    // after the length.
    DmiRowView row = decodeRow(
        record(kRowKey, rowRecord(kRowKey, 0,
                                  {integerAttribute(1, 40, 7), u32le(2) + u32le(16) + u16le(5) + u32le(9) + "x" + '\0',
                                   stringAttribute(3, 8, "ab").substr(0, 10) + u32le(9) + std::string(5, '\0')})));
    ASSERT_EQ(row.attributes.size(), 3u) << rowProblems(row);
    // With an unknown data type there is no way to interpret the payload, so its bytes are shown
    // in stored order, lowest first.
    EXPECT_EQ(valueText(row.attributes[0]), "bytes 07 00 00 00");
    EXPECT_EQ(row.attributes[1].kind, Kind::Integer);
    // The first 4 bytes are enough for an integer, so the value is still shown and the surplus "x"
    // is ignored.
    EXPECT_EQ(valueText(row.attributes[1]), "9 (0x00000009)");
    EXPECT_EQ(row.attributes[2].kind, Kind::None);
    // No text can be taken when the length exceeds the payload, so the attribute has no value at
    // all instead of a shortened one.
    EXPECT_EQ(valueText(row.attributes[2]), "-");
}

// Encodes and decodes in one go, so a layout mistake shared by both sides would cancel out here.
// The byte-for-byte test guards against that with literal bytes.
DmiIndexView index(uint16_t first, uint16_t last, std::initializer_list<RowIndexEntry> entries) {
    return decodeIndex(record(kIndexKey, indexRecord(first, last, entries)));
}

// Reads the chain, which is the order reached by following links, and not the entries, which stay
// in stored order.
std::vector<uint16_t> chainKeys(const DmiIndexView& v) {
    std::vector<uint16_t> keys;
    for (const DmiIndexEntryView& e : v.chain) keys.push_back(e.rowKey);
    return keys;
}

// A row and an index written out byte by byte: every field is read at its own
// offset, in its own width and byte order.
TEST(GadrDmiRecordsByteForByte, ARowAndAnIndex) {
    // Numbers are little-endian, so 78 56 34 12 is 0x12345678. Each multi-byte value has differing
    // bytes where possible, so a wrong order or width shows up in the result. Sizes 15, 19, 19 and
    // 39 put the attributes at offsets 12, 27, 46 and 65.
    std::vector<uint8_t> row = hexBytes(
        "01 00 03 00  78 56 34 12  04 00 00 00"                         // key, expiry stamp, count
        "01 00 00 00  0F 00 00 00  05 00  0D 0C 0B 0A  00"              // 1: integer
        "02 00 00 00  13 00 00 00  08 00  02 00 00 00 61 62 00 00  00"  // 2: display string "ab"
        "03 00 00 00  13 00 00 00  06 00  88 77 66 55 44 33 22 11  00"  // 3: 64-bit integer
        "04 00 00 00  27 00 00 00  0B 00"                               // 4: date
        "32 30 32 36 30 32 31 30 30 39 30 35 30 30 2E 30 30 30 30 30 30 2D 30 36 30  00 00 00  00");
    DmiRowView r = decodeRow({kRowKey, row});
    EXPECT_EQ(rowProblems(r), "");
    EXPECT_EQ(r.storedKey, kRowKey);
    EXPECT_EQ(r.expiry.raw, 0x12345678u);
    EXPECT_EQ(r.attributeCount, 4u);
    const struct {
        uint32_t id, offset, size;
        uint16_t type;
        const char* value;
    } attributes[] = {
        {1, 12, 15, 5, "168496141 (0x0A0B0C0D)"},
        {2, 27, 19, 8, "\"ab\""},
        {3, 46, 19, 6, "1234605616436508552 (0x1122334455667788)"},
        {4, 65, 39, 11, "2026-02-10 09:05:00.000000 -060min"},
    };
    ASSERT_EQ(r.attributes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const DmiAttributeView& a = r.attributes[i];
        EXPECT_EQ(a.id, attributes[i].id) << "attribute " << i;
        EXPECT_EQ(a.offset, attributes[i].offset) << "attribute " << i;
        EXPECT_EQ(a.size, attributes[i].size) << "attribute " << i;
        EXPECT_EQ(a.dataType, attributes[i].type) << "attribute " << i;
        EXPECT_EQ(valueText(a), attributes[i].value) << "attribute " << i;
    }

    // The head takes 8 bytes and each entry 8 more, in four 16-bit fields. EB 96 is 0x96EB, or
    // 38635, which is above the signed 16-bit range and so also checks that row keys are read as
    // unsigned.
    DmiIndexView v = decodeIndex({kIndexKey, hexBytes("03 00 00 00  05 00  09 00"  // count, first, last
                                                      "05 00 01 00  EB 96 FF FF"   // row key, instance,
                                                      "09 00 03 00  FF FF EB 96"   // next, previous
                                                      "EB 96 02 00  09 00 05 00")});
    EXPECT_EQ(joined(v.problems), "");
    EXPECT_EQ(v.entryCount, 3u);
    EXPECT_EQ(v.firstRowKey, 5);
    EXPECT_EQ(v.lastRowKey, 9);
    const DmiIndexEntryView entries[] = {{5, 1, 38635, kNone}, {9, 3, kNone, 38635}, {38635, 2, 9, 5}};
    ASSERT_EQ(v.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const DmiIndexEntryView& e = v.entries[i];
        EXPECT_EQ(e.rowKey, entries[i].rowKey) << "entry " << i;
        EXPECT_EQ(e.instance, entries[i].instance) << "entry " << i;
        EXPECT_EQ(e.nextRowKey, entries[i].nextRowKey) << "entry " << i;
        EXPECT_EQ(e.prevRowKey, entries[i].prevRowKey) << "entry " << i;
    }
    EXPECT_EQ(chainKeys(v), (std::vector<uint16_t>{5, 38635, 9}));
}

TEST(GadrDmiIndex, FollowsTheChainByRowKey) {
    // Entries stand in registration order; the chain links them by row key.
    DmiIndexView v = index(5, 9, {{5, 1, 38635, kNone}, {9, 3, kNone, 38635}, {38635, 2, 9, 5}});
    EXPECT_EQ(joined(v.problems), "");
    EXPECT_EQ(v.chainEnd, DmiIndexView::ChainEnd::Terminated);
    // The chain starts at 5, whose next is 38635, whose next is 9, the last entry stored second.
    // Neither stored order nor numeric order would give this result.
    ASSERT_EQ(chainKeys(v), (std::vector<uint16_t>{5, 38635, 9}));
    EXPECT_EQ(v.chain[1].instance, 2);

    // With no entries, both end keys must be the end marker; the same empty index with a real
    // first key is a broken link.
    DmiIndexView empty = index(kNone, kNone, {});
    EXPECT_EQ(joined(empty.problems), "");
    EXPECT_TRUE(empty.chain.empty());
}

TEST(GadrDmiIndex, ReportsMalformedIndexesWithoutRunningAway) {
    // This sound index has 24 bytes: the 8-byte head and two entries linked 1 to 2 and back. The
    // first four bytes are the count, so replacing them leaves the entries intact.
    std::string two = indexRecord(1, 2, {{1, 1, 2, kNone}, {2, 2, kNone, 1}});
    // Only counted entries that are wholly present can be reached. Cutting 3 bytes or lowering the
    // count to 1 therefore removes row key 2, and the link from 1 to it breaks. A count of 1000
    // still leaves both entries readable.
    const struct {
        const char* name;
        std::string bytes;
        // Tells how the walk stopped, which is separate from whether the index is sound: wrong
        // back links, wrong last keys and unreached or repeated entries all still end as
        // Terminated.
        DmiIndexView::ChainEnd end;
        // Lists a row key once even in a loop: the walk stops on meeting a key it has already
        // visited, before adding it again.
        std::vector<uint16_t> chain;
        const char* problem;
    } cases[] = {
        {"head cut short",
         two.substr(0, 7),
         DmiIndexView::ChainEnd::Terminated,
         {},
         "7 bytes, shorter than the 8-byte index head"},
        {"entry count past the end",
         u32le(1000) + two.substr(4),
         DmiIndexView::ChainEnd::Terminated,
         {1, 2},
         "entry count 1000 runs past the end of the record, which holds 2 entries"},
        {"entry count past a cut entry",
         two.substr(0, two.size() - 3),
         DmiIndexView::ChainEnd::BrokenLink,
         {1},
         "the chain breaks: row key 2 (the next of row key 1) has no entry"},
        {"bytes after the counted entries",
         u32le(1) + two.substr(4),
         DmiIndexView::ChainEnd::BrokenLink,
         {1},
         "8 bytes after the last of the 1 counted entries"},
        {"a loop",
         indexRecord(1, 3, {{1, 1, 2, kNone}, {2, 2, 3, 1}, {3, 3, 1, 2}}),
         DmiIndexView::ChainEnd::Loops,
         {1, 2, 3},
         "the chain loops: row key 3 links back to row key 1"},
        {"a row linked to itself",
         indexRecord(1, 1, {{1, 1, 1, kNone}}),
         DmiIndexView::ChainEnd::Loops,
         {1},
         "the chain loops: row key 1 links back to row key 1"},
        {"a broken link",
         indexRecord(1, 2, {{1, 1, 7, kNone}, {2, 2, kNone, 1}}),
         DmiIndexView::ChainEnd::BrokenLink,
         {1},
         "the chain breaks: row key 7 (the next of row key 1) has no entry"},
        {"a first row key without entry",
         indexRecord(4, 4, {}),
         DmiIndexView::ChainEnd::BrokenLink,
         {},
         "the chain breaks: row key 4 (firstRowKey) has no entry"},
        {"a wrong last row key",
         indexRecord(1, 1, {{1, 1, 2, kNone}, {2, 2, kNone, 1}}),
         DmiIndexView::ChainEnd::Terminated,
         {1, 2},
         "lastRowKey 1, but the chain ends at 2"},
        {"a wrong back link",
         indexRecord(1, 2, {{1, 1, 2, kNone}, {2, 2, kNone, 9}}),
         DmiIndexView::ChainEnd::Terminated,
         {1, 2},
         "row key 2 has prevRowKey 9, but the chain comes from 1"},
        {"an entry off the chain",
         indexRecord(1, 1, {{1, 1, kNone, kNone}, {2, 2, kNone, kNone}}),
         DmiIndexView::ChainEnd::Terminated,
         {1},
         "1 of the 2 row keys listed are not on the chain"},
        {"a row key listed twice",
         indexRecord(1, 1, {{1, 1, kNone, kNone}, {1, 2, kNone, kNone}}),
         DmiIndexView::ChainEnd::Terminated,
         {1},
         "row key 1 is listed 2 times"},
    };
    for (const auto& c : cases) {
        DmiIndexView v = decodeIndex(record(kIndexKey, c.bytes));
        EXPECT_EQ(v.chainEnd, c.end) << c.name;
        EXPECT_EQ(chainKeys(v), c.chain) << c.name;
        EXPECT_NE(joined(v.problems).find(c.problem), std::string::npos) << c.name << ": " << joined(v.problems);
    }
}

TEST(GadrDmiRecords, GroupsRowsByInstanceWithTheirIndex) {
    std::string row = rowRecord(0x00030002, kNever, {integerAttribute(1, 5, 2)});
    // The records are deliberately out of order, with instance 2 of group 3 ahead of instance 1,
    // while the result must come out by group and then by instance.
    std::vector<DmiRecord> records = {
        record(0x00020001, rowRecord(0x00020001, 0, {})),
        record(0x00030002, row),
        record(0x00030001, rowRecord(kRowKey, kNever, {integerAttribute(1, 5, 1)})),
        record(kIndexKey, indexRecord(1, 1, {{1, 1, kNone, kNone}})),
    };
    std::vector<DmiGroupView> groups = decodeDmiRecords(records);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].groupId, 2);
    EXPECT_FALSE(groups[0].hasIndex);
    EXPECT_EQ(groups[1].groupId, 3);
    ASSERT_EQ(groups[1].rows.size(), 2u);
    EXPECT_EQ(groups[1].rows[0].instance, 1);
    EXPECT_EQ(groups[1].rows[1].instance, 2);
    ASSERT_TRUE(groups[1].hasIndex);
    EXPECT_EQ(chainKeys(groups[1].index), std::vector<uint16_t>{1});
    // Neither a group without an index nor a row that its index doesn't list counts as a problem:
    // group 2 has no index, and group 3's lists only instance 1.
    EXPECT_TRUE(dmiGroupsSound(groups));

    // The repeated record has identical bytes, so it is the second use of the key that is
    // reported, not a conflict in content.
    records.push_back(record(0x00030002, row));
    groups = decodeDmiRecords(records);
    EXPECT_EQ(joined(groups[1].problems), "key 0x00030002 is filed more than once\n");
    EXPECT_FALSE(dmiGroupsSound(groups));
}

}  // namespace
}  // namespace gadr::tool
