// Compaction: the whole chain is copied into memory, its entries viewed as one
// sequence, surplus blocks cut off the end of the chain, the entries heap-sorted
// (records by key first, then free extents by offset, then empty slots), free
// extents that touch joined, free space at the end of the file cut off, and the
// kept blocks written back where they were. Record data never moves.
#include <algorithm>
#include <cstring>
#include <limits>

#include "bagfile/BagFile.h"

namespace gadr {

using namespace bagformat;

namespace {

constexpr uint32_t kFirstChainCapacity = 4;

// The entries of the chain's copies, entry m of block l at position l·E + m.
class EntrySequence {
public:
    EntrySequence(uint8_t* copies, uint32_t blockSize, uint32_t entriesPerBlock, uint32_t blocks)
        : copies_(copies), blockSize_(blockSize), entriesPerBlock_(entriesPerBlock),
          length_(blocks * entriesPerBlock) {}

    uint32_t length() const { return length_; }
    uint8_t* block(uint32_t l) const { return copies_ + static_cast<size_t>(l) * blockSize_; }
    IndexEntry get(uint32_t x) const { return getEntry(at(x)); }
    void set(uint32_t x, const IndexEntry& e) { putEntry(at(x), e); }

    void swap(uint32_t x, uint32_t y) {
        uint8_t held[kIndexEntrySize];
        std::memcpy(held, at(x), kIndexEntrySize);
        std::memcpy(at(x), at(y), kIndexEntrySize);
        std::memcpy(at(y), held, kIndexEntrySize);
    }

private:
    uint8_t* at(uint32_t x) const { return entryAt(block(x / entriesPerBlock_), x % entriesPerBlock_); }

