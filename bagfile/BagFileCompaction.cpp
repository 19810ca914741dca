// Compaction: the chain in memory is copied, its entries viewed as one
// sequence, free extents set aside emptied, surplus blocks cut off the end of
// the chain, the entries heap-sorted (records by key first, then free extents
// by offset, then empty slots), free extents that touch joined, free space at
// the end of the file cut off, and the kept blocks whose bytes changed written
// back where they were. Record data never moves.
#include <algorithm>
#include <cstring>

#include "bagfile/BagFile.h"

namespace gadr {

using namespace bagformat;

namespace {

// The entries of the chain's copies, entry m of block l at position l·E + m,
// decoded once into an array for the passes (the sort compares and swaps
// them many times over) and encoded into the copies again at the end.
class EntrySequence {
public:
    EntrySequence(uint8_t* copies, uint32_t blockSize, uint32_t entriesPerBlock, uint32_t blocks)
        : copies_(copies),
          blockSize_(blockSize),
          entriesPerBlock_(entriesPerBlock),
          length_(blocks * entriesPerBlock),
          entries_(allocateArray<IndexEntry>(length_)) {
        if (!entries_) return;
        for (uint32_t x = 0; x < length_; ++x) entries_[x] = getEntry(at(x));
    }

    // False when memory for the decoded entries ran out.
    bool held() const { return entries_ != nullptr; }
    uint32_t length() const { return length_; }
    uint8_t* block(uint32_t l) const { return copies_ + static_cast<size_t>(l) * blockSize_; }
    const IndexEntry& get(uint32_t x) const { return entries_[x]; }
    void set(uint32_t x, const IndexEntry& e) { entries_[x] = e; }
    void swap(uint32_t x, uint32_t y) { std::swap(entries_[x], entries_[y]); }

    void encode() {
        for (uint32_t x = 0; x < length_; ++x) putEntry(at(x), entries_[x]);
    }

private:
    uint8_t* at(uint32_t x) const { return entryAt(block(x / entriesPerBlock_), x % entriesPerBlock_); }

