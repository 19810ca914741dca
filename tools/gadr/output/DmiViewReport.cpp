#include "tools/gadr/output/DmiViewReport.h"

#include "dmi/DmiFormat.h"
#include "tools/gadr/decoders/DmiNames.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/HexDump.h"
#include "tools/gadr/output/TextEscape.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

namespace {

// An empty list prints nothing, so callers need no test. The prefix comes after the word problem
// and names the item where the indent alone doesn't.
void printProblems(std::FILE* out, const char* indent, const std::string& prefix,
                   const std::vector<std::string>& problems) {
    for (const std::string& p : problems) std::fprintf(out, "%sproblem: %s%s\n", indent, prefix.c_str(), p.c_str());
}

void printRow(std::FILE* out, const DmiRowView& row) {
    std::string line = "  row " + std::to_string(row.instance) + "  key " + hex32(row.key) + "  " +
                       countOf(row.length, "byte", "bytes");
    if (row.hasHead) {
        line += "  expires " + stampText(row.expiry) + "  " + countOf(row.attributeCount, "attribute", "attributes");
    }
    std::fprintf(out, "%s\n", line.c_str());
    printProblems(out, "    ", "", row.problems);
    if (row.attributes.empty()) return;
    TextTable table;
    table.addRow({"id", "name", "type", "value"});
    for (const DmiAttributeView& a : row.attributes) {
        const char* name = dmiAttributeName(dmiformat::groupOfBagKey(row.key), a.id);
        table.addRow({std::to_string(a.id), name != nullptr ? name : "", dataTypeName(a.dataType), valueText(a)});
    }
    table.print(out, "    ");
    for (const DmiAttributeView& a : row.attributes) {
        printProblems(out, "    ", "attribute " + std::to_string(a.id) + ": ", a.problems);
    }
}

// A broken link takes the last return, as would a value outside the enumeration.
const char* chainEndText(DmiIndexView::ChainEnd end) {
    switch (end) {
        case DmiIndexView::ChainEnd::Terminated:
            return "end of chain";
        case DmiIndexView::ChainEnd::Loops:
            return "the chain loops";
        case DmiIndexView::ChainEnd::BrokenLink:
            break;
    }
    return "the chain breaks";
}

void printIndex(std::FILE* out, const DmiIndexView& index) {
    std::string line = "  row index  key " + hex32(index.key) + "  " + countOf(index.length, "byte", "bytes");
    if (index.hasHead) {
        line += "  " + countOf(index.entryCount, "entry", "entries") + ", first " + rowKeyText(index.firstRowKey) +
                ", last " + rowKeyText(index.lastRowKey);
    }
    std::fprintf(out, "%s\n", line.c_str());
    if (index.hasHead) {
        TextTable table;
        table.addRow({"rowKey", "instance", "next", "prev"});
        for (const DmiIndexEntryView& e : index.chain) {
            table.addRow(
                {rowKeyText(e.rowKey), std::to_string(e.instance), rowKeyText(e.nextRowKey), rowKeyText(e.prevRowKey)});
        }
        if (!index.chain.empty()) table.print(out, "    ");
        std::fprintf(out, "    %s\n", chainEndText(index.chainEnd));
    }
    printProblems(out, "    ", "", index.problems);
}

void writeValue(JsonWriter& json, const DmiAttributeView& a) {
    json.key("value");
    switch (a.kind) {
        case DmiAttributeView::Kind::None:
            json.null();
            return;
        case DmiAttributeView::Kind::Integer:
            json.value(static_cast<int64_t>(static_cast<int32_t>(a.integer)));
            json.member("hex", hex32(a.integer));
            return;
        case DmiAttributeView::Kind::Integer64:
            json.value(static_cast<int64_t>(a.integer64));
            json.member("hex", hex64(a.integer64));
            return;
        case DmiAttributeView::Kind::Text:
            json.value(a.text);
            return;
        case DmiAttributeView::Kind::Date: {
            json.value(a.text);
            std::string date = dateText(a.text);
            json.memberOrNull("date", !date.empty(), date);
            return;
        }
        case DmiAttributeView::Kind::Bytes:
            break;
    }
    json.value(hexString(std::vector<uint8_t>(a.text.begin(), a.text.end())));
}

void writeRow(JsonWriter& json, const DmiRowView& row) {
    json.beginObject();
    json.member("key", row.key);
    json.member("instance", row.instance);
    json.member("length", row.length);
    json.memberOrNull("storedKey", row.hasHead, row.storedKey);
    json.key("expiry");
    if (row.hasHead) {
        writeDmiStamp(json, row.expiry);
    } else {
        json.null();
    }
    json.memberOrNull("attributeCount", row.hasHead, row.attributeCount);
    json.key("attributes");
    json.beginArray();
    for (const DmiAttributeView& a : row.attributes) writeDmiAttribute(json, dmiformat::groupOfBagKey(row.key), a);
    json.endArray();
    json.textArray("problems", row.problems);
    json.endObject();
}

void writeEntries(JsonWriter& json, const char* name, const std::vector<DmiIndexEntryView>& entries) {
    json.key(name);
    json.beginArray();
    for (const DmiIndexEntryView& e : entries) {
        json.beginObject();
        json.member("rowKey", e.rowKey);
        json.member("instance", e.instance);
        json.member("nextRowKey", e.nextRowKey);
        json.member("prevRowKey", e.prevRowKey);
        json.endObject();
    }
    json.endArray();
}

void writeIndex(JsonWriter& json, const DmiIndexView& index) {
    json.beginObject();
    json.member("key", index.key);
    json.member("length", index.length);
    json.memberOrNull("entryCount", index.hasHead, index.entryCount);
    json.memberOrNull("firstRowKey", index.hasHead, index.firstRowKey);
    json.memberOrNull("lastRowKey", index.hasHead, index.lastRowKey);
    writeEntries(json, "entries", index.entries);
    writeEntries(json, "chain", index.chain);
    json.key("chainEnd");
    json.value(index.chainEnd == DmiIndexView::ChainEnd::Terminated ? "end"
               : index.chainEnd == DmiIndexView::ChainEnd::Loops    ? "loop"
                                                                    : "broken link");
    json.textArray("problems", index.problems);
    json.endObject();
}

void writeGroup(JsonWriter& json, const DmiGroupView& group) {
    json.beginObject();
    json.member("groupId", group.groupId);
    json.key("rows");
    json.beginArray();
    for (const DmiRowView& row : group.rows) writeRow(json, row);
    json.endArray();
    json.key("index");
    if (group.hasIndex) {
        writeIndex(json, group.index);
    } else {
        json.null();
    }
    json.textArray("problems", group.problems);
    json.endObject();
}

}  // namespace

