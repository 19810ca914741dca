#include "tools/baginspect/BagInspector.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "tools/gadr/output/Format.h"

namespace gadr::baginspect {

using namespace bagformat;
using tool::format;

namespace {

// A failed read and a short one both give false, and block is filled only after a whole read, so
// no half-read block reaches the chain.
bool readBlock(File& file, uint32_t offset, uint32_t blockSize, uint32_t entriesPerBlock, BlockView& block) {
    std::vector<uint8_t> bytes(blockSize);
    uint32_t got = 0;
    if (!file.read(offset, bytes.data(), blockSize, got).ok() || got != blockSize) return false;
    block.offset = offset;
    block.next = getNextBlockOffset(bytes.data());
    block.entries.clear();
    // Empty slots are kept as well, so an entry's position in the vector is its position in the
    // block, which the messages of checkEntries print.
    for (uint32_t m = 0; m < entriesPerBlock; ++m) block.entries.push_back(getEntry(entryAt(bytes.data(), m)));
    return true;
}

std::string systemText(const OsStatus& status) {
    char text[256];
    describeOsStatus(status, text, sizeof text);
    return text;
}

std::string sizeNote(const BagView& view) { return " (" + std::to_string(view.fileSize) + " bytes)"; }

// A run of bytes the file gives to one purpose.
struct Region {
    // The end is exclusive, and both are 64-bit so that a damaged 32-bit offset plus size cannot
    // wrap: 0xFFFFFFF0 + 0x20 stays 0x100000010.
    uint64_t start;
    uint64_t end;
    std::string what;
};

std::vector<Region> regionsOf(const BagView& view) {
    std::vector<Region> regions;
    regions.push_back({view.baseOffset, uint64_t(view.baseOffset) + kHeaderSize, "the header"});
    for (const BlockView& b : view.chain) {
        regions.push_back({b.offset, uint64_t(b.offset) + view.blockSize, format("index block at %u", b.offset)});
    }
    for (const BlockView& b : view.chain) {
        for (const IndexEntry& e : b.entries) {
            if ((e.isRecord() || e.isFreeExtent()) && e.size > 0) {
                regions.push_back({e.dataOffset, uint64_t(e.dataOffset) + e.size, entryName(e)});
            }
        }
    }
    return regions;
}

void checkChain(const BagView& view, std::vector<std::string>& problems) {
    std::string problem = chainProblem(view);
    if (!problem.empty()) problems.push_back(problem);
}

void checkEntries(const BagView& view, std::vector<std::string>& problems) {
    std::map<uint32_t, int> keys;
    for (const BlockView& b : view.chain) {
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            switch (stateOf(e)) {
                case EntryState::KeyWithoutExtent:
                    problems.push_back(format("entry %u of block at %u has key 0x%08X but no extent",
                                              static_cast<unsigned>(m), b.offset, e.key));
                    break;
                case EntryState::Record:
                    ++keys[e.key];
                    [[fallthrough]];
                case EntryState::FreeExtent:
                    // A zero-length extent holds no bytes, wherever it points.
                    if (e.size > 0 && uint64_t(e.dataOffset) + e.size > view.fileSize) {
                        problems.push_back(entryName(e) + " runs past the end of the file" + sizeNote(view));
                    }
                    break;
                case EntryState::EmptySlot:
                    // The store takes it for an empty slot; another writer
                    // may have meant an extent, which then belongs to nothing.
                    if (e.size > 0) {
                        problems.push_back(format("entry %u of block at %u is free with offset 0 but size %u",
                                                  static_cast<unsigned>(m), b.offset, e.size));
                    }
                    break;
            }
        }
    }
    for (const auto& [key, count] : keys) {
        if (count > 1) problems.push_back(format("key 0x%08X is filed %d times", key, count));
    }
}

// Sorted by start, each region is checked against the one reaching furthest
// among those before it.
void checkOverlaps(const BagView& view, std::vector<std::string>& problems) {
    // Must not change after the sort, because furthest points into it.
    std::vector<Region> regions = regionsOf(view);
    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    const Region* furthest = nullptr;
    for (const Region& r : regions) {
        // Regions that merely touch are fine, as the end is exclusive. Comparing with the previous
        // region alone would miss some: with 0 to 100, 10 to 20 and 50 to 60, the third overlaps
        // the first but not the second.
        if (furthest != nullptr && r.start < furthest->end) {
            problems.push_back(r.what + " overlaps " + furthest->what);
        }
        if (furthest == nullptr || r.end > furthest->end) furthest = &r;
    }
}

}  // namespace

std::string entryName(const IndexEntry& e) {
    if (e.isFree()) return format("free extent (%u bytes at %u)", e.size, e.dataOffset);
    return format("record 0x%08X (%u bytes at %u)", e.key, e.size, e.dataOffset);
}

std::string chainProblem(const BagView& view) {
    switch (view.chainEnd) {
        case ChainEnd::Terminated:
            return "";
        case ChainEnd::Loops:
            return format("index chain loops: block at %u links back to block at %u", view.stopFrom, view.stopOffset);
        case ChainEnd::Overlaps: {
            std::string over = view.stopOverHeader ? "the header" : format("index block at %u", view.stopOverBlock);
            return format("index block at %u (linked from block at %u) overlaps ", view.stopOffset, view.stopFrom) +
                   over + "; walk stopped there";
        }
        case ChainEnd::PastEndOfFile:
            break;
    }
    std::string from = view.stopFrom == 0 ? "the header" : format("block at %u", view.stopFrom);
    return format("index block at %u (linked from ", view.stopOffset) + from + ") runs past the end of the file" +
           sizeNote(view);
}

