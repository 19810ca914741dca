#include "tools/gadr/output/RecoveryReport.h"

#include "tools/gadr/output/BagDump.h"

namespace gadr::tool {

namespace {

using bagformat::IndexEntry;
using baginspect::DropCause;
using baginspect::DroppedRecord;

const char* causeName(DropCause cause) {
    switch (cause) {
        case DropCause::LaterRecordOfKey:
            return "later-record-of-key";
        case DropCause::NoExtent:
            return "no-extent";
        case DropCause::PastEndOfFile:
            return "past-end-of-file";
        case DropCause::Overlaps:
            return "overlaps";
        case DropCause::Malformed:
            break;
    }
    return "malformed";
}

void member(JsonWriter& json, const char* name, uint64_t value) {
    json.key(name);
    json.value(value);
}

void writeExtent(JsonWriter& json, const IndexEntry& e) {
    member(json, "key", e.key);
    member(json, "dataOffset", e.dataOffset);
    member(json, "size", e.size);
}

void writeDropped(JsonWriter& json, const DroppedRecord& d) {
    json.beginObject();
    writeExtent(json, d.entry);
    member(json, "blockOffset", d.blockOffset);
    member(json, "slot", d.slot);
    json.key("cause");
    json.value(causeName(d.cause));
    json.key("reason");
    json.value(d.reason);
    json.endObject();
}

}  // namespace

void printRecovery(std::FILE* out, const RecoveryReport& report) {
    const baginspect::Recovery& r = report.recovery;
    std::fprintf(out, "%s: kept %u records of %s, dropped ", report.newFile.c_str(),
                 static_cast<unsigned>(r.kept.size()), report.file.c_str());
    if (r.dropped.empty()) {
        std::fprintf(out, "none\n");
    } else {
        std::fprintf(out, "%u:\n", static_cast<unsigned>(r.dropped.size()));
    }
    for (const DroppedRecord& d : r.dropped) {
        std::fprintf(out, "  %s %s\n", baginspect::entryName(d.entry).c_str(), d.reason.c_str());
    }
    std::string chain = baginspect::chainNote(r.view);
    if (!chain.empty()) std::fprintf(out, "%s: %s\n", report.file.c_str(), chain.c_str());
}

void writeRecovery(JsonWriter& json, const RecoveryReport& report) {
    const baginspect::Recovery& r = report.recovery;
    json.beginObject();
    json.key("file");
    json.value(report.file);
    json.key("newFile");
    json.value(report.newFile);
    member(json, "magic", r.view.header.magic);
    json.key("dmi");
    json.value(report.dmi);
    member(json, "entriesPerBlock", r.view.header.entriesPerBlock);
    member(json, "indexBlocks", r.view.chain.size());
    json.key("chainEnd");
    json.value(chainEndName(r.view.chainEnd));
    if (r.view.chainEnd != baginspect::ChainEnd::Terminated) member(json, "chainStop", r.view.stopOffset);
    json.key("kept");
    json.beginArray();
    for (const IndexEntry& e : r.kept) {
        json.beginObject();
        writeExtent(json, e);
        json.endObject();
    }
    json.endArray();
    json.key("dropped");
    json.beginArray();
    for (const DroppedRecord& d : r.dropped) writeDropped(json, d);
    json.endArray();
    json.endObject();
}

}  // namespace gadr::tool
