// "gadr bag diff A B [--json]": what differs between two DMI bag files, read
// as they stand and never changed.
#include <cstdio>
#include <string>
#include <vector>

#include "dmi/DmiFormat.h"
#include "tools/gadr/CommandLine.h"
#include "tools/gadr/Commands.h"
#include "tools/gadr/DmiDecoders.h"
#include "tools/gadr/DmiDiff.h"
#include "tools/gadr/DmiNames.h"
#include "tools/gadr/DmiView.h"
#include "tools/gadr/Format.h"
#include "tools/gadr/JsonWriter.h"

namespace gadr::tool {

namespace {

// Compares two DMI bag files, taking the first as the state before and the second as the state
// after. runBagDiff reads each into a DmiBagView, has diffDmiRecords build a list of RecordDiff,
// and passes each one to printDiff for text or to writeDiff for JSON. Problems found in the files
// are gathered separately and reported beside the differences; they don't stop the comparison. The
// exit status is success when both lists are empty.
constexpr OptionSpec kJsonOption = {"--json", false};

const char kHelp[] =
    "usage: gadr bag diff A B [--json]\n\n"
    "Compares the DMI bag files A and B record by record, by key: the rows and\n"
    "row indexes that B adds or lacks, and for each record in both that holds\n"
    "other bytes, what changed: a row's expiry stamp and attributes one by one\n"
    "(added, removed, or another type or value), a row index's entries by row\n"
    "key. Where the records lie in the files does not count. Both files are\n"
    "opened for reading, shared with other readers only, and never changed.\n\n"
    "Exit status 0 when they hold the same records, 1 when they differ (or when\n"
    "either file is damaged: its problems are reported), 2 when either can't be\n"
    "read or is not a DMI bag file.\n\n"
    "  --json         one JSON document (docs/gadr-json.md)\n";

// Names a record's change in the text, and the changes of records, attributes and index entries in
// the JSON, so new wording here reaches readers of both.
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

// A row index belongs to its group as a whole, so its name carries no instance. A row of group 4
// with instance 2 starts "group 4 row 2", that group's index "group 4 row index"; the raw key
// follows in both cases.
std::string recordName(const RecordDiff& d) {
    std::string where = "group " + std::to_string(dmiformat::groupOfBagKey(d.key)) +
                        (d.isIndex ? " row index" : " row " + std::to_string(dmiformat::instanceOfBagKey(d.key)));
    return where + " (key " + hex32(d.key) + ")";
}

// The type stands before the value so that a change of type shows even where both values read the
// same.
std::string attributeText(const DmiAttributeView& a) { return dataTypeName(a.dataType) + " " + valueText(a); }

// Leaves out the entry's own row key, which printDiff already puts in the label.
std::string entryText(const DmiIndexEntryView& e) {
    return "instance " + std::to_string(e.instance) + ", next " + rowKeyText(e.nextRowKey) + ", prev " +
           rowKeyText(e.prevRowKey);
}

// "  LABEL added: AFTER", "  LABEL removed: BEFORE" or "  LABEL: BEFORE -> AFTER".
void printChange(DiffKind kind, const std::string& label, const std::string& before, const std::string& after) {
    // The caller has formatted both sides by now, whatever the kind; the text of a side that
    // doesn't exist is dropped here.
    switch (kind) {
        case DiffKind::Added:
            std::printf("  %s added: %s\n", label.c_str(), after.c_str());
            return;
        case DiffKind::Removed:
            std::printf("  %s removed: %s\n", label.c_str(), before.c_str());
            return;
        case DiffKind::Changed:
            break;
    }
    std::printf("  %s: %s -> %s\n", label.c_str(), before.c_str(), after.c_str());
}

void printDiff(const RecordDiff& d) {
    // "removed" and "changed" have seven letters, so a width of 8 makes the record names start in
    // one column for each kind.
    std::printf("%-8s %s\n", kindName(d.kind), recordName(d).c_str());
    if (d.expiryChanged) {
        std::printf("  expires %s -> %s\n", stampText(d.expiryBefore).c_str(), stampText(d.expiryAfter).c_str());
    }
    for (const AttributeDiff& a : d.attributes) {
        const char* name = dmiAttributeName(dmiformat::groupOfBagKey(d.key), a.id);
        // The name may be null, and building a std::string from a null pointer is undefined, hence
        // the test. With id 7 and no name the label is just "attribute 7".
        std::string label = "attribute " + std::to_string(a.id) + (name != nullptr ? std::string(" ") + name : "");
        printChange(a.kind, label, attributeText(a.before), attributeText(a.after));
    }
    for (const IndexEntryDiff& e : d.entries) {
        printChange(e.kind, "entry for row key " + std::to_string(e.rowKey), entryText(e.before), entryText(e.after));
    }
    // Without this line, a record whose values all match would get a heading with no reason under
    // it.
    if (d.otherBytesDiffer) std::printf("  the same values, in another order or form\n");
}

void writeEntry(JsonWriter& json, const DmiIndexEntryView& e) {
    json.beginObject();
    // The order of this table is the order of the members in the JSON. Braces refuse a narrowing
    // conversion, so a field made wider than 16 bits would fail to compile here instead of losing
    // its high bits.
    const struct {
        const char* name;
        uint16_t value;
    } members[] = {
        {"rowKey", e.rowKey}, {"instance", e.instance}, {"nextRowKey", e.nextRowKey}, {"prevRowKey", e.prevRowKey}};
    for (const auto& m : members) {
        json.key(m.name);
        json.value(static_cast<uint64_t>(m.value));
    }
    json.endObject();
}

// "before" and "after" of an item: null on the side that lacks it.
template <typename Item, typename Write>
void beforeAfter(JsonWriter& json, DiffKind kind, const Item& before, const Item& after, Write write) {
    // Expects an open object and writes both keys for each kind. Unlike the text output, which
    // formats both sides first, write is called just for a side that exists.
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

void writeDiff(JsonWriter& json, const RecordDiff& d) {
    uint16_t group = dmiformat::groupOfBagKey(d.key);
    json.beginObject();
    json.key("change");
    json.value(kindName(d.kind));
    json.key("key");
    json.value(static_cast<uint64_t>(d.key));
    json.key("groupId");
    json.value(static_cast<uint64_t>(group));
    json.key("record");
    json.value(d.isIndex ? "row index" : "row");
    json.key("instance");
    // The key is kept with a null, so a reader finds "instance" in row and row index records
    // alike.
    if (d.isIndex) {
        json.null();
    } else {
        json.value(static_cast<uint64_t>(dmiformat::instanceOfBagKey(d.key)));
    }
    json.key("expiry");
    // An expiry has no added or removed form. Passing Changed makes beforeAfter write both stamps,
    // and a null in place of the object means the stamp did not change.
    if (d.expiryChanged) {
        json.beginObject();
        beforeAfter(json, DiffKind::Changed, d.expiryBefore, d.expiryAfter,
                    [&json](const DmiStamp& s) { writeDmiStamp(json, s); });
        json.endObject();
    } else {
        json.null();
    }
    // This array and "entries" below are written even when empty, so each item of "changes" has
    // the same members.
    json.key("attributes");
    json.beginArray();
    for (const AttributeDiff& a : d.attributes) {
        json.beginObject();
        json.key("change");
        json.value(kindName(a.kind));
        json.key("id");
        json.value(static_cast<uint64_t>(a.id));
        beforeAfter(json, a.kind, a.before, a.after,
                    [&json, group](const DmiAttributeView& v) { writeDmiAttribute(json, group, v); });
        json.endObject();
    }
    json.endArray();
    json.key("entries");
    json.beginArray();
    for (const IndexEntryDiff& e : d.entries) {
        json.beginObject();
        json.key("change");
        json.value(kindName(e.kind));
        json.key("rowKey");
        json.value(static_cast<uint64_t>(e.rowKey));
        beforeAfter(json, e.kind, e.before, e.after, [&json](const DmiIndexEntryView& v) { writeEntry(json, v); });
        json.endObject();
    }
    json.endArray();
    json.key("otherBytesDiffer");
    json.value(d.otherBytesDiffer);
    json.endObject();
}

// The problems of the two files as wholes, each named by its file.
std::vector<std::string> fileProblems(const DmiBagView& a, const DmiBagView& b) {
    std::vector<std::string> problems;
    // The list holds pointers because a list of DmiBagView values would copy both views, records
    // included. A's problems come before B's.
    for (const DmiBagView* v : {&a, &b}) {
        for (const std::string& p : v->problems) problems.push_back(v->path + ": " + p);
    }
    return problems;
}

}  // namespace

int runBagDiff(int argc, char** argv) {
    CommandLine line("bag diff", {kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    // Tested before the operand count, so help can be asked for without naming files.
    if (line.helpAsked()) {
        std::fputs(kHelp, stdout);
        return kExitSuccess;
    }
    if (line.operands().size() != 2) return line.usageError("takes two bag files");
    DmiBagView before;
    DmiBagView after;
    std::string reason;
    // The || stops at the first failure: when A can't be read, B is not tried and reason stays the
    // one given for A.
    if (!readDmiBag(line.operands()[0], before, reason) || !readDmiBag(line.operands()[1], after, reason)) {
        return line.failure(reason);
    }
    // The order of the arguments sets the direction: a record found in B alone is Added, and
    // swapping them would turn Added into Removed.
    std::vector<RecordDiff> diffs = diffDmiRecords(before.records, after.records);
    std::vector<std::string> problems = fileProblems(before, after);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("a");
        json.value(before.path);
        json.key("b");
        json.value(after.path);
        json.key("same");
        // Speaks of the records alone. Two files with equal records and one problem between them
        // give "same" true, one text in "problems" and the status for a finding.
        json.value(diffs.empty());
        json.key("changes");
        json.beginArray();
        for (const RecordDiff& d : diffs) writeDiff(json, d);
        json.endArray();
        json.textArray("problems", problems);
        json.endObject();
        std::fputs(json.text().c_str(), stdout);
    } else {
        for (const std::string& p : problems) std::printf("problem: %s\n", p.c_str());
        for (const RecordDiff& d : diffs) printDiff(d);
        if (diffs.empty()) {
            std::printf("same: %u records\n", static_cast<unsigned>(before.records.size()));
        } else {
            // Gives "1 record differs" but "3 records differ".
            std::printf("%u %s\n", static_cast<unsigned>(diffs.size()),
                        diffs.size() == 1 ? "record differs" : "records differ");
        }
    }
    // The same test serves both outputs, so --json never alters the status.
    return diffs.empty() && problems.empty() ? kExitSuccess : kExitFinding;
}

}  // namespace gadr::tool
