// The bag file format: a keyed record store in one file, shared byte for byte
// with the host's DMI service provider.
//
// All fields are u32, little-endian; every position is an absolute file offset.
// The store begins at a base offset B (0 for the DMI store).
//
//   Header, 16 bytes at B:
//     +0  magic             the store's magic (0x444D4931 for the DMI store)
//     +4  signature         always 0xFE348911
//     +8  entriesPerBlock   E, entries in every index block of the file
//     +12 firstBlockOffset  the first index block (B + 16 in files we create)
//
//   Index block, 4 + 12·E bytes, anywhere in the file:
//     +0  nextBlockOffset   the next block of the chain; 0 ends the chain
//     +4  E index entries of 12 bytes each
//
//   Index entry, 12 bytes:
//     +0  key               the record's key; 0xFFFFFFFF marks a free entry
//     +4  dataOffset        the extent the entry describes; 0 for none
//     +8  size              the extent's length in bytes
//
//   An entry is a record (key not 0xFFFFFFFF, dataOffset not 0), a free extent
//   (key 0xFFFFFFFF, dataOffset not 0) or an empty slot {0xFFFFFFFF, 0, 0}.
//   Everything that is neither the header nor an index block is data area:
//   record bytes and free extents. None of these overlap.
#pragma once

#include <cstdint>

#include "common/LittleEndian.h"

namespace gadr {

namespace bagformat {

// Header.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kHeaderMagicOffset = 0;
constexpr uint32_t kHeaderSignatureOffset = 4;
constexpr uint32_t kHeaderEntriesPerBlockOffset = 8;
constexpr uint32_t kHeaderFirstBlockOffset = 12;
constexpr uint32_t kSignature = 0xFE348911;

// Index block.
constexpr uint32_t kBlockNextOffset = 0;
constexpr uint32_t kBlockEntriesOffset = 4;

// Index entry.
constexpr uint32_t kIndexEntrySize = 12;
constexpr uint32_t kEntryKeyOffset = 0;
constexpr uint32_t kEntryDataOffset = 4;
constexpr uint32_t kEntrySizeOffset = 8;

// The key of free entries; no record can be filed under it.
constexpr uint32_t kFreeKey = 0xFFFFFFFF;
// A dataOffset of 0 describes no extent; a block offset of 0 ends the chain.
constexpr uint32_t kNoOffset = 0;

// What the module's own files use.
constexpr uint32_t kDmiMagic = 0x444D4931;
constexpr uint32_t kDefaultEntriesPerBlock = 20;
constexpr uint32_t kUnlimitedSize = 0xFFFFFFFF;

// The largest E a file may declare. The header comes from another writer, and a
// block is held in memory whole: 65535 entries make a block of 786,424 bytes,
// far beyond any file seen, and a header beyond it is refused like a foreign one.
constexpr uint32_t kMaxEntriesPerBlock = 0xFFFF;

constexpr uint32_t blockSizeFor(uint32_t entriesPerBlock) {
    return kBlockEntriesOffset + kIndexEntrySize * entriesPerBlock;
}

constexpr bool isUsableEntriesPerBlock(uint32_t entriesPerBlock) {
    return entriesPerBlock != 0 && entriesPerBlock <= kMaxEntriesPerBlock;
}

struct BagFileHeader {
    uint32_t magic = 0;
    uint32_t signature = 0;
    uint32_t entriesPerBlock = 0;
    uint32_t firstBlockOffset = 0;
};

inline BagFileHeader getHeader(const uint8_t* p) {
    BagFileHeader h;
    h.magic = getU32(p + kHeaderMagicOffset);
    h.signature = getU32(p + kHeaderSignatureOffset);
    h.entriesPerBlock = getU32(p + kHeaderEntriesPerBlockOffset);
    h.firstBlockOffset = getU32(p + kHeaderFirstBlockOffset);
    return h;
}

inline void putHeader(uint8_t* p, const BagFileHeader& h) {
    putU32(p + kHeaderMagicOffset, h.magic);
    putU32(p + kHeaderSignatureOffset, h.signature);
    putU32(p + kHeaderEntriesPerBlockOffset, h.entriesPerBlock);
    putU32(p + kHeaderFirstBlockOffset, h.firstBlockOffset);
}

struct IndexEntry {
    uint32_t key = kFreeKey;
    uint32_t dataOffset = kNoOffset;
    uint32_t size = 0;

    bool isFree() const { return key == kFreeKey; }
    bool isRecord() const { return key != kFreeKey && dataOffset != kNoOffset; }
    bool isFreeExtent() const { return key == kFreeKey && dataOffset != kNoOffset; }
    bool isEmptySlot() const { return key == kFreeKey && dataOffset == kNoOffset; }
};

constexpr IndexEntry kEmptySlot{};

// True when the entry's extent holds bytes beyond the file's `fileSize` bytes.
// An extent of no bytes holds none, wherever it points: the zero-length
// records and extents of the store's own files often point past the end.
inline bool reachesPastEnd(const IndexEntry& e, uint64_t fileSize) {
    return e.size > 0 && static_cast<uint64_t>(e.dataOffset) + e.size > fileSize;
}

// Entry m of the index block at `block`.
inline uint8_t* entryAt(uint8_t* block, uint32_t m) { return block + kBlockEntriesOffset + kIndexEntrySize * m; }
inline const uint8_t* entryAt(const uint8_t* block, uint32_t m) {
    return block + kBlockEntriesOffset + kIndexEntrySize * m;
}

inline IndexEntry getEntry(const uint8_t* p) {
    IndexEntry e;
    e.key = getU32(p + kEntryKeyOffset);
    e.dataOffset = getU32(p + kEntryDataOffset);
    e.size = getU32(p + kEntrySizeOffset);
    return e;
}

inline void putEntry(uint8_t* p, const IndexEntry& e) {
    putU32(p + kEntryKeyOffset, e.key);
    putU32(p + kEntryDataOffset, e.dataOffset);
    putU32(p + kEntrySizeOffset, e.size);
}

inline uint32_t getNextBlockOffset(const uint8_t* block) { return getU32(block + kBlockNextOffset); }
inline void putNextBlockOffset(uint8_t* block, uint32_t offset) { putU32(block + kBlockNextOffset, offset); }

}  // namespace bagformat

}  // namespace gadr
