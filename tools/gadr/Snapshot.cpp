/*
 * Captures one gatherer's data buffer, from the live module or from a saved dump, and reports it
 * as text or JSON. takeSnapshot runs the module's calls and hands over to fill, while
 * snapshotFromDump starts from bytes already read. Both end in decodeDataBuffer, so the output
 * functions treat the decoded part alike and differ only in the head. Anything found wrong on the
 * way is added to decoded.problems and reported with the data.
 */
#include "tools/gadr/Snapshot.h"

#include <algorithm>

#include "tools/gadr/Format.h"
#include "tools/gadr/HexDump.h"
#include "tools/gadr/TextEscape.h"
#include "tools/gadr/TextTable.h"

namespace gadr::tool {

namespace {

// A length beyond this is taken for a fault, not for a snapshot: the largest
// real buffers, the window list and the environment, stay far below it.
constexpr uint32_t kLargestPlausibleLength = 64u << 20;
// Bytes behind the reported length that GADR_FillDataBuf must leave alone.
constexpr size_t kGuardSize = 64;
// Also fills the data part before the call, so bytes the module leaves unwritten show up as A5 in
// a raw dump.
constexpr uint8_t kGuardByte = 0xA5;

// The text form of a field for the tables. Hex16 keeps the low 16 bits only, so 0x12345 is shown
// as 0x2345.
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

// Numbers lose their display kind here: a Hex field of 0x10 is written as 16. Text goes out
// without printableText, because JsonWriter does its own escaping. The cast is needed, as a
// uint32_t would be ambiguous between the value() overloads.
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
    json.key("index");
    json.value(static_cast<uint64_t>(s.index));
    json.key("name");
    json.value(s.name);
    json.key("packetId");
    json.value(static_cast<uint64_t>(s.packetId));
    json.key("calls");
    json.beginObject();
    writeFields(json, {Field::numberField("init", s.initResult), Field::numberField("update", s.updateResult),
                       Field::numberField("getDataBufLen", s.length)});
    // Null means the call was never made, which a result of 0 could not tell apart.
    json.key("fillDataBuf");
    if (s.filled) {
        json.value(static_cast<uint64_t>(s.fillResult));
    } else {
        json.null();
    }
    json.endObject();
}

// What the buffer holds, the same for a live snapshot and a saved one.
void writeDecoded(JsonWriter& json, const DecodedBuffer& d) {
    // An empty part is written as null rather than left out, so a reader finds the same keys in
    // every snapshot.
    json.key("layout");
    if (d.layout.empty()) {
        json.null();
    } else {
        json.value(d.layout);
    }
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
        // An empty name means the layout has no table. A named table without rows still appears,
        // as an empty array.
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

void fill(const hostside::ModuleApi& api, Snapshot& s) {
    // Checked before the allocation, so a wild length can't ask for gigabytes. The snapshot then
    // stays unfilled, with this problem as its explanation.
    if (s.length > kLargestPlausibleLength) {
        s.decoded.problems.push_back("reported length " + std::to_string(s.length) +
                                     " is implausible; the buffer was not filled");
        return;
    }
    std::vector<uint8_t> memory(s.length + kGuardSize, kGuardByte);
    s.fillResult = api.FillDataBuf(s.index, memory.data(), 0, 0);
    s.filled = true;
    // With a length of 100 the memory has 164 bytes, and bytes 100 to 163 must still be 0xA5. This
    // has to run before the resize below cuts them off.
    bool guardIntact = std::all_of(memory.begin() + s.length, memory.end(), [](uint8_t b) { return b == kGuardByte; });
    memory.resize(s.length);
    s.buffer = std::move(memory);
    s.decoded = decodeDataBuffer(s.packetId, s.buffer);
    // Added only after decoding, since the assignment above replaces the whole of decoded, its
    // problems included.
    if (!guardIntact) {
        s.decoded.problems.push_back("GADR_FillDataBuf wrote beyond the " + std::to_string(s.length) +
                                     " bytes that GADR_GetDataBufLen reported");
    }
}

}  // namespace

// A null name becomes an empty string, as a std::string can't be built from a null pointer.
std::string gathererName(const hostside::ModuleApi& api, uint32_t index) {
    const char* name = api.Name(index);
    return name != nullptr ? name : "";
}

// The results of Init and Update are recorded but don't end the sequence; only an implausible
// length keeps FillDataBuf from being called. The length is asked for after Update and right
// before the fill, which sizes its memory by it.
Snapshot takeSnapshot(const hostside::ModuleApi& api, uint32_t index) {
    Snapshot s;
    s.index = index;
    s.name = gathererName(api, index);
    s.packetId = api.GetUniquePacketID(index);
    s.initResult = api.Init(index);
    s.updateResult = api.Update(index, 0, 0);
    s.length = api.GetDataBufLen(index, 0, 0);
    fill(api, s);
    return s;
}

// filled is set although no call was made, so an empty dump is reported as "no data". The name
// comes from the decoded layout and stays empty when there is none.
Snapshot snapshotFromDump(const std::string& path, const std::vector<uint8_t>& bytes) {
    Snapshot s;
    s.dumpPath = path;
    if (!headerPacketId(bytes, s.packetId)) s.packetId = 0;
    s.length = static_cast<uint32_t>(bytes.size());
    s.filled = true;
    s.buffer = bytes;
    s.decoded = decodeDataBuffer(s.packetId, s.buffer);
    s.name = s.decoded.layout;
    return s;
}

void printSnapshot(std::FILE* out, const Snapshot& s, bool raw) {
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
    // Tells a buffer of length 0 from one that was never filled, for which only the problem line
    // appears.
    if (s.filled && s.buffer.empty()) std::fprintf(out, "   no data\n");
    TextTable fields;
    for (const Field& f : d.fields) fields.addRow({f.name, fieldText(f)});
    fields.print(out, "   ");
    if (!d.rows.empty()) {
        TextTable rows;
        // The first row's field names head the columns, so the rows are expected to hold the same
        // fields in the same order.
        std::vector<std::string> names;
        for (const Field& f : d.rows.front()) names.push_back(f.name);
        rows.addRow(names);
        for (const FieldList& row : d.rows) {
            std::vector<std::string> cells;
            for (const Field& f : row) cells.push_back(fieldText(f));
            rows.addRow(cells);
        }
        rows.print(out, "   ");
    }
    for (const std::string& line : d.strings) std::fprintf(out, "   %s\n", printableText(line).c_str());
    for (const std::string& problem : d.problems) std::fprintf(out, "   problem: %s\n", problem.c_str());
    if (raw) printHexDump(out, "   ", s.buffer);
    std::fprintf(out, "\n");
}

void writeSnapshot(JsonWriter& json, const Snapshot& s, bool raw) {
    json.beginObject();
    if (s.fromDump()) {
        // A dump has no index, gatherer name or call results. They are written as null, so both
        // kinds of snapshot share their keys and only "dump" is extra.
        json.key("dump");
        json.value(s.dumpPath);
        json.key("index");
        json.null();
        json.key("name");
        json.null();
        json.key("packetId");
        json.value(static_cast<uint64_t>(s.packetId));
        json.key("calls");
        json.null();
    } else {
        writeLiveHead(json, s);
    }
    writeDecoded(json, s.decoded);
    if (raw) {
        json.key("raw");
        json.value(hexString(s.buffer));
    }
    json.endObject();
}

}  // namespace gadr::tool
