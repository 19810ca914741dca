/*
 * Feeds four hand-built DMI records through the decoder, then checks what the quiet report prints
 * and which groups the filter leaves. view() decodes the records into a fresh bag view, and
 * quietText() turns such a view into a string by way of a temporary stream. One record is cut
 * short on purpose, so that the report has a problem to show beside the good rows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/GadrDmiRecords.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/output/DmiViewReport.h"

namespace gadr::tool {
namespace {

using namespace gadr::testing;
using namespace gadr::tool::testrecords;

// Group 3's row and index, group 34's row, and a group 5 row whose second
// attribute runs past the record.
DmiBagView view() {
    std::string damaged = rowRecord(0x00050001, kNever, {integerAttribute(1, kInteger, -1)});
    damaged += integerAttribute(2, kInteger, 7).substr(0, 6);
    // rowRecord was given one attribute, so the count is raised by hand; otherwise the six extra
    // bytes would not be announced as a second attribute.
    damaged[8] = 2;  // two attributes counted
    std::vector<DmiRecord> records = {
        record(0x00030001, rowRecord(0x00030001, kNever,
                                     {integerAttribute(1, kInteger, 1), stringAttribute(3, kString, "6.1"),
                                      integerAttribute(5, kInteger, -1)})),
        record(0x0003FFFF, indexRecord(1, 1, {{1, 1, kNoRowKey, kNoRowKey}})),
        record(0x00050001, damaged),
        record(0x00220001, rowRecord(0x00220001, kNever, {stringAttribute(1, kString, "Trundlex")})),
    };
    DmiBagView v;
    v.path = "TRDXDMI.BAG";
    v.present = true;
    v.groups = decodeDmiRecords(records);
    return v;
}

std::string quietText(const DmiBagView& v) {
    std::FILE* out = std::tmpfile();
    printDmiBagQuiet(out, v);
    // A stream open for both directions needs a reposition between writing and reading.
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

TEST(GadrDmiView, TheQuietViewIsNamesAndValuesAndTheProblems) {
    std::string text = quietText(view());
    // The cut falls on the newline just before "group 5", and the expected text already ends in
    // one, so this also proves a blank line between groups.
    EXPECT_EQ(text.substr(0, text.find("\ngroup 5")),
              "group 3, row 1\n"
              "    index: 1\n"
              "    version: 6.1\n"
              "    boot device storage type: -1\n");
    EXPECT_NE(text.find("group 5, row 1\n    problem: "), std::string::npos) << text;
    EXPECT_NE(text.find("\ngroup 34, row 1\n    attribute 1: Trundlex\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('"'), std::string::npos) << "texts are unquoted: " << text;
    EXPECT_EQ(text.find("key"), std::string::npos) << text;
}

TEST(GadrDmiView, KeepsTheGroupsAskedFor) {
    const struct {
        std::vector<uint16_t> asked;
        std::vector<uint16_t> kept;
    } cases[] = {
        {{}, {3, 5, 34}},
        {{34}, {34}},
        {{34, 3}, {3, 34}},
        {{7}, {}},
    };
    for (const auto& c : cases) {
        DmiBagView v = view();
        // keepGroups edits the view in place, hence a fresh one for each case. An empty request
        // keeps everything, and {34, 3} still yields 3 then 34, the view's own order.
        keepGroups(v, c.asked);
        std::vector<uint16_t> kept;
        for (const DmiGroupView& g : v.groups) kept.push_back(g.groupId);
        EXPECT_EQ(kept, c.kept) << "asked for " << c.asked.size() << " groups";
    }
}

}  // namespace
}  // namespace gadr::tool