    uint8_t* copies_;
    uint32_t blockSize_;
    uint32_t entriesPerBlock_;
    uint32_t length_;
};

bool countsAsEmpty(const IndexEntry& e) { return e.key == kFreeKey && e.size == 0; }

// Key ascending; for equal keys dataOffset ascending, 0 after every other.
bool sortsBefore(const IndexEntry& a, const IndexEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    uint64_t aOffset = a.dataOffset == kNoOffset ? 0x100000000ull : a.dataOffset;
    uint64_t bOffset = b.dataOffset == kNoOffset ? 0x100000000ull : b.dataOffset;
    return aOffset < bOffset;
}

// Every E + 1 empty entries free the chain's last block and record its bytes
// in one of them. Returns the number of blocks kept.
uint32_t cutSurplusBlocks(EntrySequence& s, uint32_t blocks, uint32_t entriesPerBlock, uint32_t blockSize) {
    uint32_t kept = blocks;
    uint32_t empties = 0;
    for (uint32_t x = 0; x < s.length(); ++x) {
        if (!countsAsEmpty(s.get(x))) continue;
        if (++empties < entriesPerBlock + 1) continue;
        empties = 0;
        --kept;
        uint8_t* newLast = s.block(kept - 1);
        s.set(x, IndexEntry{kFreeKey, getNextBlockOffset(newLast), blockSize});
        putNextBlockOffset(newLast, kNoOffset);
    }
    return kept;
}

void siftDown(EntrySequence& s, uint32_t root, uint32_t end) {
    for (;;) {
        uint32_t largest = root;
        uint32_t left = 2 * root + 1;
        uint32_t right = left + 1;
        if (left < end && sortsBefore(s.get(largest), s.get(left))) largest = left;
        if (right < end && sortsBefore(s.get(largest), s.get(right))) largest = right;
        if (largest == root) return;
        s.swap(root, largest);
        root = largest;
    }
}

void heapSort(EntrySequence& s) {
    uint32_t n = s.length();
    if (n < 2) return;
    for (uint32_t root = n / 2; root-- > 0;) siftDown(s, root, n);
    for (uint32_t end = n - 1; end > 0; --end) {
        s.swap(0, end);
        siftDown(s, 0, end);
    }
}

// Joins each free extent into the one before it when they touch. Returns the
// position of the last free extent seen (the one furthest into the file), or
// the sequence's length when there is none.
uint32_t joinFreeExtents(EntrySequence& s) {
    uint32_t last = s.length();
    for (uint32_t x = 0; x < s.length(); ++x) {
        IndexEntry e = s.get(x);
        if (e.key != kFreeKey || e.size == 0) continue;
        if (last != s.length()) {
            IndexEntry p = s.get(last);
            uint64_t pEnd = static_cast<uint64_t>(p.dataOffset) + p.size;
            uint64_t joined = static_cast<uint64_t>(p.size) + e.size;
            if (pEnd == e.dataOffset && joined <= 0xFFFFFFFFu) {
                p.size = static_cast<uint32_t>(joined);
                s.set(last, p);
                s.set(x, kEmptySlot);
                continue;
            }
        }
        last = x;
    }
    return last;
}

}  // namespace

// Makes room for a few block copies at first, then for twice as many, never for
// more than the chain can have; false when memory runs out.
bool BagFile::growChainCopies(ByteBlock& copies, uint32_t& capacity) {
    uint64_t wanted = capacity == 0 ? kFirstChainCapacity : static_cast<uint64_t>(capacity) * 2;
    wanted = std::min<uint64_t>(wanted, static_cast<uint64_t>(chainLimit_) + 1);
    uint64_t bytes = wanted * blockSize_;
    if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
    ByteBlock grown = allocateBytes(static_cast<size_t>(bytes));
    if (!grown) return false;
    if (copies) std::memcpy(grown.get(), copies.get(), static_cast<size_t>(capacity) * blockSize_);
    copies = std::move(grown);
    capacity = static_cast<uint32_t>(wanted);
    return true;
}

// Copies the chain into `copies`. False when a block can't be read (the file
// is closed then), memory runs out, or the chain is longer than the file could
// hold or comes back to itself.
bool BagFile::readChain(ByteBlock& copies, uint32_t& count) {
    uint32_t capacity = 0;
    if (!growChainCopies(copies, capacity) || !readBlock(firstBlockOffset_)) return false;
    ChainGuard guard;
    guard.reset(chainLimit_);
    count = 0;
    for (;;) {
        if (count == capacity && !growChainCopies(copies, capacity)) return false;
        std::memcpy(copies.get() + static_cast<size_t>(count) * blockSize_, blockBuffer_.get(), blockSize_);
        ++count;
        uint32_t next = getNextBlockOffset(blockBuffer_.get());
        if (next == kNoOffset) return true;
        if (!guard.admit(next) || !readBlock(next)) return false;
    }
}

// The kept blocks go back where they were, in chain order. The sort moves
// records between blocks, so a write-back that stopped halfway would leave some
// records in two blocks and others in none: when a block does not reach the
// file whole, the blocks written so far, the failed one among them, get their
// bytes from before the compaction back. The file is closed then, as after any
// failed write.
bool BagFile::writeBack(const uint8_t* copies, const uint8_t* originals, uint32_t kept) {
    uint32_t offset = firstBlockOffset_;
    for (uint32_t l = 0; l < kept; ++l) {
        if (!putBlock(offset, copies + static_cast<size_t>(l) * blockSize_)) {
            restoreBlocks(originals, l + 1);
            closeOnError();
            return false;
        }
        offset = getNextBlockOffset(originals + static_cast<size_t>(l) * blockSize_);
    }
    return true;
}

// Every block is tried: each one put back is one fewer with moved entries.
void BagFile::restoreBlocks(const uint8_t* originals, uint32_t count) {
    uint32_t offset = firstBlockOffset_;
    for (uint32_t l = 0; l < count; ++l) {
        const uint8_t* original = originals + static_cast<size_t>(l) * blockSize_;
        putBlock(offset, original);
        offset = getNextBlockOffset(original);
    }
}

// The end of the file is cut only after every kept block is written: cut
// first, a failed write would leave the old index naming bytes past the end.
void BagFile::compact() {
    if (readOnly_ || !open()) return;
    MutexLock lock(mutex_);
    ByteBlock copies;
    ByteBlock originals;
    uint32_t blocks = 0;
    if (readChain(copies, blocks) && (originals = allocateBytes(static_cast<size_t>(blocks) * blockSize_))) {
        std::memcpy(originals.get(), copies.get(), static_cast<size_t>(blocks) * blockSize_);
        EntrySequence s(copies.get(), blockSize_, entriesPerBlock_, blocks);
        uint32_t kept = cutSurplusBlocks(s, blocks, entriesPerBlock_, blockSize_);
        heapSort(s);
        uint32_t last = joinFreeExtents(s);
        uint64_t end = 0;
        bool trim = false;
        IndexEntry p;
        if (last != s.length() && handle_->size(end)) {
            p = s.get(last);
            // Only an extent that ends exactly at the end of the file is cut
            // off: one that runs past it comes from another writer and may
            // cover records, and one wholly past it would lengthen the file.
            trim = static_cast<uint64_t>(p.dataOffset) + p.size == end;
            if (trim) s.set(last, kEmptySlot);
        }
        if (writeBack(copies.get(), originals.get(), kept) && trim) handle_->setEnd(p.dataOffset);
    }
    copies.reset();
    originals.reset();
    bufferedBlockOffset_ = kNoOffset;
    rewind();
    if (handle_ && !handle_->flush()) closeOnError();
    close();
}

}  // namespace gadr
