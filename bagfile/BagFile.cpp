// The store object: construction, the nested open and close, validation and
// creation of the file, reading the index chain into memory, and writing its
// blocks back.
#include "bagfile/BagFile.h"

#include <cstring>

#include "bagfile/Journal.h"

namespace gadr {

using namespace bagformat;

namespace {

// The name a new file is built under, beside the bag file.
constexpr char kTemporarySuffix[] = ".new";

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
        heldByConstruction_ = open();
        if (!readOnly_) compact();
    }
}

// The store's one transaction, for a store with open now, ends here; nobody
// is left to be told whether it could be committed.
BagFile::~BagFile() {
    if (handle_) (void)handle_->commit(path());
}

bool BagFile::open() {
    MutexLock lock(mutex_);
    if (handle_) {
        ++openCount_;
        return true;
    }
    openCount_ = 0;
    if (!openFile()) return false;
    openCount_ = 1;
    return true;
}

bool BagFile::openFile() {
    if (!path_) return false;
    OpenStatus status = OpenStatus::Failed;
    FileAccess access = readOnly_ ? FileAccess::Read : FileAccess::ReadWrite;
    FileShare share = readOnly_ ? FileShare::Read : FileShare::None;
    std::unique_ptr<File> file = os().openExisting(path(), access, share, status);
    if (!file) return status == OpenStatus::NotFound && create();
    if (readOnly_) {
        journalPresent_ = gadr::journalPresent(path());
    } else if (!recover(*file)) {
        return false;
    }
    handle_ = Transaction::over(std::move(file));
    if (handle_ && validate()) return true;
    closeOnError();
    return false;
}

// Before the file is looked at, a transaction that a crash left half written
// is finished (or a torn or stale journal thrown away), and a file that a
// crash left half built beside it is removed.
bool BagFile::recover(File& file) {
    if (recoverJournal(path(), file) == Recovery::Failed) return false;
    TextBlock temporary = pathWithSuffix(path(), kTemporarySuffix);
    if (temporary) (void)os().removeFile(temporary.get());
    return true;
}

// The header must carry our magic and the signature; besides, its E must make
// a block that can be held in memory, and the first block may not sit at 0,
// which a link uses for "no block".
bool BagFile::validate() {
    uint8_t bytes[kHeaderSize];
    if (handle_->read(baseOffset_, bytes, kHeaderSize) != kHeaderSize) return false;
    BagFileHeader header = getHeader(bytes);
    if (header.signature != kSignature || header.magic != magic_) return false;
    if (!isUsableEntriesPerBlock(header.entriesPerBlock) || header.firstBlockOffset == kNoOffset) return false;
    entriesPerBlock_ = header.entriesPerBlock;
    configuredEntriesPerBlock_ = header.entriesPerBlock;
    firstBlockOffset_ = header.firstBlockOffset;
    blockSize_ = blockSizeFor(entriesPerBlock_);
    uint64_t size = 0;
    return handle_->size(size) && readChain(size);
}

// Reads every block of the chain once. The first block must be there, apart
// from the header; the walk ends at the first link it may not follow (a chain
// longer than the file has room for blocks, or one that leads to a block
// whose bytes the header or a block already read hold too, the same block
// among them) or block it cannot read, and remembers which, for the searches
// to end there as a walk of theirs would. Two copies of one block would go
// stale: a change written through one is missing from the other, and a later
// write of the other undoes it. Room is left for one block more, which a write
// may add.
bool BagFile::readChain(uint64_t fileSize) {
    chainEnd_ = ChainEnd::Complete;
    if (!index_.start(entriesPerBlock_, baseOffset_)) return false;
    uint64_t limit = fileSize / blockSize_;
    ChainGuard guard;
    guard.reset(limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(limit));
    for (uint32_t offset = firstBlockOffset_;;) {
        if (!index_.reserve(1)) return false;
        uint8_t* block = index_.appendBlock(offset);
        if (handle_->read(offset, block, blockSize_) != blockSize_) {
            index_.dropLastBlock();
            if (index_.blocks() == 0) return false;
            chainEnd_ = ChainEnd::Unreadable;
            break;
        }
        uint32_t next = getNextBlockOffset(block);
        if (next == kNoOffset) break;
        if (!guard.admit(next)) {
            chainEnd_ = ChainEnd::Refused;
            break;
        }
        offset = next;
    }
    uint32_t overlapping = index_.firstOverlappingBlock();
    if (overlapping == 0) return false;
    if (overlapping < index_.blocks()) {
        index_.keepBlocks(overlapping);
        chainEnd_ = ChainEnd::Refused;
    }
    if (!index_.reserve(1)) return false;
    index_.build(fileSize);
    return true;
}

