/*
 * Moves one record between the bag and a heap buffer, and decides at write-back whether the stored
 * copy is removed, replaced or left alone. load() sorts the outcome through loadRecord(), and its
 * heldBack_ verdict later makes pendingWriteBack() answer Nothing. create() and reserve() swap in
 * a new buffer only once its allocation has succeeded.
 */
#include "dmi/StoredRecord.h"

#include <cstring>

#include "bagfile/BagFile.h"

namespace gadr {

StoredRecordImage::StoredRecordImage(BagFile& bag, uint32_t key) : key_(key), bag_(bag), opened_(bag.open().ok()) {}

StoredRecordImage::~StoredRecordImage() {
    // Closes only an open that succeeded, so the store's nesting count stays balanced.
    if (opened_) (void)bag_.close();
}

bool StoredRecordImage::load(const StoredRecordRules& rules) {
    buffer_.reset();
    capacity_ = 0;
    used_ = 0;
    ByteBlock record;
    uint32_t length = 0;
    Load outcome = loadRecord(rules, record, length);
    heldBack_ = outcome == Load::HeldBack;
    if (outcome != Load::Loaded) return false;
    uint32_t kept = length;
    // A refusal leaves heldBack_ false, so a newly created image may replace the stored record.
    if (!rules.takeIn(record.get(), kept)) return false;
    buffer_ = std::move(record);
    // A record of 20 bytes cut to 16 gives capacity 20 and used 16, leaving 4 bytes to fill before
    // reserve() must grow.
    capacity_ = length;
    used_ = kept;
    return true;
}

namespace {

// A damaged record is replaced like a missing one; a store that failed says
// nothing about the record.
bool heldBackBy(BagRead outcome) { return outcome == BagRead::Failed; }

}  // namespace

StoredRecordImage::Load StoredRecordImage::loadRecord(const StoredRecordRules& rules, ByteBlock& record,
                                                      uint32_t& length) {
    if (!opened_) return Load::HeldBack;
    uint8_t probe[kMaxProbeSize] = {};
    length = rules.probeSize;
    BagRead outcome = bag_.read(key_, probe, length);
    if (outcome != BagRead::Done) return heldBackBy(outcome) ? Load::HeldBack : Load::Absent;
    if (rules.probeFits != nullptr && !rules.probeFits(probe, length, key_)) return Load::Absent;

    record = allocateBytes(length);
    if (!record) return Load::HeldBack;
    uint32_t read = length;
    outcome = bag_.read(key_, record.get(), read);
    if (outcome != BagRead::Done) return heldBackBy(outcome) ? Load::HeldBack : Load::Absent;
    // A second read of another length no longer matches the probed size, so its bytes are not
    // used.
    return read == length ? Load::Loaded : Load::Absent;
}

bool StoredRecordImage::create(uint32_t size, uint32_t headSize) {
    ByteBlock block = allocateBytes(size);
    if (!block) return false;
    std::memset(block.get(), 0, size);
    buffer_ = std::move(block);
    capacity_ = size;
    used_ = headSize;
    return true;
}

// Grows by one step at most: with capacity 100 and step 32, needing 120 gives 132, while needing
// 140 fails.
bool StoredRecordImage::reserve(uint64_t needed, uint32_t step) {
    if (needed <= capacity_) return true;
    uint64_t grown = uint64_t(capacity_) + step;
    if (grown > UINT32_MAX || grown < needed) return false;
    ByteBlock block = allocateBytes(static_cast<size_t>(grown));
    if (!block) return false;
    std::memcpy(block.get(), buffer_.get(), used_);
    buffer_ = std::move(block);
    capacity_ = static_cast<uint32_t>(grown);
    return true;
}

StoredRecordImage::WriteBack StoredRecordImage::pendingWriteBack(uint32_t entries) const {
    if (heldBack_ || !buffer_) return WriteBack::Nothing;
    // Tested before dirty_, so an entryless stored record goes even when the image is unchanged.
    if (entries == 0 && bag_.exists(key_)) return WriteBack::Remove;
    return dirty_ ? WriteBack::Write : WriteBack::Nothing;
}

// The results are not looked at: a record that stays behind is written over,
// or deleted, at the next write-back, and the host finds the row missing or
// stale meanwhile; nobody else is told.
void StoredRecordImage::removeStored() { (void)bag_.remove(key_); }

// Stores used_ bytes, so spare capacity stays out of the bag.
void StoredRecordImage::writeStored() {
    (void)bag_.write(key_, buffer_.get(), used_);
    dirty_ = false;
}

}  // namespace gadr
