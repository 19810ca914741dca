#include "tools/gadr/output/BagDump.h"

#include "tools/gadr/output/Format.h"

namespace gadr::tool {

namespace {

using namespace bagformat;
using baginspect::BagView;
using baginspect::BlockView;
using baginspect::ChainEnd;
using baginspect::EntryState;

// The last state leaves the switch for the return below it, which also serves a value outside the
// enumeration.
const char* stateName(EntryState state) {
    switch (state) {
        case EntryState::Record:
            return "record";
        case EntryState::FreeExtent:
            return "free-extent";
        case EntryState::EmptySlot:
            return "empty-slot";
        case EntryState::KeyWithoutExtent:
            break;
    }
    return "key-without-extent";
}

}  // namespace

// Here past-end-of-file is the name that a value outside the enumeration would get too.
const char* chainEndName(ChainEnd end) {
    switch (end) {
        case ChainEnd::Terminated:
            return "terminated";
        case ChainEnd::Loops:
            return "loops";
        case ChainEnd::Overlaps:
            return "overlaps";
        case ChainEnd::PastEndOfFile:
            break;
    }
    return "past-end-of-file";
}

void printBagText(std::FILE* out, const char* path, const BagView& view) {
    std::fprintf(out, "file           %s (%llu bytes)\n", path, static_cast<unsigned long long>(view.fileSize));
    std::fprintf(out, "magic          0x%08X\n", view.header.magic);
    std::fprintf(out, "signature      0x%08X\n", view.header.signature);
    std::fprintf(out, "entries        %u per block (%u-byte blocks)\n", view.header.entriesPerBlock, view.blockSize);
    std::fprintf(out, "first block    %u\n", view.header.firstBlockOffset);
    for (size_t l = 0; l < view.chain.size(); ++l) {
        const BlockView& b = view.chain[l];
        std::fprintf(out, "\nblock %u at %u, next %u\n", static_cast<unsigned>(l), b.offset, b.next);
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            EntryState state = baginspect::stateOf(e);
            std::string line = format("  %4u  %-18s", static_cast<unsigned>(m), stateName(state));
            if (state == EntryState::Record || state == EntryState::KeyWithoutExtent)
                line += format("  key 0x%08X", e.key);
            if (state != EntryState::EmptySlot) line += format("  offset %u  size %u", e.dataOffset, e.size);
            while (line.back() == ' ') line.pop_back();
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    if (view.chainEnd != ChainEnd::Terminated) {
        std::fprintf(out, "\nchain %s at block %u\n", chainEndName(view.chainEnd), view.stopOffset);
    }
    std::vector<IndexEntry> records = baginspect::recordsByKey(view);
    std::fprintf(out, "\nrecords        %u\n", static_cast<unsigned>(records.size()));
    for (const IndexEntry& r : records)
        std::fprintf(out, "  key 0x%08X  %u bytes at %u\n", r.key, r.size, r.dataOffset);
}

namespace {

void writeEntry(JsonWriter& json, const IndexEntry& e) {
    json.beginObject();
    json.member("state", stateName(baginspect::stateOf(e)));
    json.member("key", e.key);
    json.member("dataOffset", e.dataOffset);
    json.member("size", e.size);
    json.endObject();
}

void writeBlock(JsonWriter& json, const BlockView& b) {
    json.beginObject();
    json.member("offset", b.offset);
    json.member("next", b.next);
    json.key("entries");
    json.beginArray();
    for (const IndexEntry& e : b.entries) writeEntry(json, e);
    json.endArray();
    json.endObject();
}

void writeRecord(JsonWriter& json, const IndexEntry& r) {
    json.beginObject();
    json.member("key", r.key);
    json.member("dataOffset", r.dataOffset);
    json.member("size", r.size);
    json.endObject();
}

}  // namespace

void writeBagDump(JsonWriter& json, const char* path, const BagView& view) {
    json.beginObject();
    json.member("file", path);
    json.member("fileSize", view.fileSize);
    json.key("header");
    json.beginObject();
    json.member("magic", view.header.magic);
    json.member("signature", view.header.signature);
    json.member("entriesPerBlock", view.header.entriesPerBlock);
    json.member("firstBlockOffset", view.header.firstBlockOffset);
    json.endObject();
    json.member("blockSize", view.blockSize);
    json.key("blocks");
    json.beginArray();
    for (const BlockView& b : view.chain) writeBlock(json, b);
    json.endArray();
    json.member("chainEnd", chainEndName(view.chainEnd));
    if (view.chainEnd != ChainEnd::Terminated) json.member("chainStop", view.stopOffset);
    json.key("records");
    json.beginArray();
    for (const IndexEntry& r : baginspect::recordsByKey(view)) writeRecord(json, r);
    json.endArray();
    json.endObject();
}

// The whole document is built in memory before anything is written, so a large bag costs memory
// for all its JSON text.
void printBagJson(std::FILE* out, const char* path, const BagView& view) {
    JsonWriter json;
    writeBagDump(json, path, view);
    std::fputs(json.text().c_str(), out);
}

}  // namespace gadr::tool
