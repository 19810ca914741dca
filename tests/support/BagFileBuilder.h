// Bag file images built block by block, for tests of the store: headers and
// index blocks from entries, placed at chosen offsets, read back, and judged by
// the inspector the tool uses.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bagfile/BagFormat.h"
#include "tests/support/Bytes.h"

namespace gadr::bagformat {

inline bool operator==(const IndexEntry& a, const IndexEntry& b) {
    return a.key == b.key && a.dataOffset == b.dataOffset && a.size == b.size;
}
inline bool operator!=(const IndexEntry& a, const IndexEntry& b) { return !(a == b); }
inline void PrintTo(const IndexEntry& e, std::ostream* out) {
    *out << "{0x" << std::hex << e.key << std::dec << ", " << e.dataOffset << ", " << e.size << "}";
}

}  // namespace gadr::bagformat

namespace gadr::testing {

using bagformat::IndexEntry;

constexpr IndexEntry freeExtent(uint32_t offset, uint32_t size) {
    return IndexEntry{bagformat::kFreeKey, offset, size};
}
constexpr IndexEntry emptySlot() { return IndexEntry{}; }

Bytes bagHeader(uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock, uint32_t firstBlockOffset = 16,
                uint32_t magic = bagformat::kDmiMagic, uint32_t signature = bagformat::kSignature);

// An index block: the entries given, then empty slots up to E.
Bytes indexBlock(uint32_t next, const std::vector<IndexEntry>& entries,
                 uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock);

// Copies bytes into the image at offset, growing it with zeros as needed.
void place(Bytes& image, uint32_t offset, const Bytes& bytes);

// A file as the store creates it: header and one block of empty slots.
Bytes newBagFile(uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock);

std::vector<IndexEntry> blockEntriesAt(const Bytes& image, uint32_t offset,
                                       uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock);
uint32_t nextBlockAt(const Bytes& image, uint32_t offset);

// What the inspector finds wrong with the image: the reason it is not a bag
// file, or one line per broken invariant. Empty when sound.
std::vector<std::string> bagProblems(const Bytes& image);

}  // namespace gadr::testing