EntryState stateOf(const IndexEntry& e) {
    if (e.isRecord()) return EntryState::Record;
    if (e.isFreeExtent()) return EntryState::FreeExtent;
    if (e.isEmptySlot()) return EntryState::EmptySlot;
    // Whatever none of the three tests above claims ends up here.
    return EntryState::KeyWithoutExtent;
}

bool readBag(File& file, uint32_t baseOffset, BagView& view, std::string& reason) {
    // Clears what an earlier call left. When the function returns false the view may be partly
    // filled, and reason is set only then.
    view = BagView();
    view.baseOffset = baseOffset;
    OsStatus status = file.size(view.fileSize);
    if (!status.ok()) {
        reason = "cannot read its size: " + systemText(status);
        return false;
    }
    uint8_t bytes[kHeaderSize];
    uint32_t got = 0;
    status = file.read(baseOffset, bytes, kHeaderSize, got);
    if (!status.ok()) {
        reason = "cannot read its header: " + systemText(status);
        return false;
    }
    // A read that meets the end of the file can succeed with fewer bytes, so the count needs its
    // own check.
    if (got != kHeaderSize) {
        reason = "file too short";
        return false;
    }
    view.header = getHeader(bytes);
    if (view.header.signature != kSignature) {
        reason = "bad signature";
        return false;
    }
    // Has to precede blockSizeFor, whose result sizes the buffer of each block read.
    if (!isUsableEntriesPerBlock(view.header.entriesPerBlock)) {
        reason =
            format("entries per block %u out of range (1 to %u)", view.header.entriesPerBlock, kMaxEntriesPerBlock);
        return false;
    }
    if (view.header.firstBlockOffset == kNoOffset) {
        reason = "first block offset is 0";
        return false;
    }
    view.blockSize = blockSizeFor(view.header.entriesPerBlock);
    // The header, and what lies before it, belong to no block; the walk ends
    // at a block over it or over one walked (the same one among them), as the
    // store's does, so it needs no further bound.
    const uint64_t headerEnd = uint64_t(baseOffset) + kHeaderSize;
    if (view.header.firstBlockOffset < headerEnd) {
        reason = "first block overlaps the header";
        return false;
    }
    // Starts of the blocks walked. No two of these blocks overlap, because a block enters the set
    // only after the test below.
    std::set<uint32_t> walked;
    uint32_t from = 0;
    for (uint32_t offset = view.header.firstBlockOffset; offset != kNoOffset;) {
        BlockView block;
        // The lowest start from which a walked block still reaches offset. With blocks of 100
        // bytes and offset 500 it is 401, whose last byte is 500, and a start of 600 or more lies
        // clear behind. The clamp to 0 keeps the subtraction from wrapping.
        uint32_t low = offset < view.blockSize ? 0 : offset - view.blockSize + 1;
        auto near = walked.lower_bound(low);
        bool overBlock = near != walked.end() && uint64_t(*near) < uint64_t(offset) + view.blockSize;
        // If offset itself was walked, no other walked block can lie within reach of it, so near
        // is that very block and the test for equality is enough.
        if (overBlock && *near == offset) {
            view.chainEnd = ChainEnd::Loops;
        } else if (overBlock || offset < headerEnd) {
            view.chainEnd = ChainEnd::Overlaps;
            view.stopOverHeader = offset < headerEnd;
            view.stopOverBlock = overBlock ? *near : 0;
        } else if (!readBlock(file, offset, view.blockSize, view.header.entriesPerBlock, block)) {
            view.chainEnd = ChainEnd::PastEndOfFile;
        } else {
            walked.insert(offset);
            view.chain.push_back(block);
            // Set before offset moves on, so that from names the block holding the link; it is
            // still 0 while the first block is tried.
            from = offset;
            offset = block.next;
            continue;
        }
        // Reached only when the walk was cut short. A link of 0 leaves through the loop condition
        // and keeps the default, Terminated.
        view.stopOffset = offset;
        view.stopFrom = from;
        break;
    }
    // True even for a damaged chain: the caller learns of that from chainEnd or from checkBag.
    return true;
}

std::vector<IndexEntry> recordsByKey(const BagView& view) {
    std::vector<IndexEntry> records;
    for (const BlockView& b : view.chain) {
        for (const IndexEntry& e : b.entries) {
            if (e.isRecord()) records.push_back(e);
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const IndexEntry& a, const IndexEntry& b) {
        // The offset decides between records with the same key, so duplicates come out in file
        // order and not in chain order.
        return a.key != b.key ? a.key < b.key : a.dataOffset < b.dataOffset;
    });
    return records;
}

std::vector<std::string> checkBag(const BagView& view) {
    std::vector<std::string> problems;
    checkChain(view, problems);
    checkEntries(view, problems);
    checkOverlaps(view, problems);
    return problems;
}

}  // namespace gadr::baginspect
