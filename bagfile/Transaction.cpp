#include "bagfile/Transaction.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gadr {

namespace {

constexpr uint64_t kLargestLength = 0xFFFFFFFFu;
// Bytes compared with the file at a time, to tell a commit that changes
// nothing.
constexpr uint32_t kCompareChunk = 4096;
// Room the content is given beyond the file's length when it is read: a
// publishing call's growth, a record and an index block or two, then needs no
// memory beyond what the open took.
constexpr uint64_t kGrowthRoom = 4096;
// What the journal of an earlier build added to the bag file's path.
constexpr char kJournalSuffix[] = ".jnl";

// `path` with `suffix` appended. Null when memory runs out.
TextBlock pathWithSuffix(const char* path, const char* suffix) {
    size_t length = std::strlen(path);
    size_t suffixLength = std::strlen(suffix);
    TextBlock joined(new (std::nothrow) char[length + suffixLength + 1]);
    if (!joined) return joined;
    std::memcpy(joined.get(), path, length);
    std::memcpy(joined.get() + length, suffix, suffixLength + 1);
    return joined;
}

BagStatus outOfMemory() { return BagStatus(BagStatus::Code::OutOfMemory); }

}  // namespace

std::unique_ptr<Transaction> Transaction::over(std::unique_ptr<File> file, uint32_t length, BagStatus& status) {
    std::unique_ptr<Transaction> t(new (std::nothrow) Transaction);
    if (!t || (!t->reserve(length + kGrowthRoom) && !t->reserve(length))) {
        status = outOfMemory();
        return nullptr;
    }
    uint32_t got = 0;
    OsStatus read = length == 0 ? OsStatus() : file->read(0, t->content_.get(), length, got);
    if (read.ok() && got != length) read = osStatusOf(OsCondition::IoError);
    if (!read.ok()) {
        status = BagStatus::systemFailed(BagStatus::Step::ReadFile, read);
        return nullptr;
    }
    t->file_ = std::move(file);
    t->length_ = length;
    t->fileLength_ = length;
    status = BagStatus();
    return t;
}

std::unique_ptr<Transaction> Transaction::create(const char* bagPath, const uint8_t* content, uint32_t size,
                                                 BagStatus& status) {
    std::unique_ptr<Transaction> t(new (std::nothrow) Transaction);
    if (!t || (!t->reserve(uint64_t{size} + kGrowthRoom) && !t->reserve(size))) {
        status = outOfMemory();
        return nullptr;
    }
    std::memcpy(t->content_.get(), content, size);
    t->length_ = size;
    t->file_ = t->putNewFile(bagPath, kCreationSuffix, nullptr, status);
    if (!status.ok()) return nullptr;
    t->fileLength_ = size;
    return t;
}

void Transaction::removeLeftovers(const char* bagPath) {
    const char* const suffixes[] = {kTemporarySuffix, kCreationSuffix, kJournalSuffix};
    for (const char* suffix : suffixes) {
        TextBlock leftover = pathWithSuffix(bagPath, suffix);
        if (leftover) (void)os().removeName(leftover.get());
    }
}

// Room for `size` bytes of content; growth keeps a margin, so that a run of
// small writes past the end copies the content only now and then.
bool Transaction::reserve(uint64_t size) {
    if (size <= capacity_ && content_) return true;
    if (size > kLargestLength) return false;
    uint64_t capacity = std::min(kLargestLength, std::max(size, capacity_ + capacity_ / 2));
    if (capacity > SIZE_MAX / 2) return false;
    ByteBlock grown = allocateBytes(static_cast<size_t>(capacity));
    if (!grown) return false;
    if (length_ > 0) std::memcpy(grown.get(), content_.get(), length_);
    content_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

void Transaction::noteChanged(uint32_t from, uint32_t to) {
    if (changedFrom_ == changedTo_) {
        changedFrom_ = from;
        changedTo_ = to;
        return;
    }
    changedFrom_ = std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, to);
}

OsStatus Transaction::read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) {
    got = offset >= length_ ? 0 : std::min(n, length_ - offset);
    if (got > 0) std::memcpy(buf, content_.get() + offset, got);
    return OsStatus();
}

