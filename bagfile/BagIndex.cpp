#include "bagfile/BagIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gadr {

using namespace bagformat;

namespace {

constexpr uint64_t kMostPositions = uint64_t{1} << 31;

uint64_t endOf(const IndexEntry& e) { return static_cast<uint64_t>(e.dataOffset) + e.size; }

}  // namespace

// Reads every block of the chain once. The first block must be there, apart
// from the header; the walk ends at the first link it may not follow or block
// the image lacks, and remembers which, for the searches to end there as a
// walk of theirs would. A link it may not follow leads to a block whose bytes
// the header or a block already read hold too, the same block among them: two
// blocks of the chain sharing bytes would change each other. The file has
// room for only so many blocks that share no byte, so a walk that comes back
// to a block it read stops at that count at the latest, and the overlap then
// shows where it came back (the walk follows one link more than that count:
// the block beyond is the one that overlaps, or one the file lacks). Room is
// left for one block more, which a write may add.
BagStatus BagIndex::read(BagImage& image, uint32_t headerOffset, uint32_t entriesPerBlock, uint32_t firstBlock) {
    image_ = &image;
    if (entriesPerBlock != entriesPerBlock_) {
        *this = BagIndex();
        image_ = &image;
        entriesPerBlock_ = entriesPerBlock;
        blockSize_ = blockSizeFor(entriesPerBlock);
    }
    headerOffset_ = headerOffset;
    blocks_ = 0;
    chainEnd_ = ChainEnd::Complete;
    overlapFree_ = false;
    uint64_t fileSize = image.length();
    uint64_t roomForBlocks = fileSize / blockSize_;
    for (uint32_t offset = firstBlock;;) {
        if (uint64_t{offset} + blockSize_ > fileSize) {
            if (blocks_ == 0) return BagStatus(BagStatus::Code::NotABagFile);
            chainEnd_ = ChainEnd::Unreadable;
            break;
        }
        if (!reserve(1)) return BagStatus(BagStatus::Code::OutOfMemory);
        offsets_[blocks_++] = offset;
        uint32_t next = getNextBlockOffset(image.bytes() + offset);
        if (next == kNoOffset) break;
        if (blocks_ > roomForBlocks) {
            chainEnd_ = ChainEnd::Refused;
            break;
        }
        offset = next;
    }
    uint32_t overlapping = firstOverlappingBlock();
    if (overlapping == 0) return BagStatus(BagStatus::Code::NotABagFile);
    if (overlapping < blocks_) {
        blocks_ = overlapping;
        chainEnd_ = ChainEnd::Refused;
    }
    if (!reserve(1)) return BagStatus(BagStatus::Code::OutOfMemory);
    build();
    return BagStatus();
}

void BagIndex::clear() { *this = BagIndex(); }

