// The store object: construction, the nested open and close, validation and
// creation of the file, reading the index chain into memory, and writing its
// blocks back.
#include "bagfile/BagFile.h"

#include <cstring>

namespace gadr {

using namespace bagformat;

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
        if (!readOnly_) compact();
    }
}

BagFile::~BagFile() = default;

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
    handle_ = os().openExisting(path(), access, share, status);
    if (handle_) {
        if (validate()) return true;
        closeOnError();
        return false;
    }
    return status == OpenStatus::NotFound && create();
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
// made: a file left with its header and no block could never be opened again.
bool BagFile::create() {
    // A file we could not use ourselves is never made.
    if (!isUsableEntriesPerBlock(configuredEntriesPerBlock_) ||
        !index_.start(configuredEntriesPerBlock_, baseOffset_) || !index_.reserve(2)) {
        return false;
    }
    handle_ = os().createNew(path());
    if (!handle_) return false;
    BagFileHeader header;
    header.magic = magic_;
    header.signature = kSignature;
    header.entriesPerBlock = configuredEntriesPerBlock_;
    header.firstBlockOffset = baseOffset_ + kHeaderSize;
    uint8_t bytes[kHeaderSize];
    putHeader(bytes, header);
    entriesPerBlock_ = configuredEntriesPerBlock_;
    firstBlockOffset_ = header.firstBlockOffset;
    blockSize_ = blockSizeFor(entriesPerBlock_);
    chainEnd_ = ChainEnd::Complete;
    if (handle_->write(baseOffset_, bytes, kHeaderSize) != kHeaderSize || !handle_->flush()) {
        closeOnError();
        return false;
    }
    index_.appendEmptyBlock(firstBlockOffset_);
    if (!writeBlock(0)) return false;
    index_.build(static_cast<uint64_t>(firstBlockOffset_) + blockSize_);
    return true;
}

bool BagFile::close() {
    MutexLock lock(mutex_);
    if (openCount_ == 0) return false;
    if (--openCount_ == 0) {
        handle_.reset();
        index_.clear();
    }
    return true;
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
// again when the file is.
void BagFile::closeOnError() {
    MutexLock lock(mutex_);
    handle_.reset();
    index_.clear();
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