void printDmiBag(std::FILE* out, const DmiBagView& view) {
    std::string line = view.path;
    if (!view.present) {
        line += "  not present";
    } else if (view.sized) {
        line +=
            "  " + countOf(view.size, "byte", "bytes") + ", " + countOf(view.groups.size(), "DMI group", "DMI groups");
    }
    std::fprintf(out, "%s\n", line.c_str());
    printProblems(out, "   ", "", view.problems);
    for (const DmiGroupView& group : view.groups) {
        std::fprintf(out, "\ngroup %u\n", group.groupId);
        printProblems(out, "  ", "", group.problems);
        for (const DmiRowView& row : group.rows) printRow(out, row);
        if (group.hasIndex) {
            printIndex(out, group.index);
        } else {
            std::fprintf(out, "  no row index\n");
        }
    }
}

// Falls back to the number when the group has no name for the attribute: identifier 7 becomes
// "attribute 7".
std::string attributeLabel(uint16_t groupId, uint32_t attributeId) {
    const char* name = dmiAttributeName(groupId, attributeId);
    return name != nullptr ? name : "attribute " + std::to_string(attributeId);
}

namespace {

// A value as grep and awk take it: a text as it is, unquoted (escaped as the
// text reports escape texts, so that it stays on its line), a number without
// its hex.
std::string plainValueText(const DmiAttributeView& a) {
    if (a.kind == DmiAttributeView::Kind::Text) return printableText(a.text);
    // A date that can't be read is marked as such and its text is escaped, so the line shows what
    // was stored. A good date goes on to valueText.
    if (a.kind == DmiAttributeView::Kind::Date && dateText(a.text).empty())
        return "not a date: " + printableText(a.text);
    return valueText(a, false);
}

}  // namespace

void printDmiBagQuiet(std::FILE* out, const DmiBagView& view) {
    printProblems(out, "", "", view.problems);
    // The flag lives outside both loops, so a blank line stands between any two rows, also across
    // groups, but not before the first one.
    bool first = true;
    for (const DmiGroupView& group : view.groups) {
        printProblems(out, "", "group " + std::to_string(group.groupId) + ": ", group.problems);
        for (const DmiRowView& row : group.rows) {
            // The group is repeated in each row's heading, so a group without rows shows up here
            // only through its problems.
            std::fprintf(out, "%sgroup %u, row %u\n", first ? "" : "\n", group.groupId, row.instance);
            first = false;
            printProblems(out, "    ", "", row.problems);
            for (const DmiAttributeView& a : row.attributes) {
                std::fprintf(out, "    %s: %s\n", attributeLabel(group.groupId, a.id).c_str(),
                             plainValueText(a).c_str());
                printProblems(out, "    ", attributeLabel(group.groupId, a.id) + ": ", a.problems);
            }
        }
        // An index is heard of only when it has problems; its entries and chain are left to the
        // full report.
        if (group.hasIndex) {
            printProblems(out, "", "group " + std::to_string(group.groupId) + " row index: ", group.index.problems);
        }
    }
}

void writeDmiBag(JsonWriter& json, const DmiBagView& view) {
    json.beginObject();
    json.member("path", view.path);
    json.memberOrNull("size", view.sized, view.size);
    json.textArray("problems", view.problems);
    json.key("groups");
    json.beginArray();
    for (const DmiGroupView& group : view.groups) writeGroup(json, group);
    json.endArray();
    json.endObject();
}

void writeDmiStamp(JsonWriter& json, const DmiStamp& s) {
    json.beginObject();
    json.member("stamp", s.raw);
    json.key("state");
    json.value(s.kind == DmiStamp::Kind::Never        ? "never"
               : s.kind == DmiStamp::Kind::NotStamped ? "not stamped"
                                                      : "stamped");
    json.key("clock");
    if (s.kind == DmiStamp::Kind::At) {
        json.beginObject();
        json.member("year", s.year);
        json.member("dayOfYear", s.dayOfYear);
        json.member("hour", s.hour);
        json.member("minute", s.minute);
        json.member("second", s.second);
        json.endObject();
    } else {
        json.null();
    }
    json.endObject();
}

void writeDmiAttribute(JsonWriter& json, uint16_t groupId, const DmiAttributeView& a) {
    json.beginObject();
    json.member("offset", a.offset);
    json.member("id", a.id);
    const char* name = dmiAttributeName(groupId, a.id);
    json.memberOrNull("name", name != nullptr, name);
    json.member("size", a.size);
    json.member("dataType", a.dataType);
    json.member("type", dataTypeName(a.dataType));
    writeValue(json, a);
    json.textArray("problems", a.problems);
    json.endObject();
}

}  // namespace gadr::tool
