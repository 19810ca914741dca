// The record operations and what lies under them: the three searches, answered
// by the chain in memory (bagfile/BagIndex.h) exactly as a walk from the first
// block would answer them, and the reservation of file space (allocate).
#include <algorithm>

#include "bagfile/BagFile.h"

namespace gadr {

using namespace bagformat;

namespace {

constexpr uint32_t kNone = BagIndex::kNone;
constexpr uint32_t kRemovalsPerCompaction = 100;

}  // namespace

// A search that found nothing went, as a walk, to the end of the chain read:
// where that end is a link the walk may not follow or a block it cannot read,
// the walk fails there and the file is closed. A closed file holds no chain.
uint32_t BagFile::searched(uint32_t position) {
    if (position == kNone && chainEnd_ != ChainEnd::Complete) {
        noteFailure(BagStatus(BagStatus::Code::BrokenChain));
        closeOnError();
    }
    return position;
}

void BagFile::noteFailure(const BagStatus& status) {
    if (failure_.ok()) failure_ = status;
}

// Why the operation under way failed: the first reason noted, else a file
// that is no longer open.
BagStatus BagFile::failure() const { return failure_.ok() ? BagStatus(BagStatus::Code::NotOpen) : failure_; }

uint32_t BagFile::findRecord(uint32_t key) { return searched(index_.findRecord(key)); }

// Free extents set aside are never reused (the index leaves them out): those
// another writer put partly outside the file would extend the file past what
// any entry accounts for, and those over the header, a block, a record or
// another extent would hand out bytes that are not free. A reservation of
// nothing changes no entry unless it takes an extent of nothing whole, and
// sets no end.
uint32_t BagFile::allocate(uint32_t n) {
    MutexLock lock(mutex_);
    if (!handle_) return 0;
    uint32_t at = searched(index_.findFreeExtent(n));
    if (!handle_) return 0;
    if (at != kNone) {
        IndexEntry e = index_.entry(at);
        uint32_t reserved = e.dataOffset;
        IndexEntry rest{kFreeKey, reserved + n, e.size - n};
        if (rest.size == 0) rest.dataOffset = kNoOffset;
        bool changed = rest.dataOffset != e.dataOffset || rest.size != e.size;
        if (changed && !changeEntry(at, rest)) return 0;
        return reserved;
    }
    uint64_t end = index_.fileSize();
    uint64_t newEnd = end + n;
    if (newEnd > maxSize_ || newEnd > kLargestBagFile) {
        noteFailure(BagStatus(BagStatus::Code::NoRoom));
        return 0;
    }
    if (n > 0) {
        // The content in memory grows: only memory can run out.
        if (!handle_->setEnd(static_cast<uint32_t>(newEnd)).ok()) {
            noteFailure(BagStatus(BagStatus::Code::OutOfMemory));
            return 0;
        }
        index_.noteFileGrew(newEnd);
    }
    return static_cast<uint32_t>(end);
}

bool BagFile::exists(uint32_t key) {
    if (key == kFreeKey || !open().ok()) return false;
    bool found;
    {
        MutexLock lock(mutex_);
        found = findRecord(key) != kNone;
    }
    (void)close();
    return found;
}

BagRead BagFile::read(uint32_t key, void* buffer, uint32_t& size) {
    if (key == kFreeKey) {
        size = 0;
        return BagRead::Absent;
    }
    if (!open().ok()) return BagRead::Failed;
    MutexLock lock(mutex_);
    uint32_t at = findRecord(key);
    if (at == kNone) {
        size = 0;
        (void)close();
        // A search that ended at a link it may not follow closed the file: the
        // record may lie beyond it.
        return handle_ ? BagRead::Absent : BagRead::Failed;
    }
    IndexEntry e = index_.entry(at);
    uint32_t capacity = size;
    size = e.size;
    if (buffer != nullptr) {
        uint32_t n = std::min(capacity, e.size);
        // Bytes past the end of the file are a damaged record, not the file
        // failing: the read fails and the file stays open, so that the record's
        // owner can tell the two apart and write the record anew.
        if (n > 0 && static_cast<uint64_t>(e.dataOffset) + n > index_.fileSize()) {
            (void)close();
            return BagRead::Damaged;
        }
        uint32_t got = 0;
        if (!handle_->read(e.dataOffset, buffer, n, got).ok() || got != n) {
            closeOnError();
            return BagRead::Failed;
        }
    }
    (void)close();
    return BagRead::Done;
}

BagStatus BagFile::failWrite() {
    BagStatus status = failure();
    closeOnError();
    return status;
}

// The new block is written before the chain's last block links to it, so a
// failure in between leaves at worst unreachable bytes, never a chain block
// that the file lacks. Returns the new block's first entry.
uint32_t BagFile::addIndexBlock() {
    uint32_t added = allocate(blockSize_);
    if (added == 0) return kNone;
    uint32_t last = index_.blocks() - 1;
    uint32_t block = index_.appendEmptyBlock(added);
    if (!writeBlock(block)) return kNone;
    putNextBlockOffset(index_.blockBytes(last), added);
    if (!writeBlock(last)) return kNone;
    // Room for the next block, so that the writes until then need no memory;
    // without it the next write makes room before it changes anything.
    index_.reserve(1);
    return index_.firstPositionOf(block);
}

// The order is fixed: the old record is freed, the data's space reserved, then
// an entry found (a new index block reserved after the data), the entry written
// and the data last. The memory for such a block, and for the file's content to
// grow by the data and a block, is there beforehand, or made first, while
// nothing has changed yet.
BagStatus BagFile::write(uint32_t key, const void* data, uint32_t size) {
    if (key == kFreeKey) return BagStatus(BagStatus::Code::ReservedKey);
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    BagStatus opened = open();
    if (!opened.ok()) return opened;
    MutexLock lock(mutex_);
    if (!index_.reserve(1) || !handle_->reserve(index_.fileSize() + size + blockSize_)) {
        (void)close();
        return BagStatus(BagStatus::Code::OutOfMemory);
    }
    BagStatus removed = remove(key);
    // A removal that failed closed the file: like every path that ends in
    // closing on an error, this one leaves its own close out.
    if (!removed.ok() && removed.code() != BagStatus::Code::NotFiled) return removed;
    failure_ = BagStatus();
    uint32_t reserved = allocate(size);
    if (reserved == 0) return failWrite();
    uint32_t slot = searched(index_.findEmptySlot());
    if (slot == kNone) slot = addIndexBlock();
    if (slot == kNone) return failWrite();
    index_.setEntry(slot, IndexEntry{key, reserved, size});
    // A record of no bytes has no data to write.
    if (!putBlock(index_.blockOffset(index_.blockOf(slot)), index_.blockBytes(index_.blockOf(slot))) ||
        (size > 0 && !handle_->write(reserved, data, size).ok())) {
        return withdrawEntry(slot, reserved, size);
    }
    return close();
}

// The entry may be held while its data is not (or not all of it): the key
// would then name a torn record once committed. The entry gives the bytes back
// as free space instead, and the key is left with no record, as after any
// failed write.
BagStatus BagFile::withdrawEntry(uint32_t slot, uint32_t reserved, uint32_t size) {
    index_.setEntry(slot, size == 0 ? kEmptySlot : IndexEntry{kFreeKey, reserved, size});
    uint32_t block = index_.blockOf(slot);
    putBlock(index_.blockOffset(block), index_.blockBytes(block));
    return failWrite();
}

// Within one file the store writes, a key names one record. Another writer's
// file may file a key more than once: every record of it is freed, else the
// next one would be found once those before it are gone, and the key would
// outlive its removal, or a write whose entry lands after that record would
// read back its old bytes. They are freed from the last in chain order to the
// first, so that one that cannot be freed leaves the key reading as before.
// Freeing them all is one removal for the count that compacts.
BagStatus BagFile::remove(uint32_t key) {
    if (key == kFreeKey) return BagStatus(BagStatus::Code::ReservedKey);
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    BagStatus opened = open();
    if (!opened.ok()) return opened;
    MutexLock lock(mutex_);
    failure_ = BagStatus();
    bool removed = false;
    if (findRecord(key) != kNone) {
        do {
            uint32_t at = index_.findLastRecord(key);
            IndexEntry e = index_.entry(at);
            e.key = kFreeKey;
            // Freed, bytes the file lacks would become free space once the
            // file grows over them, under records placed there meanwhile.
            if (reachesPastEnd(e, index_.fileSize())) e = kEmptySlot;
            removed = changeEntry(at, e);
        } while (removed && index_.findRecord(key) != kNone);
    }
    BagStatus status = removed ? BagStatus() : handle_ ? BagStatus(BagStatus::Code::NotFiled) : failure();
    if (removed && ++removalCount_ == kRemovalsPerCompaction) {
        removalCount_ = 0;
        (void)compact();
    }
    BagStatus closed = close();
    return status.ok() ? closed : status;
}

}  // namespace gadr
