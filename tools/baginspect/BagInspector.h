// Reads a bag file as it stands, without the store, for the tool's dump and
// check and for tests: the header, the index chain block by block, and the
// invariants the format promises. Nothing here writes, and a damaged chain
// (a loop, a block over another, a block past the end of the file) ends the
// walk with a note, where the store's walk ends too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bagfile/BagFormat.h"
#include "os/FileSystem.h"

namespace gadr::baginspect {

enum class EntryState { Record, FreeExtent, EmptySlot, KeyWithoutExtent };

EntryState stateOf(const bagformat::IndexEntry& entry);

struct BlockView {
    uint32_t offset = 0;
    uint32_t next = 0;
    std::vector<bagformat::IndexEntry> entries;
};

enum class ChainEnd {
    Terminated,     // a block with nextBlockOffset 0
    Loops,          // a block links to one already walked
    PastEndOfFile,  // a block does not lie whole inside the file
    Overlaps,       // a block links to one over the header or a block already walked
};

struct BagView {
    uint32_t baseOffset = 0;
    uint64_t fileSize = 0;
    bagformat::BagFileHeader header;
    uint32_t blockSize = 0;
    std::vector<BlockView> chain;
    ChainEnd chainEnd = ChainEnd::Terminated;
    // Where the walk stopped when it did not terminate: the block linked to.
    uint32_t stopOffset = 0;
    // The block that linked there (0 when it was the header).
    uint32_t stopFrom = 0;
    // For Overlaps: the block walked whose bytes the block linked to shares,
    // or, when it shares the header's, none.
    bool stopOverHeader = false;
    uint32_t stopOverBlock = 0;
};

// Reads the header and walks the chain. False, with the reason, when the file
// is not a bag file the store would use: too short, a bad signature, entries
// per block out of range, or a first block at offset 0 or over the header.
bool readBag(File& file, uint32_t baseOffset, BagView& view, std::string& reason);

// The records, sorted by key (and by offset within a key).
std::vector<bagformat::IndexEntry> recordsByKey(const BagView& view);

// One line per broken invariant; empty when the file is sound.
std::vector<std::string> checkBag(const BagView& view);

// An entry as checkBag names it: "record 0x00000005 (10 bytes at 46)" for an
// entry with a key, "free extent (20 bytes at 4)" for a free one.
std::string entryName(const bagformat::IndexEntry& entry);

// How the walk of the chain ended, as checkBag's line says it, when it did not
// end at a block that links nowhere; empty when it did.
std::string chainProblem(const BagView& view);

}  // namespace gadr::baginspect
