// The bag file's journal: a file beside the bag file, named after it with
// ".jnl" appended, that holds one transaction's changes while they are being
// written into the bag file, so that a crash in the middle can be finished
// (rolled forward) by the next writer that opens the file.
//
// All fields are u32, little-endian. CRCs are CRC-32 (common/Crc32.h).
//
//   Header, 36 bytes at 0:
//     +0  magic         0x4C4E4A47 (file bytes 47 4A 4E 4C, "GJNL")
//     +4  version       1
//     +8  sectorSize    512: the pieces that the old bytes are checked in
//     +12 oldLength     the bag file's length before the transaction
//     +16 newLength     its length after it
//     +20 regionCount   the regions that follow
//     +24 bodySize      bytes of the regions, from 36 on
//     +28 bodyCrc       CRC of those bytes
//     +32 headerCrc     CRC of bytes 0 to 31
//
//   Region, at 36 and after each other, in the order they are written:
//     +0  offset        where the region lies in the bag file
//     +4  size          its length, at least 1 byte; it ends within newLength
//     +8  oldCrc[p]     for each of the p sectors the region touches (a sector
//                       is 512 bytes at a multiple of 512 in the bag file): the
//                       CRC of the bag file's bytes before the transaction in
//                       that sector's part of the region, cut at oldLength
//     +8 + 4p           the region's new bytes, `size` of them
//
// A journal is live when its header and body check and every sector part of
// every region holds either its old bytes (by oldCrc) or its new bytes (as far
// as the file reaches: a write that grows it may come short), and the
// bag file's length lies between oldLength and newLength: the transaction was
// being written and a power loss tears writes only at sector boundaries.
// Recovery then writes every region again, sets the length to newLength and
// flushes. A journal that does not check was torn before the bag file was
// touched; one whose regions hold other bytes is stale (the file changed since,
// by a writer that does not know the journal). Both are deleted, never used.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

namespace journalformat {

constexpr uint32_t kMagic = 0x4C4E4A47;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kSectorSize = 512;

constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kMagicOffset = 0;
constexpr uint32_t kVersionOffset = 4;
constexpr uint32_t kSectorSizeOffset = 8;
constexpr uint32_t kOldLengthOffset = 12;
constexpr uint32_t kNewLengthOffset = 16;
constexpr uint32_t kRegionCountOffset = 20;
constexpr uint32_t kBodySizeOffset = 24;
constexpr uint32_t kBodyCrcOffset = 28;
constexpr uint32_t kHeaderCrcOffset = 32;

constexpr uint32_t kRegionOffsetOffset = 0;
constexpr uint32_t kRegionSizeOffset = 4;
constexpr uint32_t kRegionOldCrcsOffset = 8;

// The sectors that `size` bytes at `offset` touch.
constexpr uint32_t sectorsTouched(uint32_t offset, uint32_t size) {
    return static_cast<uint32_t>((uint64_t{offset} + size - 1) / kSectorSize - offset / kSectorSize + 1);
}

}  // namespace journalformat

// A region of the bag file and its new bytes.
struct JournalRegion {
    uint32_t offset = 0;
    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
};

// What a journal holds, its regions pointing into the journal's bytes.
struct JournalContent {
    uint32_t oldLength = 0;
    uint32_t newLength = 0;
    uint32_t regionCount = 0;
    std::unique_ptr<JournalRegion[]> regions;
    // Where each region's old CRCs lie in the journal's bytes.
    std::unique_ptr<const uint8_t*[]> oldCrcs;
};

// What a journal's path adds to its bag file's.
constexpr char kJournalSuffix[] = ".jnl";

// `path` with `suffix` appended. Null when memory runs out.
TextBlock pathWithSuffix(const char* path, const char* suffix);

// The journal's path for a bag file's: ".jnl" appended. Null when memory runs
// out.
TextBlock journalPath(const char* bagPath);

// The journal for a transaction that takes the bag file (now oldLength bytes
// long) to newLength bytes with the regions written, which must not overlap
// and must end within newLength. The old bytes are read from the bag file for
// their CRCs. Null when memory runs out or a read fails.
ByteBlock encodeJournal(File& bag, uint32_t oldLength, uint32_t newLength, const JournalRegion* regions, uint32_t count,
                        uint32_t& journalSize);

// Checks a journal's bytes and finds its regions. False when it does not check
// (torn, or no journal of ours), or memory runs out (then `outOfMemory`).
bool decodeJournal(const uint8_t* bytes, uint32_t size, JournalContent& content, bool& outOfMemory);

// Writes the regions in order, sets the length to newLength when it differs,
// and flushes. False on any failure.
bool applyRegions(File& bag, const JournalRegion* regions, uint32_t count, uint32_t newLength);

enum class Recovery {
    NoJournal,  // none beside the file
    Finished,   // a live journal, written into the file, which is flushed; the journal is deleted
    Discarded,  // a torn or stale one, deleted
    Failed,     // one that could not be read, used or deleted: the file must not be used now
};

// Finds the journal beside a bag file that the caller holds open for writing,
// and finishes or discards it.
Recovery recoverJournal(const char* bagPath, File& bag);

// Whether a journal lies beside the bag file (whatever it holds).
bool journalPresent(const char* bagPath);

}  // namespace gadr
