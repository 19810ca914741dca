#include "tools/gadr/output/SnapshotReport.h"

#include <algorithm>

#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/HexDump.h"
#include "tools/gadr/output/TextEscape.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

namespace {

// The cell text for one field. Hex16 keeps only the low 16 bits of the number, and text is passed
// through printableText before it reaches the report.
std::string fieldText(const Field& field) {
    switch (field.kind) {
        case Field::Kind::Number:
            return std::to_string(field.number);
        case Field::Kind::Hex:
            return hex32(field.number);
        case Field::Kind::Hex16:
            return hex16(static_cast<uint16_t>(field.number));
        case Field::Kind::Text:
            return printableText(field.text);
    }
    return {};
}

// Hex kinds are written as decimal numbers here, so 0x10 appears as 16. Text goes in unaltered
// because the writer does the escaping.
void writeField(JsonWriter& json, const Field& field) {
    json.key(field.name);
    if (field.kind == Field::Kind::Text) {
        json.value(field.text);
    } else {
        json.value(static_cast<uint64_t>(field.number));
    }
}

void writeFields(JsonWriter& json, const FieldList& fields) {
    for (const Field& field : fields) writeField(json, field);
}

// The gatherer and the results of the host's sequence.
void writeLiveHead(JsonWriter& json, const Snapshot& s) {
    json.member("index", s.index);
    json.member("name", s.name);
    json.member("packetId", s.packetId);
    json.key("calls");
    json.beginObject();
    writeFields(json, {Field::numberField("init", s.initResult), Field::numberField("update", s.updateResult),
                       Field::numberField("getDataBufLen", s.length)});
    json.memberOrNull("fillDataBuf", s.filled, s.fillResult);
    json.endObject();
}

// What the buffer holds, the same for a live snapshot and a saved one.
void writeDecoded(JsonWriter& json, const DecodedBuffer& d) {
    json.memberOrNull("layout", !d.layout.empty(), d.layout);
    json.key("header");
    if (d.header.empty()) {
        json.null();
    } else {
        json.beginObject();
        writeFields(json, d.header);
        json.endObject();
    }
    json.key("data");
    if (d.fields.empty()) {
        json.null();
    } else {
        json.beginObject();
        writeFields(json, d.fields);
        if (!d.tableName.empty()) {
            json.key(d.tableName);
            json.beginArray();
            for (const FieldList& row : d.rows) {
                json.beginObject();
                writeFields(json, row);
                json.endObject();
            }
            json.endArray();
        }
        if (!d.listName.empty()) json.textArray(d.listName, d.strings);
        json.endObject();
    }
    json.textArray("problems", d.problems);
}

}  // namespace

void printSnapshot(std::FILE* out, const Snapshot& s, const SnapshotText& how) {
    if (s.fromDump()) {
        std::fprintf(out, "%s  %s  packet %s\n", s.dumpPath.c_str(), s.name.empty() ? "unknown layout" : s.name.c_str(),
                     hex32(s.packetId).c_str());
        std::fprintf(out, "   %u bytes saved\n", s.length);
    } else {
        std::fprintf(out, "%u  %s  packet %s\n", s.index, printableText(s.name).c_str(), hex32(s.packetId).c_str());
        std::fprintf(out, "   Init %u, Update %u, GetDataBufLen %u, FillDataBuf %u\n", s.initResult, s.updateResult,
                     s.length, s.fillResult);
    }
    const DecodedBuffer& d = s.decoded;
    if (s.filled && s.buffer.empty()) std::fprintf(out, "   no data\n");
    TextTable fields;
    for (const Field& f : d.fields) fields.addRow({f.name, fieldText(f)});
    fields.print(out, "   ");
    if (!d.rows.empty()) {
        TextTable rows;
        std::vector<std::string> names;
        // The column names come from the first row alone, so the rows must hold the same fields in
        // the same order for the cells to stand under the right names.
        for (const Field& f : d.rows.front()) names.push_back(f.name);
        rows.addRow(names);
        for (const FieldList& row : d.rows) {
            std::vector<std::string> cells;
            for (const Field& f : row) cells.push_back(fieldText(f));
            rows.addRow(cells);
        }
        rows.print(out, "   ");
    }
    // A process's environment runs to dozens of variables: a few show what it holds.
    size_t shown = how.all ? d.strings.size() : std::min(d.strings.size(), kShownStrings);
    for (size_t i = 0; i < shown; ++i) std::fprintf(out, "   %s\n", printableText(d.strings[i]).c_str());
    // With ten strings and all unset, four are printed and this line counts the other 6.
    if (shown < d.strings.size()) {
        std::fprintf(out, "   ... %u more (--all shows every one)\n", static_cast<unsigned>(d.strings.size() - shown));
    }
    for (const std::string& problem : d.problems) std::fprintf(out, "   problem: %s\n", problem.c_str());
    if (how.raw) printHexDump(out, "   ", s.buffer);
    std::fprintf(out, "\n");
}

void writeSnapshot(JsonWriter& json, const Snapshot& s, bool raw) {
    json.beginObject();
    if (s.fromDump()) {
        json.member("dump", s.dumpPath);
        json.key("index");
        json.null();
        json.key("name");
        json.null();
        json.member("packetId", s.packetId);
        json.key("calls");
        json.null();
    } else {
        writeLiveHead(json, s);
    }
    writeDecoded(json, s.decoded);
    if (raw) {
        json.member("raw", hexString(s.buffer));
    }
    json.endObject();
}

}  // namespace gadr::tool
