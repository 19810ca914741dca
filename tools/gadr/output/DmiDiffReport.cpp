#include "tools/gadr/output/DmiDiffReport.h"

#include "dmi/DmiFormat.h"
#include "tools/gadr/decoders/DmiNames.h"
#include "tools/gadr/output/DmiViewReport.h"
#include "tools/gadr/output/Format.h"

namespace gadr::tool {

namespace {

// Changed falls out of the switch to the last return, which also covers a value outside the
// enumeration.
const char* kindName(DiffKind kind) {
    switch (kind) {
        case DiffKind::Added:
            return "added";
        case DiffKind::Removed:
            return "removed";
        case DiffKind::Changed:
            break;
    }
    return "changed";
}

// A row is named by the instance in its key, a row index only by its group. The key is added in
// both cases so that the record can be found in a bag dump.
std::string recordName(const RecordDiff& d) {
    std::string where = "group " + std::to_string(dmiformat::groupOfBagKey(d.key)) +
                        (d.isIndex ? " row index" : " row " + std::to_string(dmiformat::instanceOfBagKey(d.key)));
    return where + " (key " + hex32(d.key) + ")";
}

std::string attributeText(const DmiAttributeView& a) { return dataTypeName(a.dataType) + " " + valueText(a); }

// The entry's own row key is left out, because printDiff already puts it in the label.
std::string entryText(const DmiIndexEntryView& e) {
    return "instance " + std::to_string(e.instance) + ", next " + rowKeyText(e.nextRowKey) + ", prev " +
           rowKeyText(e.prevRowKey);
}

// "  LABEL added: AFTER", "  LABEL removed: BEFORE" or "  LABEL: BEFORE -> AFTER".
void printChange(std::FILE* out, DiffKind kind, const std::string& label, const std::string& before,
                 const std::string& after) {
    switch (kind) {
        case DiffKind::Added:
            std::fprintf(out, "  %s added: %s\n", label.c_str(), after.c_str());
            return;
        case DiffKind::Removed:
            std::fprintf(out, "  %s removed: %s\n", label.c_str(), before.c_str());
            return;
        case DiffKind::Changed:
            break;
    }
    std::fprintf(out, "  %s: %s -> %s\n", label.c_str(), before.c_str(), after.c_str());
}

void writeEntry(JsonWriter& json, const DmiIndexEntryView& e) {
    json.beginObject();
    const struct {
        const char* name;
        uint16_t value;
    } members[] = {
        {"rowKey", e.rowKey}, {"instance", e.instance}, {"nextRowKey", e.nextRowKey}, {"prevRowKey", e.prevRowKey}};
    for (const auto& m : members) {
        json.member(m.name, m.value);
    }
    json.endObject();
}

// "before" and "after" of an item: null on the side that lacks it.
template <typename Item, typename Write>
void beforeAfter(JsonWriter& json, DiffKind kind, const Item& before, const Item& after, Write write) {
    json.key("before");
    if (kind == DiffKind::Added) {
        json.null();
    } else {
        write(before);
    }
    json.key("after");
    if (kind == DiffKind::Removed) {
        json.null();
    } else {
        write(after);
    }
}

// What changed, and which record: its key, group, kind and instance.
void writeRecordHead(JsonWriter& json, const RecordDiff& d) {
    json.member("change", kindName(d.kind));
    json.member("key", d.key);
    json.member("groupId", dmiformat::groupOfBagKey(d.key));
    json.member("record", d.isIndex ? "row index" : "row");
    json.memberOrNull("instance", !d.isIndex, dmiformat::instanceOfBagKey(d.key));
}

void writeAttributeChanges(JsonWriter& json, const RecordDiff& d) {
    uint16_t group = dmiformat::groupOfBagKey(d.key);
    json.key("attributes");
    json.beginArray();
    for (const AttributeDiff& a : d.attributes) {
        json.beginObject();
        json.member("change", kindName(a.kind));
        json.member("id", a.id);
        beforeAfter(json, a.kind, a.before, a.after,
                    [&json, group](const DmiAttributeView& v) { writeDmiAttribute(json, group, v); });
        json.endObject();
    }
    json.endArray();
}

void writeEntryChanges(JsonWriter& json, const RecordDiff& d) {
    json.key("entries");
    json.beginArray();
    for (const IndexEntryDiff& e : d.entries) {
        json.beginObject();
        json.member("change", kindName(e.kind));
        json.member("rowKey", e.rowKey);
        beforeAfter(json, e.kind, e.before, e.after, [&json](const DmiIndexEntryView& v) { writeEntry(json, v); });
        json.endObject();
    }
    json.endArray();
}

}  // namespace

void printDiff(std::FILE* out, const RecordDiff& d) {
    // The kind is padded to 8 characters, so record names line up: removed and changed have 7
    // letters, added has 5.
    std::fprintf(out, "%-8s %s\n", kindName(d.kind), recordName(d).c_str());
    if (d.expiryChanged) {
        std::fprintf(out, "  expires %s -> %s\n", stampText(d.expiryBefore).c_str(), stampText(d.expiryAfter).c_str());
    }
    for (const AttributeDiff& a : d.attributes) {
        const char* name = dmiAttributeName(dmiformat::groupOfBagKey(d.key), a.id);
        // An attribute without a known name in this group keeps just its number, as in "attribute
        // 7".
        std::string label = "attribute " + std::to_string(a.id) + (name != nullptr ? std::string(" ") + name : "");
        // Both texts are built before printChange picks by kind, so attributeText also runs on the
        // side that an added or removed attribute lacks. It must therefore cope with a view that
        // was not filled from a record.
        printChange(out, a.kind, label, attributeText(a.before), attributeText(a.after));
    }
    for (const IndexEntryDiff& e : d.entries) {
        printChange(out, e.kind, "entry for row key " + std::to_string(e.rowKey), entryText(e.before),
                    entryText(e.after));
    }
    // This line tells apart a record whose bytes differ from one with a change listed above.
    if (d.otherBytesDiffer) std::fprintf(out, "  the same values, in another order or form\n");
}

void writeDiff(JsonWriter& json, const RecordDiff& d) {
    json.beginObject();
    writeRecordHead(json, d);
    json.key("expiry");
    if (d.expiryChanged) {
        json.beginObject();
        beforeAfter(json, DiffKind::Changed, d.expiryBefore, d.expiryAfter,
                    [&json](const DmiStamp& s) { writeDmiStamp(json, s); });
        json.endObject();
    } else {
        json.null();
    }
    writeAttributeChanges(json, d);
    writeEntryChanges(json, d);
    json.member("otherBytesDiffer", d.otherBytesDiffer);
    json.endObject();
}

}  // namespace gadr::tool
