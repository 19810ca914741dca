// The store object: construction, the nested open and close, validation and
// creation of the file, reading the index chain into memory, and writing its
// blocks back into the content held, which the commit makes the file's.
#include "bagfile/BagFile.h"

#include <cstring>

namespace gadr {

using namespace bagformat;

namespace {

// A creation that found a file put in place meanwhile.
bool madeByAnotherWriter(const BagStatus& created) {
    BagStatus::Step step = created.step();
    return !created.ok() && created.system().exists() &&
           (step == BagStatus::Step::PutInPlace || step == BagStatus::Step::CreateFile);
}

}  // namespace

BagFile::BagFile(const char* path, const BagFileOptions& options)
    : baseOffset_(options.baseOffset),
      entriesPerBlock_(options.entriesPerBlock),
      maxSize_(options.maxSize),
      magic_(options.magic),
      configuredEntriesPerBlock_(options.entriesPerBlock),
      readOnly_(options.access == BagAccess::ReadOnly) {
    if (path != nullptr) path_ = duplicateText(path);
    if (options.opening == BagOpening::Now) {
        // A store that could not open stays closed; every operation then tries
        // again and reports its own failure.
        (void)open();
        if (!readOnly_) (void)compact();
    }
}

// The store's one transaction, for a store with open now, ends here; nobody
// is left to be told whether it could be committed.
BagFile::~BagFile() {
    if (handle_) (void)handle_->commit(path());
}

BagStatus BagFile::open() {
    MutexLock lock(mutex_);
    if (handle_) {
        ++openCount_;
        return BagStatus();
    }
    openCount_ = 0;
    BagStatus status = openFile();
    if (status.ok()) openCount_ = 1;
    return status;
}

BagStatus BagFile::openFile() {
    if (!path_) return BagStatus(BagStatus::Code::OutOfMemory);
    BagStatus status = readOrCreate();
    // What earlier commits and creations left beside the file, once the file
    // is held.
    if (handle_ && !readOnly_) Transaction::removeLeftovers(path());
    return status;
}

// A file that another writer creates while this one finds none is opened once
// that one has put it in place: creation never replaces a file.
BagStatus BagFile::readOrCreate() {
    FileAccess access = readOnly_ ? FileAccess::Read : FileAccess::ReadWrite;
    FileShare share = readOnly_ ? FileShare::Read : FileShare::None;
    OsStatus opened;
    std::unique_ptr<File> file = os().openExisting(path(), access, share, opened);
    if (!file && opened.notFound()) {
        BagStatus created = create();
        if (!madeByAnotherWriter(created)) return created;
        file = os().openExisting(path(), access, share, opened);
    }
    if (!file) return BagStatus::systemFailed(BagStatus::Step::OpenFile, opened);
    uint64_t length = 0;
    OsStatus sized = file->size(length);
    if (!sized.ok()) return BagStatus::systemFailed(BagStatus::Step::ReadFile, sized);
    if (length > kLargestBagFile) return BagStatus(BagStatus::Code::TooLarge);
    BagStatus status;
    handle_ = Transaction::over(std::move(file), static_cast<uint32_t>(length), status);
    if (!handle_) return status;
    status = validate();
    if (!status.ok()) releaseFile();
    return status;
}

// The header must carry our magic and the signature; besides, its E must make
// a block that can be held in memory, and the first block may not sit at 0,
// which a link uses for "no block".
BagStatus BagFile::validate() {
    uint8_t bytes[kHeaderSize];
    uint32_t got = 0;
    if (!handle_->read(baseOffset_, bytes, kHeaderSize, got).ok() || got != kHeaderSize) {
        return BagStatus(BagStatus::Code::NotABagFile);
    }
    BagFileHeader header = getHeader(bytes);
    if (header.signature != kSignature || header.magic != magic_ || !isUsableEntriesPerBlock(header.entriesPerBlock) ||
        header.firstBlockOffset == kNoOffset) {
        return BagStatus(BagStatus::Code::NotABagFile);
    }
    entriesPerBlock_ = header.entriesPerBlock;
    configuredEntriesPerBlock_ = header.entriesPerBlock;
    firstBlockOffset_ = header.firstBlockOffset;
    blockSize_ = blockSizeFor(entriesPerBlock_);
    uint64_t size = 0;
    (void)handle_->size(size);
    return readChain(size);
}

// Reads every block of the chain once. The first block must be there, apart
// from the header; the walk ends at the first link it may not follow or block
// it cannot read, and remembers which, for the searches to end there as a walk
// of theirs would. A link it may not follow leads to a block whose bytes the
// header or a block already read hold too, the same block among them: two
// copies of one block would go stale (a change made through one is missing from
// the other, and a later write of the other undoes it). The file has room for
// only so many blocks that share no byte, so a walk that comes back to a block
// it read stops at that count at the latest, and the overlap then shows where
// it came back (the walk follows one link more than that count: the block
// beyond is the one that overlaps, or one the file lacks). Room is left for one
// block more, which a write may add.
BagStatus BagFile::readChain(uint64_t fileSize) {
    chainEnd_ = ChainEnd::Complete;
    if (!index_.start(entriesPerBlock_, baseOffset_)) return BagStatus(BagStatus::Code::OutOfMemory);
    uint64_t roomForBlocks = fileSize / blockSize_;
    for (uint32_t offset = firstBlockOffset_;;) {
        if (!index_.reserve(1)) return BagStatus(BagStatus::Code::OutOfMemory);
        uint8_t* block = index_.appendBlock(offset);
        uint32_t got = 0;
        if (!handle_->read(offset, block, blockSize_, got).ok() || got != blockSize_) {
            index_.dropLastBlock();
            if (index_.blocks() == 0) return BagStatus(BagStatus::Code::NotABagFile);
            chainEnd_ = ChainEnd::Unreadable;
            break;
        }
        uint32_t next = getNextBlockOffset(block);
        if (next == kNoOffset) break;
        if (index_.blocks() > roomForBlocks) {
            chainEnd_ = ChainEnd::Refused;
            break;
        }
        offset = next;
    }
    uint32_t overlapping = index_.firstOverlappingBlock();
    if (overlapping == 0) return BagStatus(BagStatus::Code::NotABagFile);
    if (overlapping < index_.blocks()) {
        index_.keepBlocks(overlapping);
        chainEnd_ = ChainEnd::Refused;
    }
    if (!index_.reserve(1)) return BagStatus(BagStatus::Code::OutOfMemory);
    index_.build(fileSize);
    return BagStatus();
}

// The memory for the chain (and a block more) is taken before the file is
// made. The file is made whole (header and first block) as a commit makes one,
// and put in place without ever replacing a file: a crash leaves no file or a
// complete one. A file that would be larger than the store's maximum size
// from the start is not made.
BagStatus BagFile::create() {
    // A file we could not use ourselves is never made.
    if (!isUsableEntriesPerBlock(configuredEntriesPerBlock_)) return BagStatus(BagStatus::Code::NotABagFile);
    if (!index_.start(configuredEntriesPerBlock_, baseOffset_) || !index_.reserve(2)) {
        return BagStatus(BagStatus::Code::OutOfMemory);
    }
    entriesPerBlock_ = configuredEntriesPerBlock_;
    firstBlockOffset_ = baseOffset_ + kHeaderSize;
    blockSize_ = blockSizeFor(entriesPerBlock_);
    chainEnd_ = ChainEnd::Complete;
    uint32_t size = firstBlockOffset_ + blockSize_;
    if (size > maxSize_) {
        index_.clear();
        return BagStatus(BagStatus::Code::NoRoom);
    }
    index_.appendEmptyBlock(firstBlockOffset_);
    ByteBlock image = allocateBytes(size);
    if (!image) {
        index_.clear();
        return BagStatus(BagStatus::Code::OutOfMemory);
    }
    std::memset(image.get(), 0, baseOffset_);
    putHeader(image.get() + baseOffset_,
              BagFileHeader{magic_, kSignature, configuredEntriesPerBlock_, firstBlockOffset_});
    std::memcpy(image.get() + firstBlockOffset_, index_.blockBytes(0), blockSize_);
    BagStatus status;
    handle_ = Transaction::create(path(), image.get(), size, status);
    if (!handle_) {
        index_.clear();
        return status;
    }
    index_.build(size);
    // Done, and where the file was made in place, why.
    return status;
}

BagStatus BagFile::close() {
    MutexLock lock(mutex_);
    if (openCount_ == 0) return BagStatus(BagStatus::Code::NotOpen);
    if (--openCount_ > 0) return BagStatus();
    BagStatus status = handle_ ? handle_->commit(path()) : BagStatus();
    releaseFile();
    return takeDroppedCommit(status);
}

// A closed store holds nothing: its last close committed.
BagStatus BagFile::commit() {
    MutexLock lock(mutex_);
    return takeDroppedCommit(handle_ ? commitHeld() : BagStatus());
}

// A commit made on the way out of a failed operation that failed itself took
// the changes of the operations before with it: the next commit answers so,
// for a caller that counted on them.
BagStatus BagFile::takeDroppedCommit(const BagStatus& status) {
    BagStatus dropped = droppedCommit_;
    droppedCommit_ = BagStatus();
    return status.ok() && !dropped.ok() ? dropped : status;
}

// A commit that failed dropped the changes and holds no file: the store
// closes, and the next operation reads the file anew.
BagStatus BagFile::commitHeld() {
    BagStatus status = handle_->commit(path());
    if (!status.ok()) releaseFile();
    return status;
}

bool BagFile::writeBlock(uint32_t block) {
    MutexLock lock(mutex_);
    if (putBlock(index_.blockOffset(block), index_.blockBytes(block))) return true;
    closeOnError();
    return false;
}

// One block image written, the file left open whatever happens, so that a
// write that must be undone when it fails still can be.
bool BagFile::putBlock(uint32_t offset, const uint8_t* image) {
    MutexLock lock(mutex_);
    return handle_ && handle_->write(offset, image, blockSize_).ok();
}

bool BagFile::changeEntry(uint32_t position, const IndexEntry& entry) {
    index_.setEntry(position, entry);
    return writeBlock(index_.blockOf(position));
}

// What the operations before made, and what the failed one left after undoing
// what it could, is committed first, as writes made in place one by one would
// have left the file.
void BagFile::closeOnError() {
    MutexLock lock(mutex_);
    if (handle_) {
        BagStatus committed = handle_->commit(path());
        if (!committed.ok() && droppedCommit_.ok()) droppedCommit_ = committed;
    }
    releaseFile();
}

// The file closed and nothing of it kept: the chain in memory is read again
// when the file is.
void BagFile::releaseFile() {
    handle_.reset();
    index_.clear();
}

}  // namespace gadr
