#include "bagfile/Compaction.h"

#include <algorithm>
#include <cstring>

namespace gadr {

using namespace bagformat;

namespace {

// The entries of the chain, entry m of block l at position l·E + m, decoded
// once into an array for the passes (the sort compares and swaps them many
// times over), with each block's link.
class EntrySequence {
public:
    explicit EntrySequence(const BagIndex& index)
        : entriesPerBlock_(index.entriesPerBlock()),
          blocks_(index.blocks()),
          length_(index.positions()),
          entries_(allocateArray<IndexEntry>(length_)),
          links_(allocateArray<uint32_t>(blocks_)) {
        if (!held()) return;
        for (uint32_t x = 0; x < length_; ++x) entries_[x] = index.entry(x);
        for (uint32_t l = 0; l < blocks_; ++l) links_[l] = getNextBlockOffset(index.blockBytes(l));
    }

    // False when memory for the decoded entries ran out.
    bool held() const { return entries_ != nullptr && links_ != nullptr; }
    uint32_t length() const { return length_; }
    uint32_t entriesPerBlock() const { return entriesPerBlock_; }
    const IndexEntry& get(uint32_t x) const { return entries_[x]; }
    void set(uint32_t x, const IndexEntry& e) { entries_[x] = e; }
    void swap(uint32_t x, uint32_t y) { std::swap(entries_[x], entries_[y]); }
    IndexEntry* begin() { return entries_.get(); }
    IndexEntry* end() { return entries_.get() + length_; }
    uint32_t link(uint32_t l) const { return links_[l]; }
    void setLink(uint32_t l, uint32_t offset) { links_[l] = offset; }

    // Block l as its bytes are to be, into `block`.
    void encode(uint32_t l, uint8_t* block) const {
        putNextBlockOffset(block, links_[l]);
        for (uint32_t m = 0; m < entriesPerBlock_; ++m) {
            putEntry(entryAt(block, m), entries_[static_cast<size_t>(l) * entriesPerBlock_ + m]);
        }
    }

private:
    uint32_t entriesPerBlock_;
    uint32_t blocks_;
    uint32_t length_;
    std::unique_ptr<IndexEntry[]> entries_;
    std::unique_ptr<uint32_t[]> links_;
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
uint32_t cutSurplusBlocks(EntrySequence& s, uint32_t blocks, uint32_t blockSize) {
    uint32_t kept = blocks;
    uint32_t empties = 0;
    for (uint32_t x = 0; x < s.length(); ++x) {
        if (!countsAsEmpty(s.get(x))) continue;
        if (++empties < s.entriesPerBlock() + 1) continue;
        empties = 0;
        --kept;
        s.set(x, IndexEntry{kFreeKey, s.link(kept - 1), blockSize});
        s.setLink(kept - 1, kNoOffset);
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

bool sameEntry(const IndexEntry& a, const IndexEntry& b) {
    return a.key == b.key && a.dataOffset == b.dataOffset && a.size == b.size;
}

// The entries in the order of the heap sort, which is not stable: entries
// that compare equal but differ (equal key and offset, another size) end in
// the order its swaps leave them. Where no two such entries are there, the
// sorted order is the only one, and any sort gives it; a sequence already in
// it needs none. Only then is the heap sort spared.
void sortEntries(EntrySequence& s) {
    uint32_t n = s.length();
    std::unique_ptr<IndexEntry[]> sorted = allocateArray<IndexEntry>(n);
    if (!sorted) return heapSort(s);
    std::copy(s.begin(), s.end(), sorted.get());
    if (!std::is_sorted(sorted.get(), sorted.get() + n, sortsBefore)) {
        std::sort(sorted.get(), sorted.get() + n, sortsBefore);
    }
    for (uint32_t x = 1; x < n; ++x) {
        if (!sortsBefore(sorted[x - 1], sorted[x]) && !sameEntry(sorted[x - 1], sorted[x])) return heapSort(s);
    }
    std::copy(sorted.get(), sorted.get() + n, s.begin());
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

// The kept blocks go back where they were, in chain order; a block whose bytes
// stay as they were is not written again.
bool writeBack(const EntrySequence& s, BagImage& image, const BagIndex& index, uint32_t kept) {
    ByteBlock block = allocateBytes(index.blockSize());
    if (!block) return false;
    for (uint32_t l = 0; l < kept; ++l) {
        s.encode(l, block.get());
        if (!image.write(index.blockOffset(l), block.get(), index.blockSize())) return false;
    }
    return true;
}

}  // namespace

// The end of the file is cut only after every kept block is written: cut
// first, a store that stopped in between would leave the old index naming
// bytes past the end.
BagStatus compactChain(BagIndex& index, BagImage& image, uint32_t headerOffset) {
    EntrySequence s(index);
    if (!s.held()) return BagStatus(BagStatus::Code::OutOfMemory);
    uint64_t size = image.length();
    dropExtentsSetAside(s, index);
    uint32_t kept = cutSurplusBlocks(s, index.blocks(), index.blockSize());
    sortEntries(s);
    uint32_t last = joinFreeExtents(s);
    bool trim = false;
    IndexEntry p;
    if (last != s.length()) {
        p = s.get(last);
        trim = static_cast<uint64_t>(p.dataOffset) + p.size == size &&
               p.dataOffset >= endInUse(s, index, kept, headerOffset, size);
        if (trim) s.set(last, kEmptySlot);
    }
    if (!writeBack(s, image, index, kept) || (trim && !image.setLength(p.dataOffset))) {
        return BagStatus(BagStatus::Code::OutOfMemory);
    }
    index.keepBlocks(kept);
    return BagStatus();
}

}  // namespace gadr