// The memory for the chain (and a block more) is taken before the file is
// made. The file is built whole (header and first block, flushed) under a name
// of its own beside the bag file and only then given the bag file's name, which
// never replaces a file: a crash leaves no file or a complete one.
bool BagFile::create() {
    // A file we could not use ourselves is never made.
    if (!isUsableEntriesPerBlock(configuredEntriesPerBlock_) ||
        !index_.start(configuredEntriesPerBlock_, baseOffset_) || !index_.reserve(2)) {
        return false;
    }
    TextBlock temporary = pathWithSuffix(path(), kTemporarySuffix);
    if (!temporary) return false;
    const char* temporaryPath = temporary.get();
    entriesPerBlock_ = configuredEntriesPerBlock_;
    firstBlockOffset_ = baseOffset_ + kHeaderSize;
    blockSize_ = blockSizeFor(entriesPerBlock_);
    chainEnd_ = ChainEnd::Complete;
    index_.appendEmptyBlock(firstBlockOffset_);
    ByteBlock image = allocateBytes(kHeaderSize + blockSize_);
    std::unique_ptr<File> file = image ? os().createTemporary(temporaryPath) : nullptr;
    if (!file) {
        index_.clear();
        return false;
    }
    putHeader(image.get(), BagFileHeader{magic_, kSignature, configuredEntriesPerBlock_, firstBlockOffset_});
    std::memcpy(image.get() + kHeaderSize, index_.blockBytes(0), blockSize_);
    uint32_t size = kHeaderSize + blockSize_;
    if (file->write(baseOffset_, image.get(), size) != size || !file->flush() ||
        !os().linkInPlace(temporaryPath, path())) {
        file.reset();
        (void)os().removeFile(temporaryPath);
        index_.clear();
        return false;
    }
    handle_ = Transaction::over(std::move(file));
    if (!handle_ || !os().flushDirectory(path())) {
        closeOnError();
        return false;
    }
    index_.build(static_cast<uint64_t>(firstBlockOffset_) + blockSize_);
    return true;
}

bool BagFile::close() {
    MutexLock lock(mutex_);
    if (openCount_ == 0) return false;
    if (--openCount_ == 0) {
        bool committed = !handle_ || handle_->commit(path());
        releaseFile();
        return committed;
    }
    // An operation of a store held open by its construction has ended.
    if (heldByConstruction_ && openCount_ == 1 && handle_ && handle_->heldBytes() > kCommitBound) return commit();
    return true;
}

// A closed store holds nothing: its last close committed.
bool BagFile::commit() {
    MutexLock lock(mutex_);
    if (!handle_) return true;
    if (handle_->commit(path())) return true;
    releaseFile();
    return false;
}

// A failed flush counts like a short write: the block may not be on disk.
bool BagFile::writeBlock(uint32_t block) {
    MutexLock lock(mutex_);
    if (putBlock(index_.blockOffset(block), index_.blockBytes(block))) return true;
    closeOnError();
    return false;
}

// One block image written in place and flushed, the file left open whatever
// happens, so that a write that must be undone when it fails still can be.
bool BagFile::putBlock(uint32_t offset, const uint8_t* image) {
    MutexLock lock(mutex_);
    return handle_ && handle_->write(offset, image, blockSize_) == blockSize_ && handle_->flush();
}

bool BagFile::changeEntry(uint32_t position, const IndexEntry& entry) {
    index_.setEntry(position, entry);
    return writeBlock(index_.blockOf(position));
}

// The chain in memory may hold a change that the file lacks now: it is read
// again when the file is. What the operations before made, and what the failed
// one left after undoing what it could, is committed first, as the writes in
// place would have left it.
void BagFile::closeOnError() {
    MutexLock lock(mutex_);
    if (handle_) (void)handle_->commit(path());
    releaseFile();
}

// The file closed and nothing of it kept: the chain in memory is read again
// when the file is.
void BagFile::releaseFile() {
    handle_.reset();
    index_.clear();
    heldByConstruction_ = false;
}

void BagFile::ChainGuard::reset(uint32_t limit) {
    limit_ = limit;
    steps_ = 0;
    nextCheckpointStep_ = 1;
    checkpoint_ = kNoOffset;
}

bool BagFile::ChainGuard::admit(uint32_t next) {
    if (steps_ >= limit_ || next == checkpoint_) return false;
    if (++steps_ == nextCheckpointStep_) {
        checkpoint_ = next;
        nextCheckpointStep_ = nextCheckpointStep_ > 0x7FFFFFFFu ? 0xFFFFFFFFu : nextCheckpointStep_ * 2;
    }
    return true;
}

}  // namespace gadr
