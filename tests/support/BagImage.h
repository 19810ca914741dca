// Bag file images in memory, for tests: headers and index blocks built from
// entries, placed at chosen offsets, read back, and judged by the inspector.
// Beside them, an independent reading of an image by key, as the host's DMI
// service provider sees a file, which shares no code with the store or the
// inspector; and small images to start a test from a file another writer made.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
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

constexpr IndexEntry freeExtent(uint32_t offset, uint32_t size) { return IndexEntry{bagformat::kFreeKey, offset, size}; }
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

using BagRecords = std::map<uint32_t, std::string>;

// The records of a bag file image, or false with a reason when the image is not
// a sound DMI bag file (bad header, chain outside the file or looping, record
// outside the file, a key twice).
bool readBagRecords(const std::string& image, BagRecords& records, std::string& problem);

// A DMI bag file with 20 entries per block holding these records in this order
// (at most 20), their data after the first index block.
std::string buildBagImage(const std::vector<std::pair<uint32_t, std::string>>& records);

}  // namespace gadr::testing
