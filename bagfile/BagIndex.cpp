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

bool BagIndex::start(uint32_t entriesPerBlock) {
    clear();
    entriesPerBlock_ = entriesPerBlock;
    blockSize_ = blockSizeFor(entriesPerBlock);
    return reserve(1);
}

void BagIndex::clear() { *this = BagIndex(); }

bool BagIndex::reserve(uint32_t more) {
    uint64_t needed = static_cast<uint64_t>(blocks_) + more;
    if (needed <= capacity_) return true;
    uint64_t capacity = std::max<uint64_t>(needed, uint64_t{2} * capacity_);
    uint64_t positions = capacity * entriesPerBlock_;
    uint64_t bytes = capacity * blockSize_;
    if (positions > kMostPositions || bytes > std::numeric_limits<size_t>::max() / 2) return false;

    ByteBlock grownBytes = allocateBytes(static_cast<size_t>(bytes));
    std::unique_ptr<uint32_t[]> grownOffsets = allocateArray<uint32_t>(capacity);
    std::unique_ptr<uint32_t[]> grownOutside = allocateArray<uint32_t>(positions);
    if (!grownBytes || !grownOffsets || !grownOutside) return false;
    uint32_t room = static_cast<uint32_t>(positions);
    if (!records_.reserve(room) || !freeExtents_.reserve(room) || !emptySlots_.reserve(room)) return false;

    if (blocks_ != 0) {
        std::memcpy(grownBytes.get(), bytes_.get(), static_cast<size_t>(blocks_) * blockSize_);
        std::memcpy(grownOffsets.get(), offsets_.get(), sizeof(uint32_t) * blocks_);
    }
    if (outsideCount_ != 0) std::memcpy(grownOutside.get(), outside_.get(), sizeof(uint32_t) * outsideCount_);
    bytes_ = std::move(grownBytes);
    offsets_ = std::move(grownOffsets);
    outside_ = std::move(grownOutside);
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

uint8_t* BagIndex::appendBlock(uint32_t offset) {
    offsets_[blocks_] = offset;
    return blockBytes(blocks_++);
}

uint32_t BagIndex::appendEmptyBlock(uint32_t offset) {
    uint8_t* block = appendBlock(offset);
    putNextBlockOffset(block, kNoOffset);
    uint32_t first = firstPositionOf(blocks_ - 1);
    for (uint32_t m = 0; m < entriesPerBlock_; ++m) {
        putEntry(entryAt(block, m), kEmptySlot);
        emptySlots_.set(first + m, 1);
    }
    return blocks_ - 1;
}

void BagIndex::dropLastBlock() { --blocks_; }

void BagIndex::keepBlocks(uint32_t kept) { blocks_ = kept; }

// Filed from the last position down, so that each key's records come out in
// chain order without a walk.
void BagIndex::build(uint64_t fileSize) {
    fileSize_ = fileSize;
    records_.clear();
    freeExtents_.clear();
    emptySlots_.clear();
    outsideCount_ = 0;
    for (uint32_t position = blocks_ * entriesPerBlock_; position-- > 0;) {
        IndexEntry e = entry(position);
        if (e.isRecord()) {
            records_.insertFirst(e.key, position);
        } else if (e.isFreeExtent()) {
            if (inside(e)) {
                freeExtents_.setLeaf(position, uint64_t{e.size} + 1);
            } else {
                outside_[outsideCount_++] = position;
            }
        } else if (e.isEmptySlot()) {
            emptySlots_.setLeaf(position, 1);
        }
    }
    freeExtents_.rebuild();
    emptySlots_.rebuild();
    std::sort(outside_.get(), outside_.get() + outsideCount_,
              [this](uint32_t a, uint32_t b) { return endOf(entry(a)) > endOf(entry(b)); });
}

const uint8_t* BagIndex::entryBytes(uint32_t position) const {
    const uint8_t* block = bytes_.get() + static_cast<size_t>(blockOf(position)) * blockSize_;
    return entryAt(block, position % entriesPerBlock_);
}

IndexEntry BagIndex::entry(uint32_t position) const { return getEntry(entryBytes(position)); }

void BagIndex::setEntry(uint32_t position, const IndexEntry& e) {
    unfile(position, entry(position));
    putEntry(const_cast<uint8_t*>(entryBytes(position)), e);
    file(position, e);
}

// The file only grows between two builds, so an extent inside it now was
// inside when it was filed, or has been let in since.
bool BagIndex::inside(const IndexEntry& e) const { return endOf(e) <= fileSize_; }

void BagIndex::file(uint32_t position, const IndexEntry& e) {
    if (e.isRecord()) {
        records_.insert(e.key, position);
    } else if (e.isFreeExtent()) {
        if (inside(e)) {
            freeExtents_.set(position, uint64_t{e.size} + 1);
        } else {
            holdOutside(position);
        }
    } else if (e.isEmptySlot()) {
        emptySlots_.set(position, 1);
    }
}

void BagIndex::unfile(uint32_t position, const IndexEntry& e) {
    if (e.isRecord()) {
        records_.erase(e.key, position);
    } else if (e.isFreeExtent()) {
        if (inside(e)) {
            freeExtents_.set(position, 0);
        } else {
            releaseOutside(position);
        }
    } else if (e.isEmptySlot()) {
        emptySlots_.set(position, 0);
    }
}

void BagIndex::holdOutside(uint32_t position) {
    uint64_t end = endOf(entry(position));
    uint32_t at = outsideCount_;
    while (at > 0 && endOf(entry(outside_[at - 1])) < end) {
        outside_[at] = outside_[at - 1];
        --at;
    }
    outside_[at] = position;
    ++outsideCount_;
}

void BagIndex::releaseOutside(uint32_t position) {
    uint32_t* end = outside_.get() + outsideCount_;
    uint32_t* found = std::find(outside_.get(), end, position);
    if (found == end) return;
    std::memmove(found, found + 1, sizeof(uint32_t) * static_cast<size_t>(end - found - 1));
    --outsideCount_;
}

uint32_t BagIndex::findFreeExtent(uint32_t n) const { return freeExtents_.firstAtLeast(uint64_t{n} + 1); }

void BagIndex::noteFileGrew(uint64_t size) {
    fileSize_ = size;
    while (outsideCount_ > 0) {
        uint32_t position = outside_[outsideCount_ - 1];
        IndexEntry e = entry(position);
        if (endOf(e) > size) return;
        freeExtents_.set(position, uint64_t{e.size} + 1);
        --outsideCount_;
    }
}

}  // namespace gadr
