// The bag file's index chain in memory: every block of the chain, byte for byte
// as the file holds it, read once when the file is opened and changed only
// together with the file. Beside the blocks it keeps what the three searches of
// the store need, so that none of them walks the chain:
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
#include "bagfile/KeyTable.h"
#include "bagfile/PositionTree.h"
#include "common/Heap.h"

namespace gadr {

class BagIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // Starts an empty chain of blocks of E entries, for a store whose header
    // lies at `headerOffset`. False when memory runs out.
    bool start(uint32_t entriesPerBlock, uint32_t headerOffset);
    // Releases everything: the file is closed.
    void clear();

    // Room for `more` blocks beyond those held, so that adding them and filing
    // their entries needs no memory. False when memory runs out (nothing
    // changes then).
    bool reserve(uint32_t more);

    // Adds a block at the end of the chain, in the room reserved: its bytes,
    // to be filled by the caller, and its file offset.
    uint8_t* appendBlock(uint32_t offset);
    // Adds a new block of empty slots that links nowhere, in the room reserved,
    // its slots filed for the searches. Returns the block's number.
    uint32_t appendEmptyBlock(uint32_t offset);
    // Takes the last block off again (its bytes could not be read).
    void dropLastBlock();
    // Keeps only the first `kept` blocks.
    void keepBlocks(uint32_t kept);
    // The first block in chain order whose bytes the header (or what lies
    // before it) or a block before it in the chain holds too, a block read a
    // second time among them; blocks() when there is none.
    uint32_t firstOverlappingBlock();
    // Builds the searches anew over the blocks held, for a file of `fileSize`
    // bytes, and sets aside the extents that overlap anything or reach past
    // the end. Needs no memory beyond the room reserved.
    void build(uint64_t fileSize);

    uint32_t blocks() const { return blocks_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t blockOffset(uint32_t block) const { return offsets_[block]; }
    uint8_t* blockBytes(uint32_t block) { return bytes_.get() + static_cast<size_t>(block) * blockSize_; }
    // The bytes of all blocks, one after another in chain order.
    const uint8_t* chainBytes() const { return bytes_.get(); }
    uint32_t blockOf(uint32_t position) const { return position / entriesPerBlock_; }
    uint32_t firstPositionOf(uint32_t block) const { return block * entriesPerBlock_; }

    bagformat::IndexEntry entry(uint32_t position) const;
    // Changes one entry in its block, and the searches with it.
    void setEntry(uint32_t position, const bagformat::IndexEntry& entry);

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

    uint64_t fileSize() const { return fileSize_; }
    // The file grew to `size` bytes. An extent set aside stays aside: the
    // bytes the file grew by belong to the records that grew it.
    void noteFileGrew(uint64_t size) { fileSize_ = size; }

private:
    // Bytes the store gives to one purpose: the header (with what lies before
    // it), a block, or the extent of the entry at `position`.
    struct Region {
        uint64_t end;
        uint32_t start;
        uint32_t position;  // kNone for the header and the blocks
    };

    const uint8_t* entryBytes(uint32_t position) const;
    void setAside();
    void file(uint32_t position, const bagformat::IndexEntry& e);
    void unfile(uint32_t position, const bagformat::IndexEntry& e);

    uint32_t entriesPerBlock_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t headerOffset_ = 0;
    ByteBlock bytes_;
    std::unique_ptr<uint32_t[]> offsets_;
    uint32_t blocks_ = 0;
    uint32_t capacity_ = 0;  // blocks there is room for

    KeyTable records_;
    PositionTree<uint64_t> freeExtents_;  // size + 1 of a free extent not set aside, else 0
    PositionTree<uint8_t> emptySlots_;    // 1 for an empty slot
    std::unique_ptr<uint8_t[]> aside_;    // per position: 1 when its extent is set aside
    std::unique_ptr<Region[]> regions_;   // room for the header, every block and every extent
    uint64_t fileSize_ = 0;
    // The last build found no two regions sharing a byte: the later ones of
    // this chain need not look again.
    bool overlapFree_ = false;
};

}  // namespace gadr