    uint8_t* copies_;
    uint32_t blockSize_;
    uint32_t entriesPerBlock_;
    uint32_t length_;
    std::unique_ptr<IndexEntry[]> entries_;
};

bool countsAsEmpty(const IndexEntry& e) { return e.key == kFreeKey && e.size == 0; }

// A free extent set aside (bytes the file lacks, or bytes the header, a block
// or another extent holds too) becomes an empty slot: kept, it could be joined
// with its neighbours, cut off with the end of the file, or let in as free
// space once what it overlaps is gone. Its bytes are lost space then, which
// takes nothing from anyone.
void dropExtentsSetAside(EntrySequence& s, const BagIndex& index) {
    for (uint32_t x = 0; x < s.length(); ++x) {
        if (s.get(x).isFreeExtent() && index.isAside(x)) s.set(x, kEmptySlot);
    }
}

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
// the sequence's length when there is none. A free entry at offset 0 describes
// no extent, whatever size another writer gave it: it is never joined, nor
// taken for the extent that ends the file.
uint32_t joinFreeExtents(EntrySequence& s) {
    uint32_t last = s.length();
    for (uint32_t x = 0; x < s.length(); ++x) {
        IndexEntry e = s.get(x);
        if (!e.isFreeExtent() || e.size == 0) continue;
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

// The end of the bytes in use: the header, the kept blocks and the records, as
// far as the file holds them. The file is never cut below it, whatever free
// extent another writer put over them.
uint64_t endInUse(const EntrySequence& s, const BagIndex& index, uint32_t kept, uint32_t headerOffset,
                  uint64_t fileSize) {
    uint64_t end = uint64_t{headerOffset} + kHeaderSize;
    for (uint32_t l = 0; l < kept; ++l) end = std::max(end, uint64_t{index.blockOffset(l)} + index.blockSize());
    for (uint32_t x = 0; x < s.length(); ++x) {
        IndexEntry e = s.get(x);
        if (e.isRecord() && e.size > 0 && e.dataOffset < fileSize) {
            end = std::max(end, std::min(uint64_t{e.dataOffset} + e.size, fileSize));
        }
    }
    return end;
}

}  // namespace

// The kept blocks go back where they were, in chain order; a block whose bytes
// stay as they were is not written again. The sort moves records between
// blocks, so a write-back that stopped halfway would leave some records in two
// blocks and others in none: when a block does not reach the file whole, the
// blocks written so far, the failed one among them, get their bytes from
// before the compaction back, which the chain in memory still holds. The file
// is closed then, as after any failed write. Only a write-back that reached
// the file whole becomes the chain in memory.
bool BagFile::writeBack(const uint8_t* copies, uint32_t kept) {
    for (uint32_t l = 0; l < kept; ++l) {
        const uint8_t* copy = copies + static_cast<size_t>(l) * blockSize_;
        if (std::memcmp(index_.blockBytes(l), copy, blockSize_) == 0) continue;
        if (!putBlock(index_.blockOffset(l), copy)) {
            restoreBlocks(copies, l + 1);
            closeOnError();
            return false;
        }
    }
    for (uint32_t l = 0; l < kept; ++l) {
        std::memcpy(index_.blockBytes(l), copies + static_cast<size_t>(l) * blockSize_, blockSize_);
    }
    return true;
}

// Every block that was to change is tried: each one put back is one fewer
// with moved entries.
void BagFile::restoreBlocks(const uint8_t* copies, uint32_t count) {
    for (uint32_t l = 0; l < count; ++l) {
        const uint8_t* original = index_.blockBytes(l);
        if (std::memcmp(original, copies + static_cast<size_t>(l) * blockSize_, blockSize_) == 0) continue;
        putBlock(index_.blockOffset(l), original);
    }
}

// The end of the file is cut only after every kept block is written: cut
// first, a failed write would leave the old index naming bytes past the end.
BagStatus BagFile::compactIndex() {
    uint32_t blocks = index_.blocks();
    ByteBlock copies = allocateBytes(static_cast<size_t>(blocks) * blockSize_);
    if (!copies) return BagStatus(BagStatus::Code::OutOfMemory);
    std::memcpy(copies.get(), index_.chainBytes(), static_cast<size_t>(blocks) * blockSize_);
    EntrySequence s(copies.get(), blockSize_, entriesPerBlock_, blocks);
    if (!s.held()) return BagStatus(BagStatus::Code::OutOfMemory);
    uint64_t size = index_.fileSize();
    dropExtentsSetAside(s, index_);
    uint32_t kept = cutSurplusBlocks(s, blocks, entriesPerBlock_, blockSize_);
    heapSort(s);
    uint32_t last = joinFreeExtents(s);
    bool trim = false;
    IndexEntry p;
    if (last != s.length()) {
        p = s.get(last);
        trim = static_cast<uint64_t>(p.dataOffset) + p.size == size &&
               p.dataOffset >= endInUse(s, index_, kept, baseOffset_, size);
        if (trim) s.set(last, kEmptySlot);
    }
    s.encode();
    if (!writeBack(copies.get(), kept)) return BagStatus(BagStatus::Code::NotOpen);
    index_.keepBlocks(kept);
    if (trim) {
        // A cut that fails leaves the file longer, which the length read
        // back below accounts for.
        (void)handle_->setEnd(p.dataOffset);
        if (!handle_->size(size).ok()) {
            closeOnError();
            return BagStatus(BagStatus::Code::NotOpen);
        }
    }
    index_.build(size);
    return BagStatus();
}

// A chain whose walk fails at a block it cannot read closes the file, as the
// walk does; one without an end is left alone. Either way the chain cannot be
// compacted.
BagStatus BagFile::compact() {
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    BagStatus opened = open();
    if (!opened.ok()) return opened;
    MutexLock lock(mutex_);
    BagStatus status(BagStatus::Code::BrokenChain);
    switch (chainEnd_) {
        case ChainEnd::Complete:
            status = compactIndex();
            break;
        case ChainEnd::Unreadable:
            closeOnError();
            break;
        case ChainEnd::Refused:
            break;
    }
    BagStatus closed = close();
    return status.ok() ? closed : status;
}

}  // namespace gadr
