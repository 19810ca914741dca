// The working copy of one DMI group's row index: the group's rows by row key,
// each with the instance its row record is stored under, chained in the order
// in which they were first registered (layout in dmi/DmiFormat.h). It lives
// within one row registration: loaded, given one row, written back.
//
// A stored index whose entry count does not match its length exactly keeps the
// whole entries it holds, as many as its count names at most, and the last of
// them ends the chain; one too short for its head is replaced. When memory
// runs out the row at hand is not added; a stored index held back
// (dmi/StoredRecord.h) is never written over.
#pragma once

#include <cstdint>

#include "dmi/StoredRecord.h"

namespace gadr {

class BagFile;

class DmiRowIndex {
public:
    // Loads the group's index.
    DmiRowIndex(BagFile& bag, uint16_t groupId);
    // Deletes a stored index left without entries, else writes back a changed
    // one.
    ~DmiRowIndex();
    DmiRowIndex(const DmiRowIndex&) = delete;
    DmiRowIndex& operator=(const DmiRowIndex&) = delete;

    // 1 when the stored index was taken in, else 0 (the index is then empty).
    uint32_t load();
    // The entry with that row key, or null; always null for 0xFFFF.
    const uint8_t* findEntry(uint16_t rowKey) const;
    // Lists the row under its row key, or gives a listed row key the instance;
    // 0xFFFF, the chain's end mark, is never listed. 1.
    uint32_t addRow(uint16_t rowKey, uint16_t instance);

    uint32_t key() const { return image_.key(); }
    uint32_t capacity() const { return image_.capacity(); }
    uint32_t used() const { return image_.used(); }
    // The record image, `used` bytes; null without a buffer.
    const uint8_t* buffer() const { return image_.bytes(); }

private:
    uint32_t entryCount() const;
    uint8_t* entry(uint16_t rowKey);
    bool createBuffer();

    StoredRecordImage image_;
};

}  // namespace gadr
