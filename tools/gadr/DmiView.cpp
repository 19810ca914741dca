/*
 * Turns the bytes of a bag file into decoded DMI groups and reports them as full text, quiet text
 * or JSON. readDmiBag has the index chain followed, reads the records that lie inside the file and
 * hands them to decodeDmiRecords; the reports work from the filled DmiBagView and don't go back to
 * the file. Damage met on the way is added to the view's problems and reading goes on with what is
 * left. A file that can't be opened or isn't a DMI bag makes readDmiBag return false with a
 * reason, which the caller has to report.
 */
#include "tools/gadr/DmiView.h"

#include <algorithm>
#include <memory>

#include "bagfile/BagFormat.h"
#include "dmi/DmiFormat.h"
#include "os/Os.h"
#include "tools/baginspect/BagInspector.h"
#include "tools/gadr/BagDump.h"
#include "tools/gadr/DmiNames.h"
#include "tools/gadr/Format.h"
#include "tools/gadr/TextTable.h"

namespace gadr::tool {

namespace {

// The DMI store begins at the start of its file.
constexpr uint32_t kStoreBaseOffset = 0;

std::string count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A loop links back to a block already read; any other damage leaves the
// records of the blocks not read unshown.
void noteChainEnd(const baginspect::BagView& bag, DmiBagView& view) {
    // Only an intact chain returns without adding a problem. An added problem makes the view
    // unsound, but readDmiBag still decodes the records of the blocks that were read.
    std::string block = "the block at " + std::to_string(bag.stopOffset);
    const char kUnshown[] = "; records filed in it or after it are not shown";
    switch (bag.chainEnd) {
        case baginspect::ChainEnd::Terminated:
            return;
        case baginspect::ChainEnd::Loops:
            view.problems.push_back("the bag file's index chain loops back to " + block);
            return;
        case baginspect::ChainEnd::PastEndOfFile:
            view.problems.push_back("the bag file's index chain links to " + block +
                                    ", which runs past the end of the file" + kUnshown);
            return;
        case baginspect::ChainEnd::Overlaps:
            view.problems.push_back("the bag file's index chain links to " + block +
                                    ", which overlaps the header or a block before it" + kUnshown);
            return;
    }
}

// The record's bytes, or false after noting why they can't be had.
bool readRecord(File& file, const baginspect::BagView& bag, const bagformat::IndexEntry& entry, DmiRecord& record,
                DmiBagView& view) {
    std::string what = "record " + hex32(entry.key) + " (" + std::to_string(entry.size) + " bytes at " +
                       std::to_string(entry.dataOffset) + ")";
    // The sum is taken in 64 bits so that a damaged entry can't wrap past the check: offset
    // 4294967040 plus size 512 makes 4294967552, where 32-bit arithmetic would give 256. A record
    // that ends exactly at the end of the file passes.
    if (uint64_t(entry.dataOffset) + entry.size > bag.fileSize) {
        view.problems.push_back(what + " runs past the end of the file; not shown");
        return false;
    }
    record.key = entry.key;
    // The range check above caps this allocation at the file's size, whatever size a damaged index
    // entry claims.
    record.bytes.assign(entry.size, 0);
    uint32_t got = 0;
    // A record of size 0 is kept with no bytes and no read. A short read counts as a failure,
    // since the rest of the buffer would still hold the zeros from assign and could be decoded as
    // data.
    if (entry.size > 0 &&
        (!file.read(entry.dataOffset, record.bytes.data(), entry.size, got).ok() || got != entry.size)) {
        view.problems.push_back(what + " can't be read; not shown");
        return false;
    }
    return true;
}

void printProblems(std::FILE* out, const char* indent, const std::string& prefix,
                   const std::vector<std::string>& problems) {
    for (const std::string& p : problems) std::fprintf(out, "%sproblem: %s%s\n", indent, prefix.c_str(), p.c_str());
}

void printRow(std::FILE* out, const DmiRowView& row) {
    std::string line =
        "  row " + std::to_string(row.instance) + "  key " + hex32(row.key) + "  " + count(row.length, "byte", "bytes");
    if (row.hasHead) {
        line += "  expires " + stampText(row.expiry) + "  " + count(row.attributeCount, "attribute", "attributes");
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
    // Attribute problems follow the finished table, each with its attribute's id, so that they
    // don't break up the columns.
    for (const DmiAttributeView& a : row.attributes) {
        printProblems(out, "    ", "attribute " + std::to_string(a.id) + ": ", a.problems);
    }
}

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
    std::string line = "  row index  key " + hex32(index.key) + "  " + count(index.length, "byte", "bytes");
    if (index.hasHead) {
        line += "  " + count(index.entryCount, "entry", "entries") + ", first " + rowKeyText(index.firstRowKey) +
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

void member(JsonWriter& json, const char* name, uint64_t value) {
    json.key(name);
    json.value(value);
}

std::string lowerHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Reading each char as unsigned keeps both table indexes within 0 to 15; a signed char with
    // its high bit set would shift to a negative index. The byte 0xA7 gives 10 and 7, so "a7".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

// Writes "value" and, for integers and dates, a second member after it, so the caller must have an
// object open.
void writeValue(JsonWriter& json, const DmiAttributeView& a) {
    json.key("value");
    switch (a.kind) {
        case DmiAttributeView::Kind::None:
            json.null();
            return;
        case DmiAttributeView::Kind::Integer:
            // The integer is written as signed, with its bits beside it in hex: 0xFFFFFFFF gives
            // value -1 and hex "0xFFFFFFFF".
            json.value(static_cast<int64_t>(static_cast<int32_t>(a.integer)));
            json.key("hex");
            json.value(hex32(a.integer));
            return;
        case DmiAttributeView::Kind::Integer64:
            json.value(static_cast<int64_t>(a.integer64));
            json.key("hex");
            json.value(hex64(a.integer64));
            return;
        case DmiAttributeView::Kind::Text:
            json.value(a.text);
            return;
        case DmiAttributeView::Kind::Date: {
            json.value(a.text);
            std::string date = dateText(a.text);
            json.key("date");
            // The stored text is kept under "value" even when dateText makes no date of it; "date"
            // is then null.
            if (date.empty()) {
                json.null();
            } else {
                json.value(date);
            }
            return;
        }
        case DmiAttributeView::Kind::Bytes:
            break;
    }
    json.value(lowerHex(a.text));
}

// A member of the record's head: null when the record is too short to hold it.
void headMember(JsonWriter& json, const char* name, bool hasHead, uint64_t value) {
    json.key(name);
    if (hasHead) {
        json.value(value);
    } else {
        json.null();
    }
}

// The same members are written whether or not the row has a head, with null for what the head
// would hold, so a reader of the JSON can count on the keys.
void writeRow(JsonWriter& json, const DmiRowView& row) {
    json.beginObject();
    member(json, "key", row.key);
    member(json, "instance", row.instance);
    member(json, "length", row.length);
    headMember(json, "storedKey", row.hasHead, row.storedKey);
    json.key("expiry");
    // A stamp is written as an object and not as a number, so headMember can't be used and the
    // null is handled here.
    if (row.hasHead) {
        writeDmiStamp(json, row.expiry);
    } else {
        json.null();
    }
    headMember(json, "attributeCount", row.hasHead, row.attributeCount);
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
        member(json, "rowKey", e.rowKey);
        member(json, "instance", e.instance);
        member(json, "nextRowKey", e.nextRowKey);
        member(json, "prevRowKey", e.prevRowKey);
        json.endObject();
    }
    json.endArray();
}

void writeIndex(JsonWriter& json, const DmiIndexView& index) {
    json.beginObject();
    member(json, "key", index.key);
    member(json, "length", index.length);
    headMember(json, "entryCount", index.hasHead, index.entryCount);
    headMember(json, "firstRowKey", index.hasHead, index.firstRowKey);
    headMember(json, "lastRowKey", index.hasHead, index.lastRowKey);
    writeEntries(json, "entries", index.entries);
    writeEntries(json, "chain", index.chain);
    json.key("chainEnd");
    // Unlike the text report, this gives the chain's end even for an index without a head.
    json.value(index.chainEnd == DmiIndexView::ChainEnd::Terminated ? "end"
               : index.chainEnd == DmiIndexView::ChainEnd::Loops    ? "loop"
                                                                    : "broken link");
    json.textArray("problems", index.problems);
    json.endObject();
}

void writeGroup(JsonWriter& json, const DmiGroupView& group) {
    json.beginObject();
    member(json, "groupId", group.groupId);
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

bool readDmiBag(const std::string& path, DmiBagView& view, std::string& reason) {
    // The view is replaced before anything else, so a reused one keeps nothing from an earlier
    // file, and problems a caller wants to add must be added after this call.
    view = DmiBagView();
    view.path = path;
    OsStatus status;
    std::unique_ptr<File> file = os().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status);
    if (!file) {
        // When the open fails, present tells the two cases apart: false if the file wasn't found,
        // true if it is there but couldn't be opened.
        view.present = !status.notFound();
        reason = "cannot open " + path + ": " + (view.present ? "in use or not readable" : "no such file");
        return false;
    }
    view.present = true;
    // A failed size query doesn't end the read: it leaves sized false, and the reports then show
    // no size.
    view.sized = file->size(view.size).ok();
    baginspect::BagView bag;
    std::string why;
    if (!baginspect::readBag(*file, kStoreBaseOffset, bag, why)) {
        reason = path + " is not a bag file: " + why;
        return false;
    }
    // readBag doesn't settle which store the bag belongs to, so the magic is compared before
    // another store's records could be decoded as DMI ones.
    if (bag.header.magic != bagformat::kDmiMagic) {
        reason =
            path + " is not a DMI bag file: magic " + hex32(bag.header.magic) + ", not " + hex32(bagformat::kDmiMagic);
        return false;
    }
    noteChainEnd(bag, view);
    std::vector<DmiRecord> records;
    for (const bagformat::IndexEntry& entry : baginspect::recordsByKey(bag)) {
        DmiRecord record;
        // A record that can't be read is dropped after readRecord has noted the problem; the
        // others are still decoded.
        if (readRecord(*file, bag, entry, record, view)) records.push_back(std::move(record));
    }
    // Decoding has to come before the move on the next line, which takes the records out of this
    // vector.
    view.groups = decodeDmiRecords(records);
    view.records = std::move(records);
    return true;
}

bool bagFileWritable(const std::string& path, std::string& reason) {
    OsStatus status;
    // The unnamed file handle is released as soon as the condition has been evaluated. That
    // matters, since it was opened without sharing and readDmiBag opens the same path again below.
    if (!os().openExisting(path.c_str(), FileAccess::ReadWrite, FileShare::None, status)) {
        reason = path + (status.notFound() ? ": no such file" : " can't be opened for writing");
        return false;
    }
    DmiBagView view;
    // The decoded view is thrown away. A DMI bag with damaged records or a broken chain still
    // passes, because those are problems in the view and not a false return.
    return readDmiBag(path, view, reason);
}

void printDmiBag(std::FILE* out, const DmiBagView& view) {
    std::string line = view.path;
    if (!view.present) {
        line += "  not present";
    } else if (view.sized) {
        // A file that is present but has no known size gets its path alone, without the group
        // count.
        line += "  " + count(view.size, "byte", "bytes") + ", " + count(view.groups.size(), "DMI group", "DMI groups");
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

// An empty list keeps every group. Otherwise the view's order stands, and unknown or repeated ids
// change nothing: groups 1, 2 and 5 with ids 5, 5 and 9 leave just group 5. Afterwards sound()
// judges only the groups kept, plus the problems of the file as a whole.
void keepGroups(DmiBagView& view, const std::vector<uint16_t>& groupIds) {
    if (groupIds.empty()) return;
    std::vector<DmiGroupView> kept;
    for (DmiGroupView& group : view.groups) {
        if (std::find(groupIds.begin(), groupIds.end(), group.groupId) != groupIds.end())
            kept.push_back(std::move(group));
    }
    view.groups = std::move(kept);
}

std::string attributeLabel(uint16_t groupId, uint32_t attributeId) {
    const char* name = dmiAttributeName(groupId, attributeId);
    return name != nullptr ? name : "attribute " + std::to_string(attributeId);
}

// The short report: rows with their attributes and the problems found, without sizes, keys or
// expiry. An index shows only through its problems, so a sound view without rows prints nothing at
// all.
void printDmiBagQuiet(std::FILE* out, const DmiBagView& view) {
    printProblems(out, "", "", view.problems);
    bool first = true;
    for (const DmiGroupView& group : view.groups) {
        printProblems(out, "", "group " + std::to_string(group.groupId) + ": ", group.problems);
        for (const DmiRowView& row : group.rows) {
            std::fprintf(out, "%sgroup %u, row %u\n", first ? "" : "\n", group.groupId, row.instance);
            first = false;
            printProblems(out, "    ", "", row.problems);
            for (const DmiAttributeView& a : row.attributes) {
                std::fprintf(out, "    %s: %s\n", attributeLabel(group.groupId, a.id).c_str(),
                             valueText(a, false).c_str());
                printProblems(out, "    ", attributeLabel(group.groupId, a.id) + ": ", a.problems);
            }
        }
        if (group.hasIndex) {
            printProblems(out, "", "group " + std::to_string(group.groupId) + " row index: ", group.index.problems);
        }
    }
}

void writeDmiBag(JsonWriter& json, const DmiBagView& view) {
    json.beginObject();
    json.key("path");
    json.value(view.path);
    json.key("size");
    if (view.sized) {
        json.value(static_cast<uint64_t>(view.size));
    } else {
        json.null();
    }
    json.textArray("problems", view.problems);
    json.key("groups");
    json.beginArray();
    for (const DmiGroupView& group : view.groups) writeGroup(json, group);
    json.endArray();
    json.endObject();
}

void writeDmiStamp(JsonWriter& json, const DmiStamp& s) {
    json.beginObject();
    member(json, "stamp", s.raw);
    json.key("state");
    json.value(s.kind == DmiStamp::Kind::Never        ? "never"
               : s.kind == DmiStamp::Kind::NotStamped ? "not stamped"
                                                      : "stamped");
    json.key("clock");
    // The raw stamp and its state are written in every case; the clock has fields only for a stamp
    // of kind At and is null for the other kinds.
    if (s.kind == DmiStamp::Kind::At) {
        json.beginObject();
        member(json, "year", s.year);
        member(json, "dayOfYear", s.dayOfYear);
        member(json, "hour", s.hour);
        member(json, "minute", s.minute);
        member(json, "second", s.second);
        json.endObject();
    } else {
        json.null();
    }
    json.endObject();
}

void writeDmiAttribute(JsonWriter& json, uint16_t groupId, const DmiAttributeView& a) {
    json.beginObject();
    member(json, "offset", a.offset);
    member(json, "id", a.id);
    json.key("name");
    const char* name = dmiAttributeName(groupId, a.id);
    if (name != nullptr) {
        json.value(name);
    } else {
        json.null();
    }
    member(json, "size", a.size);
    member(json, "dataType", a.dataType);
    json.key("type");
    json.value(dataTypeName(a.dataType));
    writeValue(json, a);
    json.textArray("problems", a.problems);
    json.endObject();
}

}  // namespace gadr::tool
