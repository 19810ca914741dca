// The bag file's index chain, as a view over the image (bagfile/BagImage.h):
// the blocks' offsets in chain order, read once when the file is opened; the
// entries themselves are the image's bytes, and every change of an entry or a
// link is written into the image. Beside them the view keeps what the three
// searches of the store need, so that none of them walks the chain:
//
//   - the records by key (KeyTable): the first and the last record of a key
//     in chain order;
//   - the free extents by size (PositionTree): the first one in chain order of
//     at least n bytes, among those that may be handed out;
//   - the empty slots (PositionTree): the first one in chain order.
//
// An extent that another writer left over bytes the file lacks, or over bytes
// that the header, a block of the chain or another extent holds too, is set
// aside when the chain is read: as a free extent it is never handed out, and a
// record set aside stays so once it is freed. Every extent the store places
// itself comes from free space that overlaps nothing, or from the end of the
// file, so it overlaps nothing either.
//
// Entry m of the l-th block of the chain is at position l·E + m; chain order is
// position order. Every search and every change is O(log n) in the number of
// entries, apart from another writer's duplicate keys, whose records are kept
// in chain order by a walk along that key's records.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFormat.h"
#include "bagfile/BagImage.h"
#include "bagfile/BagStatus.h"
#include "bagfile/KeyTable.h"
#include "bagfile/PositionTree.h"

namespace gadr {

class BagIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // How the chain's walk ended: at a block that links nowhere, or at a link
    // the walk may not follow or a block the file lacks. A search that finds
    // nothing before such a link ends as the walk along the chain would have
    // ended there: it fails.
    enum class ChainEnd { Complete, Refused, Unreadable };

    // Reads the chain of `image`, whose header at `headerOffset` declares
    // `entriesPerBlock` and `firstBlock`: every block once, up to the first
    // link it may not follow or block the image lacks (where chainEnd() then
    // says the walk ended), and builds the searches. NotABagFile when the
    // first block is not there whole or overlaps the header; OutOfMemory.
    // Reading again keeps the memory held, so that reading the chain a
    // second time, as long as it is no longer, needs none.
    BagStatus read(BagImage& image, uint32_t headerOffset, uint32_t entriesPerBlock, uint32_t firstBlock);
    // Forgets the image.
    void clear();

    uint32_t blocks() const { return blocks_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t entriesPerBlock() const { return entriesPerBlock_; }
    uint32_t positions() const { return blocks_ * entriesPerBlock_; }
    uint32_t blockOffset(uint32_t block) const { return offsets_[block]; }
    uint32_t blockOf(uint32_t position) const { return position / entriesPerBlock_; }
    uint32_t firstPositionOf(uint32_t block) const { return block * entriesPerBlock_; }
    ChainEnd chainEnd() const { return chainEnd_; }
    const uint8_t* blockBytes(uint32_t block) const { return image_->bytes() + offsets_[block]; }

    bagformat::IndexEntry entry(uint32_t position) const;
    // Changes one entry in the image, and the searches with it. False when
    // memory runs out; nothing changes then.
    [[nodiscard]] bool setEntry(uint32_t position, const bagformat::IndexEntry& entry);
    // Writes a new block of empty slots at `offset`, then links the chain's
    // last block to it; the block joins the chain, its slots filed for the
    // searches. False when memory runs out; the image may then hold the new
    // block's bytes, unlinked.
    [[nodiscard]] bool appendBlock(uint32_t offset);
    // Keeps only the first `kept` blocks and builds the searches anew over
    // the image as it now stands. Needs no memory.
    void keepBlocks(uint32_t kept);

    // The first entry in chain order that is a record of key.
    uint32_t findRecord(uint32_t key) const { return records_.first(key); }
    // The last entry in chain order that is a record of key.
    uint32_t findLastRecord(uint32_t key) const { return records_.last(key); }
    // The first free extent in chain order of at least n bytes that is not
    // set aside.
    uint32_t findFreeExtent(uint32_t n) const;
    // True when the extent of the entry at `position` was set aside by the last
    // build and the entry has kept that extent since.
    bool isAside(uint32_t position) const { return aside_[position] != 0; }
    // The first empty slot in chain order.
    uint32_t findEmptySlot() const { return emptySlots_.firstAtLeast(1); }

private:
    // Bytes the store gives to one purpose: the header (with what lies before
    // it), a block, or the extent of the entry at `position`.
    struct Region {
        uint64_t end;
        uint32_t start;
        uint32_t position;  // kNone for the header and the blocks
    };

    bool reserve(uint32_t more);
    uint32_t entryOffset(uint32_t position) const;
    uint32_t firstOverlappingBlock();
    void build();
    void setAside();
    void file(uint32_t position, const bagformat::IndexEntry& e);
    void unfile(uint32_t position, const bagformat::IndexEntry& e);

    BagImage* image_ = nullptr;
    uint32_t entriesPerBlock_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t headerOffset_ = 0;
    std::unique_ptr<uint32_t[]> offsets_;
    uint32_t blocks_ = 0;
    uint32_t capacity_ = 0;  // blocks there is room for
    ChainEnd chainEnd_ = ChainEnd::Complete;

    KeyTable records_;
    PositionTree<uint64_t> freeExtents_;  // size + 1 of a free extent not set aside, else 0
    PositionTree<uint8_t> emptySlots_;    // 1 for an empty slot
    std::unique_ptr<uint8_t[]> aside_;    // per position: 1 when its extent is set aside
    std::unique_ptr<Region[]> regions_;   // room for the header, every block and every extent
    // The last build found no two regions sharing a byte: the later ones of
    // this chain need not look again.
    bool overlapFree_ = false;
};

}  // namespace gadr
