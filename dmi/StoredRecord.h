// The working image of one DMI record of the bag file, as group rows and row
// indexes keep it: the record's key, a buffer holding the image (used bytes
// within capacity), whether it changed, and whether a stored record lies
// behind a failure, which is then left alone.
//
// Loading reads a record that another writer may have stored: a short first
// read learns its length (or that there is none), then the whole record is
// read and judged before it is used. A missing or damaged record, or one the
// rules refuse, leaves the image empty, and the first write-back replaces it.
// A record that memory could not be had for, that the store failed to give,
// or a store the image could not open, holds the image back: nothing is
// written or removed.
// The image holds the store open (its own nesting of the store's open) for its
// whole life, so the file stays the one it was loaded from.
#pragma once

#include <cstdint>

#include "common/Heap.h"

namespace gadr {

class BagFile;

constexpr uint32_t kMaxProbeSize = 16;

struct StoredRecordRules {
    uint32_t probeSize;  // what the first read takes (at most kMaxProbeSize)
    // Whether the first bytes may belong to the record of `key`; null: any.
    bool (*probeFits)(const uint8_t* probe, uint32_t length, uint32_t key);
    // Whether the whole record can be taken in; the rules may make it usable
    // first (for instance cut to what it can be trusted with), leaving the
    // length it is to be taken in with.
    bool (*takeIn)(uint8_t* record, uint32_t& length);
};

class StoredRecordImage {
public:
    StoredRecordImage(BagFile& bag, uint32_t key);
    ~StoredRecordImage();
    StoredRecordImage(const StoredRecordImage&) = delete;
    StoredRecordImage& operator=(const StoredRecordImage&) = delete;

    // Drops the image and takes in the stored record by the rules. True when a
    // record was taken in: capacity and used are then its length.
    bool load(const StoredRecordRules& rules);

    // A new zero-filled buffer of `size` bytes, the first `headSize` of them
    // used. False when memory runs out (the image is then unchanged).
    bool create(uint32_t size, uint32_t headSize);
    // Room for `needed` bytes, growing the buffer by `step` when it is short.
    // False when memory runs out or the size would wrap (the buffer is then
    // unchanged).
    bool reserve(uint64_t needed, uint32_t step);

    // Deletes the stored record when the image's record counts no `entries`,
    // else stores a changed image, which `prepare` sees first, and marks it
    // unchanged. Nothing happens to an image held back, or without a buffer.
    template <typename Prepare>
    void writeBack(uint32_t entries, Prepare prepare) {
        switch (pendingWriteBack(entries)) {
            case WriteBack::Remove:
                removeStored();
                break;
            case WriteBack::Write:
                prepare(buffer_.get());
                writeStored();
                break;
            case WriteBack::Nothing:
                break;
        }
    }

    uint32_t key() const { return key_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t used() const { return used_; }
    void setUsed(uint32_t used) { used_ = used; }
    bool dirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }
    bool heldBack() const { return heldBack_; }
    // The buffer, null without one.
    uint8_t* bytes() { return buffer_.get(); }
    const uint8_t* bytes() const { return buffer_.get(); }
    BagFile& bag() const { return bag_; }

private:
    enum class WriteBack { Nothing, Remove, Write };
    WriteBack pendingWriteBack(uint32_t entries) const;
    void removeStored();
    void writeStored();

    enum class Load { Loaded, Absent, HeldBack };
    Load loadRecord(const StoredRecordRules& rules, ByteBlock& record, uint32_t& length);

    uint32_t key_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    ByteBlock buffer_;
    BagFile& bag_;
    bool dirty_ = false;
    bool opened_;
    bool heldBack_ = false;
};

}  // namespace gadr
