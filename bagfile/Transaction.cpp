#include "bagfile/Transaction.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bagfile/Journal.h"

namespace gadr {

namespace {

constexpr uint64_t kLargestLength = 0xFFFFFFFFu;
constexpr uint64_t kFirstLogCapacity = 4096;

// The part of [from, to) that lies in [start, start + n), relative to start;
// false when none does.
bool overlap(uint64_t from, uint64_t to, uint64_t start, uint64_t n, uint64_t& begin, uint64_t& end) {
    begin = std::max(from, start);
    end = std::min(to, start + n);
    if (begin >= end) return false;
    begin -= start;
    end -= start;
    return true;
}

}  // namespace

// A run of the file that the changes touch: overlapping changes are one run.
struct Transaction::Region {
    uint64_t offset;
    uint64_t end;
    uint32_t firstChange;
    uint64_t bytesAt;  // where its final bytes lie in the arena
};

std::unique_ptr<Transaction> Transaction::over(std::unique_ptr<File> file) {
    uint64_t length = 0;
    if (!file || !file->size(length) || length > kLargestLength) return nullptr;
    return std::unique_ptr<Transaction>(new (std::nothrow) Transaction(std::move(file), length));
}

Transaction::Transaction(std::unique_ptr<File> file, uint64_t length)
    : file_(std::move(file)), startLength_(length), length_(length) {}

bool Transaction::append(const Change& change, const void* bytes) {
    uint64_t payload = change.kind == Kind::Write ? change.size : 0;
    uint64_t needed = logSize_ + sizeof change + payload;
    if (needed > logCapacity_) {
        uint64_t capacity = std::max({needed, 2 * logCapacity_, kFirstLogCapacity});
        if (capacity > SIZE_MAX / 2) return false;
        ByteBlock grown = allocateBytes(static_cast<size_t>(capacity));
        if (!grown) return false;
        if (logSize_ > 0) std::memcpy(grown.get(), log_.get(), static_cast<size_t>(logSize_));
        log_ = std::move(grown);
        logCapacity_ = capacity;
    }
    std::memcpy(log_.get() + logSize_, &change, sizeof change);
    if (payload > 0) std::memcpy(log_.get() + logSize_ + sizeof change, bytes, static_cast<size_t>(payload));
    logSize_ = needed;
    ++changes_;
    return true;
}

// Calls visit(change, bytes) for every change held, in order; false from
// visit stops.
template <typename Visit>
bool Transaction::forEachChange(Visit visit) const {
    for (uint64_t at = 0; at < logSize_;) {
        Change c;
        std::memcpy(&c, log_.get() + at, sizeof c);
        const uint8_t* bytes = log_.get() + at + sizeof c;
        at += sizeof c + (c.kind == Kind::Write ? c.size : 0);
        if (!visit(c, bytes)) return false;
    }
    return true;
}

uint32_t Transaction::read(uint32_t offset, void* buf, uint32_t n) {
    if (offset >= length_) return 0;
    uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(n, length_ - offset));
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint32_t fromFile =
        offset >= startLength_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(m, startLength_ - offset));
    if (fromFile > 0 && file_->read(offset, out, fromFile) != fromFile) return 0;
    std::memset(out + fromFile, 0, m - fromFile);
    forEachChange([&](const Change& c, const uint8_t* bytes) {
        uint64_t from = c.offset;
        uint64_t to = c.kind == Kind::Cut ? kLargestLength + 1 : uint64_t{c.offset} + c.size;
        uint64_t begin = 0, end = 0;
        if (!overlap(from, to, offset, m, begin, end)) return true;
        if (c.kind == Kind::Write) {
            std::memcpy(out + begin, bytes + (offset + begin - from), static_cast<size_t>(end - begin));
        } else {
            std::memset(out + begin, 0, static_cast<size_t>(end - begin));
        }
        return true;
    });
    return m;
}

uint32_t Transaction::write(uint32_t offset, const void* buf, uint32_t n) {
    if (n == 0 || uint64_t{offset} + n > kLargestLength) return 0;
    uint64_t logSize = logSize_;
    uint32_t changes = changes_;
    bool held = (offset <= length_ ||
                 append(Change{Kind::Zero, static_cast<uint32_t>(length_), static_cast<uint32_t>(offset - length_)},
                        nullptr)) &&
                append(Change{Kind::Write, offset, n}, buf);
    if (!held) {
        logSize_ = logSize;
        changes_ = changes;
        return 0;
    }
    length_ = std::max<uint64_t>(length_, uint64_t{offset} + n);
    return n;
}

bool Transaction::setEnd(uint32_t size) {
    if (size == length_) return true;
    Change c = size > length_
                   ? Change{Kind::Zero, static_cast<uint32_t>(length_), size - static_cast<uint32_t>(length_)}
                   : Change{Kind::Cut, size, 0};
    if (!append(c, nullptr)) return false;
    length_ = size;
    return true;
}

bool Transaction::size(uint64_t& size) {
    size = length_;
    return true;
}

