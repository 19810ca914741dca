// The working copy of one DMI group's row index: the group's rows by row key,
// each with the instance its row record is stored under, chained in the order
// in which they were first registered (layout in dmi/DmiFormat.h). It lives
// within one row registration: loaded, given one row, written back.
//
// A stored index whose entry count does not match its length exactly is not
// trusted: the index starts empty and replaces it at the write-back. When
// memory runs out the row at hand is not added; a stored index the object
// could not take in is never written over. The same holds for a stored index
// the store failed to give, or a store the object could not open; it holds the
// store open for its whole life.
#pragma once

#include <cstdint>

#include "common/Heap.h"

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

    uint32_t key() const { return key_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t used() const { return used_; }
    // The record image, `used` bytes; null without a buffer.
    const uint8_t* buffer() const { return buffer_.get(); }

private:
    uint32_t entryCount() const;
    void writeBack();
    uint8_t* entry(uint16_t rowKey);
    bool createBuffer();
    bool ensureCapacity();

    uint32_t key_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    ByteBlock buffer_;
    BagFile& bag_;
    bool dirty_ = false;
    // The object's own nesting of the store's open, when it succeeded.
    bool opened_;
    // A stored index that memory could not be had for, or that the store
    // failed to say or give: left alone.
    bool heldBack_ = false;
};

}  // namespace gadr
