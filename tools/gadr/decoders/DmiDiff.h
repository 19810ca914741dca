// What differs between two DMI bag files, record by record by key: records
// added and removed, and for a record in both whose bytes differ, what
// changed: a row's expiry stamp and its attributes one by one (by id), a row
// index's entries (by row key). Where the records are laid out in their files
// does not count, only what they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gadr/decoders/DmiDecoders.h"
#include "tools/gadr/decoders/DmiView.h"

namespace gadr::tool {

enum class DiffKind { Added, Removed, Changed };

struct AttributeDiff {
    DiffKind kind = DiffKind::Changed;
    uint32_t id = 0;
    // The attribute in the first file (Removed, Changed) and the second (Added, Changed).
    DmiAttributeView before;
    DmiAttributeView after;
};

struct IndexEntryDiff {
    DiffKind kind = DiffKind::Changed;
    uint16_t rowKey = 0;
    DmiIndexEntryView before;
    DmiIndexEntryView after;
};

struct RecordDiff {
    DiffKind kind = DiffKind::Changed;
    uint32_t key = 0;
    bool isIndex = false;  // the group's row index record, not a row
    // A changed row: its expiry stamps, when they differ.
    bool expiryChanged = false;
    DmiStamp expiryBefore;
    DmiStamp expiryAfter;
    std::vector<AttributeDiff> attributes;
    std::vector<IndexEntryDiff> entries;
    // The bytes differ in a way the lists above don't show: the order of the
    // attributes or entries, a head field, bytes the decoder could not place.
    bool otherBytesDiffer = false;
};

// The differences from the records of one file to those of another, by key.
std::vector<RecordDiff> diffDmiRecords(const std::vector<DmiRecord>& before, const std::vector<DmiRecord>& after);

}  // namespace gadr::tool
