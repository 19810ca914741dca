// The record operations and what lies under them: the chain walk (rewind,
// findEntry) and the reservation of file space (allocate).
#include <algorithm>

#include "bagfile/BagFile.h"

namespace gadr {

using namespace bagformat;

namespace {

constexpr uint32_t kAnyOffset = 0xFFFFFFFF;
constexpr uint32_t kFirstOffset = 1;
constexpr uint32_t kRemovalsPerCompaction = 100;

}  // namespace

void BagFile::rewind() {
    MutexLock lock(mutex_);
    readBlock(firstBlockOffset_);
    currentEntry_ = 0;
    chainGuard_.reset(chainLimit_);
}

// A buffer that holds no block of the file (the first block could not be read)
// matches nothing.
bool BagFile::findEntry(uint32_t keyLow, uint32_t keyHigh, uint32_t offsetLow, uint32_t offsetHigh,
                        uint32_t leastSize) {
    MutexLock lock(mutex_);
    if (bufferedBlockOffset_ == kNoOffset) return false;
    for (;;) {
        for (uint32_t m = currentEntry_; m < entriesPerBlock_; ++m) {
            IndexEntry e = getEntry(entryAt(blockBuffer_.get(), m));
            if (e.key >= keyLow && e.key <= keyHigh && e.dataOffset >= offsetLow && e.dataOffset <= offsetHigh &&
                e.size >= leastSize) {
                currentEntry_ = m;
                return true;
            }
        }
        uint32_t next = getNextBlockOffset(blockBuffer_.get());
        if (next == kNoOffset) return false;
        if (!followChain(next)) {
            closeOnError();
            return false;
        }
        currentEntry_ = 0;
    }
}

// An extent that another writer put partly outside the file is never reused:
// writing into it would extend the file past what any entry accounts for.
bool BagFile::extentInsideFile(const IndexEntry& entry) {
    uint64_t size = 0;
    return handle_ && handle_->size(size) && static_cast<uint64_t>(entry.dataOffset) + entry.size <= size;
}

uint32_t BagFile::allocate(uint32_t n) {
    MutexLock lock(mutex_);
    rewind();
    while (findEntry(kFreeKey, kFreeKey, kFirstOffset, kAnyOffset, n)) {
        IndexEntry e = currentIndexEntry();
        if (!extentInsideFile(e)) {
            ++currentEntry_;
            continue;
        }
        uint32_t reserved = e.dataOffset;
        e.dataOffset = reserved + n;
        e.size -= n;
        if (e.size == 0) e.dataOffset = kNoOffset;
        setCurrentIndexEntry(e);
        if (!writeBlock()) {
            closeOnError();
            return 0;
        }
        return reserved;
    }
    uint64_t end = 0;
    if (!handle_ || !handle_->size(end)) return 0;
    uint64_t newEnd = end + n;
    if (newEnd > maxSize_ || !handle_->setEnd(static_cast<uint32_t>(newEnd))) return 0;
    noteFileSize(newEnd);
    // The new length reaches the disk before any entry names the bytes: else a
    // power loss could keep the entry and lose the length, leaving an extent
    // past the end of the file.
    if (!handle_->flush()) return 0;
    return static_cast<uint32_t>(end);
}

bool BagFile::exists(uint32_t key) {
    if (key == kFreeKey || !open()) return false;
    bool found;
    {
        MutexLock lock(mutex_);
        rewind();
        found = findEntry(key, key, kFirstOffset, kAnyOffset, 0);
    }
    close();
    return found;
}

bool BagFile::read(uint32_t key, void* buffer, uint32_t& size) {
    if (key == kFreeKey) {
        size = 0;
        return false;
    }
    if (!open()) return false;
    MutexLock lock(mutex_);
    rewind();
    if (!findEntry(key, key, kFirstOffset, kAnyOffset, 0)) {
        size = 0;
        close();
        return false;
    }
    IndexEntry e = currentIndexEntry();
    uint32_t capacity = size;
    size = e.size;
    if (buffer != nullptr) {
        uint32_t n = std::min(capacity, e.size);
        // Bytes past the end of the file are a damaged record, not the file
        // failing: the read fails and the file stays open, so that the record's
        // owner can tell the two apart and write the record anew.
        if (n > 0 && !extentInsideFile(IndexEntry{e.key, e.dataOffset, n})) {
            close();
            return false;
        }
        if (handle_->read(e.dataOffset, buffer, n) != n) {
            closeOnError();
            return false;
        }
    }
    close();
    return true;
}

bool BagFile::failWrite() {
    closeOnError();
    return false;
}

// The new block is written before the chain's last block links to it, so a
// failure in between leaves at worst unreachable bytes, never a chain block
// that the file lacks.
bool BagFile::addIndexBlock() {
    uint32_t added = allocate(blockSize_);
    if (added == 0) return false;
    for (uint32_t next = getNextBlockOffset(blockBuffer_.get()); next != kNoOffset;
         next = getNextBlockOffset(blockBuffer_.get())) {
        if (!followChain(next)) return false;
    }
    uint32_t last = bufferedBlockOffset_;
    if (!initBlock(added) || !readBlock(last)) return false;
    putNextBlockOffset(blockBuffer_.get(), added);
    if (!writeBlock() || !readBlock(added)) return false;
    currentEntry_ = 0;
    return true;
}

// The order is fixed: the old record is freed, the data's space reserved, then
// an entry found (a new index block reserved after the data), the entry written
// and the data last.
bool BagFile::write(uint32_t key, const void* data, uint32_t size) {
    if (readOnly_ || key == kFreeKey) return false;
    if (!open()) return false;
    MutexLock lock(mutex_);
    remove(key);
    uint32_t reserved = allocate(size);
    if (reserved == 0) return failWrite();
    rewind();
    if (!findEntry(kFreeKey, kFreeKey, kNoOffset, kNoOffset, 0) && !addIndexBlock()) return failWrite();
    setCurrentIndexEntry(IndexEntry{key, reserved, size});
    if (!putBlock(bufferedBlockOffset_, blockBuffer_.get()) ||
        (size > 0 && handle_->write(reserved, data, size) != size) || !handle_->flush()) {
        return withdrawEntry(reserved, size);
    }
    close();
    return true;
}

// The entry may have reached the file while its data did not (or not all of
// it, or not surely): the key would then name a torn record. The entry gives
// the bytes back as free space instead, and the key is left with no record, as
// after any failed write.
bool BagFile::withdrawEntry(uint32_t reserved, uint32_t size) {
    setCurrentIndexEntry(size == 0 ? kEmptySlot : IndexEntry{kFreeKey, reserved, size});
    putBlock(bufferedBlockOffset_, blockBuffer_.get());
    return failWrite();
}

bool BagFile::remove(uint32_t key) {
    if (readOnly_ || key == kFreeKey) return false;
    if (!open()) return false;
    MutexLock lock(mutex_);
    rewind();
    bool removed = false;
    if (findEntry(key, key, kFirstOffset, kAnyOffset, 0)) {
        IndexEntry e = currentIndexEntry();
        e.key = kFreeKey;
        setCurrentIndexEntry(e);
        removed = writeBlock();
    }
    if (removed && ++removalCount_ == kRemovalsPerCompaction) {
        removalCount_ = 0;
        compact();
    }
    close();
    return removed;
}

}  // namespace gadr