OsStatus Transaction::write(uint32_t offset, const void* buf, uint32_t n) {
    uint64_t end = uint64_t{offset} + n;
    if (end > kLargestLength) return osStatusOf(OsCondition::NoSpace);
    if (n == 0) return OsStatus();
    if (!reserve(end)) return osStatusOf(OsCondition::OutOfMemory);
    if (offset > length_) std::memset(content_.get() + length_, 0, offset - length_);
    uint8_t* at = content_.get() + offset;
    bool grows = end > length_;
    if (grows || std::memcmp(at, buf, n) != 0) {
        std::memcpy(at, buf, n);
        noteChanged(offset, static_cast<uint32_t>(end));
    }
    if (grows) length_ = static_cast<uint32_t>(end);
    return OsStatus();
}

OsStatus Transaction::setEnd(uint32_t size) {
    if (size > length_) {
        if (!reserve(size)) return osStatusOf(OsCondition::OutOfMemory);
        std::memset(content_.get() + length_, 0, size - length_);
        noteChanged(length_, size);
    }
    length_ = size;
    return OsStatus();
}

OsStatus Transaction::size(uint64_t& size) {
    size = length_;
    return OsStatus();
}

// Bytes changed and changed back are no change: the content is compared with
// the file where it may differ. A file that cannot be read counts as changed.
bool Transaction::differsFromFile() {
    if (length_ != fileLength_) return true;
    uint32_t to = std::min(changedTo_, length_);
    uint8_t bytes[kCompareChunk];
    for (uint32_t at = changedFrom_; at < to;) {
        uint32_t n = std::min(kCompareChunk, to - at);
        uint32_t got = 0;
        if (!file_->read(at, bytes, n, got).ok() || got != n || std::memcmp(bytes, content_.get() + at, n) != 0) {
            return true;
        }
        at += n;
    }
    return false;
}

// Steps 1 and 2. Whatever stands at the temporary's name is removed, never
// opened: a link there is not followed, nor a FIFO waited for, and a file of
// another writer's never becomes ours. What cannot be written whole and
// flushed is removed again.
std::unique_ptr<File> Transaction::writeNewFile(const char* temporary, BagStatus& status) const {
    OsStatus removed = os().removeName(temporary);
    if (!removed.ok()) {
        status = BagStatus::systemFailed(BagStatus::Step::RemoveTemporary, removed);
        return nullptr;
    }
    OsStatus made;
    std::unique_ptr<File> built = os().createNew(temporary, made);
    if (!built) {
        status = BagStatus::systemFailed(BagStatus::Step::CreateTemporary, made);
        return nullptr;
    }
    OsStatus written = length_ == 0 ? OsStatus() : built->write(0, content_.get(), length_);
    BagStatus::Step step = BagStatus::Step::WriteTemporary;
    if (written.ok()) {
        written = built->flush();
        step = BagStatus::Step::FlushTemporary;
    }
    if (!written.ok()) {
        built.reset();
        (void)os().removeName(temporary);
        status = BagStatus::systemFailed(step, written);
        return nullptr;
    }
    return built;
}

// Steps 1 to 3, under the bag file's name with `suffix` appended, in the place
// of `held` (or where no file stands). The file put in place, or null; on a
// failure nothing is left beside the bag file.
std::unique_ptr<File> Transaction::putNewFile(const char* bagPath, const char* suffix, std::unique_ptr<File> held,
                                              BagStatus& status) const {
    TextBlock temporary = pathWithSuffix(bagPath, suffix);
    if (!temporary) {
        status = outOfMemory();
        return nullptr;
    }
    std::unique_ptr<File> built = writeNewFile(temporary.get(), status);
    if (!built) return nullptr;
    OsStatus placed;
    std::unique_ptr<File> file = os().putInPlace(std::move(built), temporary.get(), std::move(held), bagPath, placed);
    if (!placed.ok()) {
        (void)os().removeName(temporary.get());
        status = BagStatus::systemFailed(BagStatus::Step::PutInPlace, placed);
        return nullptr;
    }
    status = BagStatus();
    return file;
}

BagStatus Transaction::commit(const char* bagPath) {
    if (!file_) return BagStatus(BagStatus::Code::NotOpen);
    if (changedFrom_ == changedTo_ && length_ == fileLength_) return BagStatus();
    if (!differsFromFile()) {
        changedFrom_ = changedTo_ = 0;
        return BagStatus();
    }
    BagStatus status;
    std::unique_ptr<File> held = std::move(file_);
    file_ = putNewFile(bagPath, kTemporarySuffix, std::move(held), status);
    if (!status.ok()) return status;
    fileLength_ = length_;
    changedFrom_ = changedTo_ = 0;
    OsStatus flushed = os().flushDirectory(bagPath);
    if (!flushed.ok()) return BagStatus::systemFailed(BagStatus::Step::FlushDirectory, flushed);
    return BagStatus();
}

}  // namespace gadr