void Transaction::drop() {
    logSize_ = 0;
    changes_ = 0;
    uint64_t length = 0;
    if (file_->size(length) && length <= kLargestLength) startLength_ = length;
    length_ = startLength_;
}

bool Transaction::commit(const char* bagPath) {
    if (changes_ == 0) return true;
    bool committed = commitRegions(bagPath);
    drop();
    return committed;
}

// What a writer without a journal does: each change in place, flushed.
bool Transaction::applyInOrder() {
    return forEachChange([this](const Change& c, const uint8_t* bytes) {
        bool done = false;
        switch (c.kind) {
            case Kind::Write:
                done = file_->write(c.offset, bytes, c.size) == c.size;
                break;
            case Kind::Zero:
                done = file_->setEnd(c.offset + c.size);
                break;
            case Kind::Cut:
                done = file_->setEnd(c.offset);
                break;
        }
        return done && file_->flush();
    });
}

bool Transaction::commitRegions(const char* bagPath) {
    // The runs the changes touch, by offset, overlapping ones joined.
    uint32_t ranges = 0;
    forEachChange([&ranges](const Change& c, const uint8_t*) {
        if (c.kind != Kind::Cut) ++ranges;
        return true;
    });
    std::unique_ptr<Region[]> regions = allocateArray<Region>(ranges);
    if (!regions) return false;
    uint32_t number = 0;
    uint32_t r = 0;
    forEachChange([&](const Change& c, const uint8_t*) {
        if (c.kind != Kind::Cut) regions[r++] = Region{c.offset, uint64_t{c.offset} + c.size, number, 0};
        ++number;
        return true;
    });
    std::sort(regions.get(), regions.get() + ranges,
              [](const Region& a, const Region& b) { return a.offset < b.offset; });
    uint32_t count = 0;
    for (uint32_t i = 0; i < ranges; ++i) {
        if (count > 0 && regions[i].offset < regions[count - 1].end) {
            Region& last = regions[count - 1];
            last.end = std::max(last.end, regions[i].end);
            last.firstChange = std::min(last.firstChange, regions[i].firstChange);
        } else {
            regions[count++] = regions[i];
        }
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        regions[i].bytesAt = total;
        total += regions[i].end - regions[i].offset;
    }
    if (total > SIZE_MAX / 2) return false;
    ByteBlock arena = allocateBytes(static_cast<size_t>(total));
    std::unique_ptr<JournalRegion[]> written = allocateArray<JournalRegion>(count);
    if (!arena || !written) return false;

    // Each run's final bytes: the changes replayed over it in order.
    forEachChange([&](const Change& c, const uint8_t* bytes) {
        if (c.kind == Kind::Cut) {
            for (uint32_t i = 0; i < count; ++i) {
                uint64_t begin = 0, end = 0;
                if (overlap(c.offset, kLargestLength + 1, regions[i].offset, regions[i].end - regions[i].offset, begin,
                            end)) {
                    std::memset(arena.get() + regions[i].bytesAt + begin, 0, static_cast<size_t>(end - begin));
                }
            }
            return true;
        }
        const Region* in = std::upper_bound(regions.get(), regions.get() + count, uint64_t{c.offset},
                                            [](uint64_t offset, const Region& x) { return offset < x.offset; }) -
                           1;
        uint8_t* to = arena.get() + in->bytesAt + (c.offset - in->offset);
        if (c.kind == Kind::Write) {
            std::memcpy(to, bytes, c.size);
        } else {
            std::memset(to, 0, c.size);
        }
        return true;
    });

    // Cut at the final length, and written in the order of their first change.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count && regions[i].offset < length_; ++i) {
        regions[i].end = std::min(regions[i].end, length_);
        regions[kept++] = regions[i];
    }
    std::sort(regions.get(), regions.get() + kept,
              [](const Region& a, const Region& b) { return a.firstChange < b.firstChange; });
    for (uint32_t i = 0; i < kept; ++i) {
        written[i] =
            JournalRegion{static_cast<uint32_t>(regions[i].offset),
                          static_cast<uint32_t>(regions[i].end - regions[i].offset), arena.get() + regions[i].bytesAt};
    }
    uint32_t newLength = static_cast<uint32_t>(length_);

    TextBlock path = journalPath(bagPath);
    if (!path) return false;
    const char* name = path.get();
    std::unique_ptr<File> journal = os().createTemporary(name);
    if (!journal) return applyInOrder();
    uint32_t size = 0;
    ByteBlock image = encodeJournal(*file_, static_cast<uint32_t>(startLength_), newLength, written.get(), kept, size);
    if (!image || journal->write(0, image.get(), size) != size || !journal->flush() || !os().flushDirectory(name)) {
        journal.reset();
        (void)os().removeFile(name);
        return false;
    }
    // A write that failed once is tried again before the file is left to
    // recovery.
    if (!applyRegions(*file_, written.get(), kept, newLength) &&
        !applyRegions(*file_, written.get(), kept, newLength)) {
        return false;
    }
    journal.reset();
    // A journal that stays holds what the file now holds: recovery finds it
    // live and writes the same bytes again.
    (void)os().removeFile(name);
    return true;
}

}  // namespace gadr