bool BagIndex::reserve(uint32_t more) {
    uint64_t needed = static_cast<uint64_t>(blocks_) + more;
    if (needed <= capacity_) return true;
    uint64_t capacity = std::max<uint64_t>(needed, uint64_t{2} * capacity_);
    uint64_t positions = capacity * entriesPerBlock_;
    if (positions > kMostPositions) return false;

    std::unique_ptr<uint32_t[]> grownOffsets = allocateArray<uint32_t>(capacity);
    std::unique_ptr<uint8_t[]> grownAside = allocateArray<uint8_t>(positions);
    std::unique_ptr<Region[]> grownRegions = allocateArray<Region>(positions + capacity + 1);
    if (!grownOffsets || !grownAside || !grownRegions) return false;
    uint32_t room = static_cast<uint32_t>(positions);
    if (!records_.reserve(room) || !freeExtents_.reserve(room) || !emptySlots_.reserve(room)) return false;

    if (blocks_ != 0) {
        std::memcpy(grownOffsets.get(), offsets_.get(), sizeof(uint32_t) * blocks_);
        std::memcpy(grownAside.get(), aside_.get(), static_cast<size_t>(blocks_) * entriesPerBlock_);
    }
    offsets_ = std::move(grownOffsets);
    aside_ = std::move(grownAside);
    regions_ = std::move(grownRegions);
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

// The new block is written before the chain's last block links to it, so that
// a store that stopped in between leaves at worst unreachable bytes, never a
// chain block the file lacks.
bool BagIndex::appendBlock(uint32_t offset) {
    if (!reserve(1)) return false;
    ByteBlock block = allocateBytes(blockSize_);
    if (!block) return false;
    putNextBlockOffset(block.get(), kNoOffset);
    for (uint32_t m = 0; m < entriesPerBlock_; ++m) putEntry(entryAt(block.get(), m), kEmptySlot);
    uint8_t link[4];
    putU32(link, offset);
    if (!image_->write(offset, block.get(), blockSize_) ||
        !image_->write(offsets_[blocks_ - 1] + kBlockNextOffset, link, sizeof link)) {
        return false;
    }
    uint32_t first = positions();
    offsets_[blocks_++] = offset;
    for (uint32_t m = 0; m < entriesPerBlock_; ++m) {
        aside_[first + m] = 0;
        emptySlots_.set(first + m, 1);
    }
    return true;
}

void BagIndex::keepBlocks(uint32_t kept) {
    blocks_ = kept;
    build();
}

// Blocks are all of one size, so sorted by offset each overlaps only those
// that start less than a block after it: each pair is looked at once.
uint32_t BagIndex::firstOverlappingBlock() {
    for (uint32_t block = 0; block < blocks_; ++block) {
        regions_[block] = Region{uint64_t{offsets_[block]} + blockSize_, offsets_[block], block};
    }
    std::sort(regions_.get(), regions_.get() + blocks_, [](const Region& a, const Region& b) {
        return a.start != b.start ? a.start < b.start : a.position < b.position;
    });
    uint64_t headerEnd = uint64_t{headerOffset_} + kHeaderSize;
    uint32_t first = blocks_;
    for (uint32_t i = 0; i < blocks_; ++i) {
        const Region& r = regions_[i];
        if (r.start < headerEnd) first = std::min(first, r.position);
        for (uint32_t j = i + 1; j < blocks_ && regions_[j].start < r.end; ++j) {
            first = std::min(first, std::max(r.position, regions_[j].position));
        }
    }
    return first;
}

// Filed from the last position down, so that each key's records come out in
// chain order without a walk.
void BagIndex::build() {
    setAside();
    records_.clear();
    freeExtents_.clear();
    emptySlots_.clear();
    for (uint32_t position = blocks_ * entriesPerBlock_; position-- > 0;) {
        IndexEntry e = entry(position);
        if (e.isRecord()) {
            records_.insertFirst(e.key, position);
        } else if (e.isFreeExtent()) {
            if (!isAside(position)) freeExtents_.setLeaf(position, uint64_t{e.size} + 1);
        } else if (e.isEmptySlot()) {
            emptySlots_.setLeaf(position, 1);
        }
    }
    freeExtents_.rebuild();
    emptySlots_.rebuild();
}

// Sorted by start, a region overlaps another when one before it reaches past
// its start or the next one starts before its end. Extents of no bytes hold
// nothing and overlap nothing. Once a build has found no overlap, none comes:
// every extent the store places comes from free space or the end of the file,
// and compaction only joins touching extents, turns cut blocks into extents
// and cuts free space off the end; what is left to set aside is past the end.
void BagIndex::setAside() {
    uint64_t fileSize = image_->length();
    if (overlapFree_) {
        for (uint32_t position = 0; position < blocks_ * entriesPerBlock_; ++position) {
            IndexEntry e = entry(position);
            aside_[position] = (e.isRecord() || e.isFreeExtent()) && e.size > 0 && reachesPastEnd(e, fileSize);
        }
        return;
    }
    uint32_t count = 0;
    regions_[count++] = Region{uint64_t{headerOffset_} + kHeaderSize, 0, kNone};
    for (uint32_t block = 0; block < blocks_; ++block) {
        regions_[count++] = Region{uint64_t{offsets_[block]} + blockSize_, offsets_[block], kNone};
    }
    for (uint32_t position = 0; position < blocks_ * entriesPerBlock_; ++position) {
        IndexEntry e = entry(position);
        bool holdsBytes = (e.isRecord() || e.isFreeExtent()) && e.size > 0;
        aside_[position] = holdsBytes && reachesPastEnd(e, fileSize);
        if (holdsBytes) regions_[count++] = Region{endOf(e), e.dataOffset, position};
    }
    std::sort(regions_.get(), regions_.get() + count,
              [](const Region& a, const Region& b) { return a.start < b.start; });
    uint64_t reach = 0;
    bool anyOverlap = false;
    for (uint32_t i = 0; i < count; ++i) {
        const Region& r = regions_[i];
        bool overlaps = (i > 0 && reach > r.start) || (i + 1 < count && regions_[i + 1].start < r.end);
        if (overlaps && r.position != kNone) aside_[r.position] = 1;
        anyOverlap = anyOverlap || overlaps;
        reach = std::max(reach, r.end);
    }
    overlapFree_ = !anyOverlap;
}

uint32_t BagIndex::entryOffset(uint32_t position) const {
    return offsets_[blockOf(position)] + kBlockEntriesOffset + kIndexEntrySize * (position % entriesPerBlock_);
}

IndexEntry BagIndex::entry(uint32_t position) const { return getEntry(image_->bytes() + entryOffset(position)); }

bool BagIndex::setEntry(uint32_t position, const IndexEntry& e) {
    uint8_t bytes[kIndexEntrySize];
    putEntry(bytes, e);
    IndexEntry old = entry(position);
    if (!image_->write(entryOffset(position), bytes, sizeof bytes)) return false;
    unfile(position, old);
    // Only the store's own placements give an entry another extent.
    if (e.dataOffset != old.dataOffset || e.size != old.size) aside_[position] = 0;
    file(position, e);
    return true;
}

void BagIndex::file(uint32_t position, const IndexEntry& e) {
    if (e.isRecord()) {
        records_.insert(e.key, position);
    } else if (e.isFreeExtent()) {
        if (!isAside(position)) freeExtents_.set(position, uint64_t{e.size} + 1);
    } else if (e.isEmptySlot()) {
        emptySlots_.set(position, 1);
    }
}

void BagIndex::unfile(uint32_t position, const IndexEntry& e) {
    if (e.isRecord()) {
        records_.erase(e.key, position);
    } else if (e.isFreeExtent()) {
        freeExtents_.set(position, 0);
    } else if (e.isEmptySlot()) {
        emptySlots_.set(position, 0);
    }
}

uint32_t BagIndex::findFreeExtent(uint32_t n) const { return freeExtents_.firstAtLeast(uint64_t{n} + 1); }

}  // namespace gadr
