// A way out of a damaged bag file: the records of a file that read back whole,
// written into a new file by the store itself, and what was dropped and why.
//
// The file's bytes are read as another writer left them: the chain is walked
// as the inspector walks it (bounded, never looping, never outside the bytes),
// and each key's record is the one a search of the store finds, the first of
// the key in chain order. A record is kept unless:
//
//   - it is a later record of a key filed before it: the store never reads it;
//   - its entry names no extent (a key with offset 0): the store passes over it;
//   - its bytes run past the end of the file: the file lacks them;
//   - its bytes overlap the header, a block of the chain or the bytes of
//     another key's record: they belong to the header or the block, and of two
//     records over the same bytes at most one holds its own, which cannot be
//     told, so both go. A free extent over a record does not count: it holds
//     nothing, and only a later write into it would spoil the record;
//   - the store's own check of its records finds it malformed (for the DMI
//     store: a row or row index that does not decode).
//
// Records of no bytes hold nothing, wherever they point: only the store's
// check may drop them (a DMI row or row index is never that short). The
// blocks beyond where the walk stopped (a block past the end of the file or
// over the header or another block) are not read: their records are lost, and
// the recovery says where the chain stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bagfile/BagFormat.h"
#include "bagfile/BagStatus.h"
#include "tools/baginspect/BagInspector.h"

namespace gadr::baginspect {

// The store whose file is recovered: the one with this magic, or any.
struct RecoveryStore {
    bool anyMagic = false;
    uint32_t magic = bagformat::kDmiMagic;
};

// What is wrong with a record's bytes as the store's records go; empty when
// nothing is.
using RecordCheck = std::function<std::vector<std::string>(uint32_t key, const uint8_t* bytes, uint32_t size)>;

enum class DropCause { LaterRecordOfKey, NoExtent, PastEndOfFile, Overlaps, Malformed };

struct DroppedRecord {
    bagformat::IndexEntry entry;
    // Where the entry is filed: entry `slot` of the block at `blockOffset`.
    uint32_t blockOffset = 0;
    uint32_t slot = 0;
    DropCause cause = DropCause::Malformed;
    // Why, as a phrase that follows the record's name: "runs past the end of
    // the file (300 bytes)".
    std::string reason;
};

struct Recovery {
    BagView view;
    // The records kept, by key: their entries in the file read.
    std::vector<bagformat::IndexEntry> kept;
    // Every other entry with a key, in chain order.
    std::vector<DroppedRecord> dropped;
};

// What planRecovery made of the bytes: a plan, or why none: they are not a bag
// file (a header readBag refuses), or the bag file of another store than the
// one asked for.
enum class Planned { Made, NotABagFile, OtherMagic };

// Reads the file's `size` bytes and decides on every entry of its chain that
// has a key. The reason of a refusal is readBag's, or "magic 0x…, not 0x…". A
// first index block outside the file, which the store refuses as it opens the
// file, leaves no record to keep. `check` may be empty: the records are then
// not judged beyond their extents.
Planned planRecovery(const uint8_t* bytes, uint32_t size, const RecoveryStore& store, const RecordCheck& check,
                     Recovery& recovery, std::string& reason);

// How the walk of the chain ended, when it did not end at a block that links
// nowhere, and what that cost ("the index chain loops: …"); empty when it did.
std::string chainNote(const BagView& view);

// Writes the records kept into a new bag file at `path` through the store, in
// key order and in one commit, with the file's magic and entries per block, so
// that the new file is made as the module makes its files. `bytes` are the
// file's bytes that planRecovery read. Done, or the store's reason; a failure
// after the store made the file removes it again. The store makes the file at
// its first open and never replaces one there: it refuses what stands at
// `path`, as the creation's status says, unless it is a bag file of the store,
// which it opens. Callers make sure that nothing stands there first. The new
// file is made on `fileSystem`.
BagStatus writeRecovered(const Recovery& recovery, const uint8_t* bytes, const char* path, FileSystem& fileSystem);

}  // namespace gadr::baginspect
