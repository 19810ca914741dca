// The store: its states and the nesting of open and close, validation and
// creation of the file, and the record operations on the image, each from a
// savepoint it returns to when it fails.
#include "bagfile/BagFile.h"

#include <algorithm>
#include <cstring>

#include "bagfile/Compaction.h"

namespace gadr {

using namespace bagformat;

namespace {

constexpr uint32_t kNone = BagIndex::kNone;
constexpr uint32_t kRemovalsPerCompaction = 100;

// A creation that found a file put in place meanwhile.
bool madeByAnotherWriter(const BagStatus& created) {
    BagStatus::Step step = created.step();
    return !created.ok() && created.system().exists() &&
           (step == BagStatus::Step::PutInPlace || step == BagStatus::Step::CreateFile);
}

BagStatus outOfMemory() { return BagStatus(BagStatus::Code::OutOfMemory); }

}  // namespace

// One public operation: the lock, one open more, and a savepoint. A failure
// returns the store to the savepoint before the open is undone, so that the
// last close commits nothing of it.
class BagFile::Operation {
public:
    explicit Operation(BagFile& store) : store_(store), lock_(store.mutex_), opened_(store.openLocked()) {
        if (!opened_.ok()) return;
        store_.image_->savepoint();
        removals_ = store_.removalCount_;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const BagStatus& opened() const { return opened_; }

    // Ends the operation with its outcome: the outcome when it failed, else
    // what the close came to.
    BagStatus finish(const BagStatus& outcome) {
        if (!outcome.ok()) rollBack();
        BagStatus closed = store_.closeLocked();
        return outcome.ok() ? closed : outcome;
    }

private:
    // An image that cannot be brought back lets the file go; what it held
    // from before the operation is lost, and the next commit says so.
    void rollBack() {
        store_.removalCount_ = removals_;
        BagImage& image = *store_.image_;
        if (!image.changedSinceSavepoint()) return;
        bool held = image.changedBeforeSavepoint();
        OsStatus read = image.rollBack();
        BagStatus status =
            read.ok() ? store_.index_.read(image, store_.baseOffset_, store_.entriesPerBlock_, store_.firstBlockOffset_)
                      : BagStatus::systemFailed(BagStatus::Step::ReadFile, read);
        if (status.ok()) return;
        if (held && store_.lost_.ok()) store_.lost_ = status;
        store_.letGo(State::Failed);
    }

    BagFile& store_;
    MutexLock lock_;
    BagStatus opened_;
    uint32_t removals_ = 0;
};

BagFile::BagFile(const char* path, const BagFileOptions& options)
    : baseOffset_(options.baseOffset),
      magic_(options.magic),
      configuredEntriesPerBlock_(options.entriesPerBlock),
      maxSize_(options.maxSize),
      readOnly_(options.access == BagAccess::ReadOnly),
      fs_(*options.fileSystem),
      mutex_(fs_),
      entriesPerBlock_(options.entriesPerBlock) {
    if (path != nullptr) path_ = duplicateText(path);
    if (options.opening == BagOpening::Now) {
        // A store that could not open stays closed; every operation then tries
        // again and reports its own failure.
        noteFailure(open());
        if (!readOnly_) (void)compact();
    }
}

BagFile::~BagFile() {
    if (state_ == State::Open) (void)image_->commit(path());
}

BagStatus BagFile::open() {
    MutexLock lock(mutex_);
    return openLocked();
}

BagStatus BagFile::close() {
    MutexLock lock(mutex_);
    return closeLocked();
}

BagStatus BagFile::commit() {
    MutexLock lock(mutex_);
    BagStatus committed;
    if (state_ == State::Open) {
        committed = image_->commit(path());
        if (!committed.ok()) letGo(State::Failed);
    }
    BagStatus lost = lost_;
    lost_ = BagStatus();
    return lost.ok() ? committed : lost;
}

// A store that let its file go after an error opens it afresh, its nesting
// starting again at 1.
BagStatus BagFile::openLocked() {
    if (state_ == State::Open) {
        ++openCount_;
        return BagStatus();
    }
    if (!path_) return outOfMemory();
    BagStatus status = readOrCreate();
    if (status.ok() && !readOnly_) {
        // What earlier commits and creations left beside the file, once the
        // file is held.
        BagImage::removeLeftovers(fs_, path());
        BagStatus removed = removeRecordsPastTheEnd();
        if (!removed.ok()) status = removed;
    }
    if (!status.ok()) {
        letGo(state_);
        return status;
    }
    state_ = State::Open;
    openCount_ = 1;
    return status;
}

BagStatus BagFile::closeLocked() {
    if (openCount_ == 0) return BagStatus(BagStatus::Code::NotOpen);
    if (--openCount_ > 0) return BagStatus();
    BagStatus committed = state_ == State::Open ? image_->commit(path()) : BagStatus();
    BagStatus lost = lost_;
    lost_ = BagStatus();
    letGo(State::Closed);
    return lost.ok() ? committed : lost;
}

void BagFile::letGo(State state) {
    image_.reset();
    index_.clear();
    state_ = state;
    if (state == State::Closed) openCount_ = 0;
}

// A file that another writer creates while this one finds none is opened once
// that one has put it in place: creation never replaces a file.
BagStatus BagFile::readOrCreate() {
    FileAccess access = readOnly_ ? FileAccess::Read : FileAccess::ReadWrite;
    FileShare share = readOnly_ ? FileShare::Read : FileShare::None;
    OsStatus opened;
    std::unique_ptr<File> file = fs_.openExisting(path(), access, share, opened);
    noFileMade_ = false;
    if (!file && opened.notFound()) {
        BagStatus created = create();
        if (!madeByAnotherWriter(created)) {
            noFileMade_ = !created.ok();
            return created;
        }
        file = fs_.openExisting(path(), access, share, opened);
    }
    if (!file) return BagStatus::systemFailed(BagStatus::Step::OpenFile, opened);
    uint64_t length = 0;
    OsStatus sized = file->size(length);
    if (!sized.ok()) return BagStatus::systemFailed(BagStatus::Step::ReadFile, sized);
    if (length > kLargestBagFile) return BagStatus(BagStatus::Code::TooLarge);
    BagStatus status;
    image_ = BagImage::read(fs_, std::move(file), static_cast<uint32_t>(length), status);
    if (!image_) return status;
    return validate();
}

// The header must carry our magic and the signature; besides, its E must make
// a block that can be held in memory, and the first block may not sit at 0,
// which a link uses for "no block".
BagStatus BagFile::validate() {
    if (uint64_t{baseOffset_} + kHeaderSize > image_->length()) return BagStatus(BagStatus::Code::NotABagFile);
    BagFileHeader header = getHeader(image_->bytes() + baseOffset_);
    if (header.signature != kSignature || header.magic != magic_ || !isUsableEntriesPerBlock(header.entriesPerBlock) ||
        header.firstBlockOffset == kNoOffset) {
        return BagStatus(BagStatus::Code::NotABagFile);
    }
    entriesPerBlock_ = header.entriesPerBlock;
    configuredEntriesPerBlock_ = header.entriesPerBlock;
    firstBlockOffset_ = header.firstBlockOffset;
    return index_.read(*image_, baseOffset_, entriesPerBlock_, firstBlockOffset_);
}

// The file is made whole (header and first block) as a commit makes one, and
// put in place without ever replacing a file: a crash leaves no file or a
// complete one. A file that would be larger than the store's maximum size
// from the start is not made.
BagStatus BagFile::create() {
    // A file we could not use ourselves is never made.
    if (!isUsableEntriesPerBlock(configuredEntriesPerBlock_)) return BagStatus(BagStatus::Code::NotABagFile);
    uint32_t first = baseOffset_ + kHeaderSize;
    uint32_t blockSize = blockSizeFor(configuredEntriesPerBlock_);
    uint64_t size = uint64_t{first} + blockSize;
    if (size > maxSize_ || size > kLargestBagFile) return BagStatus(BagStatus::Code::NoRoom);
    ByteBlock content = allocateBytes(static_cast<size_t>(size));
    if (!content) return outOfMemory();
    std::memset(content.get(), 0, baseOffset_);
    putHeader(content.get() + baseOffset_, BagFileHeader{magic_, kSignature, configuredEntriesPerBlock_, first});
    uint8_t* block = content.get() + first;
    putNextBlockOffset(block, kNoOffset);
    for (uint32_t m = 0; m < configuredEntriesPerBlock_; ++m) putEntry(entryAt(block, m), kEmptySlot);
    BagStatus status;
    image_ = BagImage::create(fs_, path(), content.get(), static_cast<uint32_t>(size), status);
    if (!image_) return status;
    entriesPerBlock_ = configuredEntriesPerBlock_;
    firstBlockOffset_ = first;
    BagStatus read = index_.read(*image_, baseOffset_, entriesPerBlock_, firstBlockOffset_);
    return read.ok() ? status : read;
}

// Their bytes are gone: kept, a record would read as whatever the file grows
// over it later, the records that grow it among them. A reader keeps them,
// and reads them as damaged. (A free extent past the end is set aside, never
// handed out, and dropped by the next compaction.)
BagStatus BagFile::removeRecordsPastTheEnd() {
    uint64_t length = image_->length();
    for (uint32_t position = 0; position < index_.positions(); ++position) {
        IndexEntry e = index_.entry(position);
        if (e.isRecord() && reachesPastEnd(e, length) && !index_.setEntry(position, kEmptySlot)) {
            return outOfMemory();
        }
    }
    return BagStatus();
}

// A search that found nothing went, as a walk, to the end of the chain read:
// where that end is a link the walk may not follow or a block the file lacks,
// the walk fails there (BrokenChain); else nothing is there (NotFiled).
BagStatus BagFile::found(uint32_t position) const {
    if (position != kNone) return BagStatus();
    bool complete = index_.chainEnd() == BagIndex::ChainEnd::Complete;
    return BagStatus(complete ? BagStatus::Code::NotFiled : BagStatus::Code::BrokenChain);
}

bool BagFile::exists(uint32_t key) {
    if (key == kFreeKey) return false;
    Operation op(*this);
    if (!op.opened().ok()) return false;
    bool there = found(index_.findRecord(key)).ok();
    (void)op.finish(BagStatus());
    return there;
}

// A record that may lie beyond a link the search could not follow fails the
// read.
BagRead BagFile::read(uint32_t key, void* buffer, uint32_t& size) {
    if (key == kFreeKey) {
        size = 0;
        return BagRead::Absent;
    }
    Operation op(*this);
    if (!op.opened().ok()) {
        noteFailure(op.opened());
        return BagRead::Failed;
    }
    uint32_t at = index_.findRecord(key);
    BagStatus search = found(at);
    BagRead outcome = BagRead::Done;
    if (!search.ok()) {
        size = 0;
        outcome = search.code() == BagStatus::Code::NotFiled ? BagRead::Absent : BagRead::Failed;
        noteFailure(search);
    } else {
        IndexEntry e = index_.entry(at);
        uint32_t capacity = size;
        size = e.size;
        uint32_t n = buffer == nullptr ? 0 : std::min(capacity, e.size);
        if (n > 0 && uint64_t{e.dataOffset} + n > image_->length()) {
            outcome = BagRead::Damaged;
        } else if (n > 0) {
            std::memcpy(buffer, image_->bytes() + e.dataOffset, n);
        }
    }
    (void)op.finish(BagStatus());
    return outcome;
}

BagStatus BagFile::write(uint32_t key, const void* data, uint32_t size) {
    BagStatus status = writeOperation(key, data, size);
    noteFailure(status);
    return status;
}

BagStatus BagFile::writeOperation(uint32_t key, const void* data, uint32_t size) {
    if (key == kFreeKey) return BagStatus(BagStatus::Code::ReservedKey);
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    Operation op(*this);
    if (!op.opened().ok()) return op.opened();
    return op.finish(writeRecord(key, data, size));
}

void BagFile::noteFailure(const BagStatus& status) {
    if (firstFailure_.ok() && !status.ok() && status.code() != BagStatus::Code::NotFiled) firstFailure_ = status;
}

BagStatus BagFile::remove(uint32_t key) {
    BagStatus status = removeOperation(key);
    noteFailure(status);
    return status;
}

BagStatus BagFile::removeOperation(uint32_t key) {
    if (key == kFreeKey) return BagStatus(BagStatus::Code::ReservedKey);
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    Operation op(*this);
    if (!op.opened().ok()) return op.opened();
    BagStatus removed = removeRecord(key);
    if (removed.code() == BagStatus::Code::NotFiled) {
        (void)op.finish(BagStatus());
        return removed;
    }
    return op.finish(removed);
}

BagStatus BagFile::compact() {
    if (readOnly_) return BagStatus(BagStatus::Code::ReadOnly);
    Operation op(*this);
    if (!op.opened().ok()) return op.opened();
    return op.finish(compactLocked());
}

// The order is fixed: the old record is freed, the data's space reserved, then
// an entry found (a new index block reserved after the data), the entry written
// and the data last.
BagStatus BagFile::writeRecord(uint32_t key, const void* data, uint32_t size) {
    BagStatus removed = removeRecord(key);
    if (!removed.ok() && removed.code() != BagStatus::Code::NotFiled) return removed;
    uint32_t reserved = 0;
    BagStatus status = allocate(size, reserved);
    if (!status.ok()) return status;
    uint32_t slot = index_.findEmptySlot();
    status = found(slot);
    if (status.code() == BagStatus::Code::NotFiled) status = addIndexBlock(slot);
    if (!status.ok()) return status;
    if (!index_.setEntry(slot, IndexEntry{key, reserved, size})) return outOfMemory();
    // A record of no bytes has no data to write.
    if (size > 0 && !image_->write(reserved, data, size)) return outOfMemory();
    return BagStatus();
}

// Within one file the store writes, a key names one record. Another writer's
// file may file a key more than once: every record of it is freed, else the
// next one would be found once those before it are gone, and the key would
// outlive its removal. They are freed from the last in chain order to the
// first, as one removal for the count that compacts.
BagStatus BagFile::removeRecord(uint32_t key) {
    uint32_t at = index_.findRecord(key);
    BagStatus search = found(at);
    if (!search.ok()) return search;
    do {
        at = index_.findLastRecord(key);
        IndexEntry e = index_.entry(at);
        e.key = kFreeKey;
        if (!index_.setEntry(at, e)) return outOfMemory();
    } while (index_.findRecord(key) != kNone);
    if (++removalCount_ == kRemovalsPerCompaction) {
        removalCount_ = 0;
        return compactLocked();
    }
    return BagStatus();
}

// A chain whose walk ends at a link it may not follow or a block the file
// lacks cannot be compacted: what lies beyond is unknown.
BagStatus BagFile::compactLocked() {
    if (index_.chainEnd() != BagIndex::ChainEnd::Complete) return BagStatus(BagStatus::Code::BrokenChain);
    return compactChain(index_, *image_, baseOffset_);
}

// Free extents set aside are never reused (the index leaves them out): those
// over the header, a block, a record or another extent would hand out bytes
// that are not free. A reservation of nothing changes no entry unless it
// takes an extent of nothing whole, and sets no end.
BagStatus BagFile::allocate(uint32_t n, uint32_t& at) {
    uint32_t extent = index_.findFreeExtent(n);
    BagStatus search = found(extent);
    if (search.code() == BagStatus::Code::BrokenChain) return search;
    if (search.ok()) {
        IndexEntry e = index_.entry(extent);
        at = e.dataOffset;
        IndexEntry rest{kFreeKey, at + n, e.size - n};
        if (rest.size == 0) rest.dataOffset = kNoOffset;
        bool changed = rest.dataOffset != e.dataOffset || rest.size != e.size;
        if (changed && !index_.setEntry(extent, rest)) return outOfMemory();
        return BagStatus();
    }
    uint64_t end = image_->length();
    uint64_t newEnd = end + n;
    if (newEnd > maxSize_ || newEnd > kLargestBagFile) return BagStatus(BagStatus::Code::NoRoom);
    if (n > 0 && !image_->setLength(static_cast<uint32_t>(newEnd))) return outOfMemory();
    at = static_cast<uint32_t>(end);
    return BagStatus();
}

BagStatus BagFile::addIndexBlock(uint32_t& slot) {
    uint32_t added = 0;
    BagStatus status = allocate(index_.blockSize(), added);
    if (!status.ok()) return status;
    if (!index_.appendBlock(added)) return outOfMemory();
    slot = index_.firstPositionOf(index_.blocks() - 1);
    return BagStatus();
}

}  // namespace gadr
