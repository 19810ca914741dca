// Loading a DMI record that another writer may have stored: rows and row
// indexes read it the same way, a short first read learning its length (or
// that there is none), then the whole record, judged before it is used.
#pragma once

#include <cstdint>

#include "common/Heap.h"

namespace gadr {

class BagFile;

enum class StoredRecordLoad {
    Loaded,    // the record is in hand
    Absent,    // no usable record: the owner starts empty and replaces it
    HeldBack,  // a record may lie behind a failure: the owner leaves it alone
};

struct StoredRecordRules {
    uint32_t probeSize;  // what the first read takes (at most kMaxProbeSize)
    // Whether the first bytes may belong to the record of `key`; null: any.
    bool (*probeFits)(const uint8_t* probe, uint32_t length, uint32_t key);
    bool (*wellFormed)(const uint8_t* record, uint32_t length);
};

constexpr uint32_t kMaxProbeSize = 16;

// The record of `key`, of `length` bytes, when Loaded. storeHeld: the caller's
// own open of the store succeeded; without it the store says nothing.
StoredRecordLoad loadStoredRecord(BagFile& bag, bool storeHeld, uint32_t key, const StoredRecordRules& rules,
                                  ByteBlock& record, uint32_t& length);

}  // namespace gadr
