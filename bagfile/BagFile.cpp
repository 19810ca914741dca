// The store object: construction, the nested open and close, validation and
// creation of the file, and the one-block buffer through which every index
// block is read and written.
#include "bagfile/BagFile.h"

#include <cstring>

namespace gadr {

using namespace bagformat;

BagFile::BagFile(const char* path, uint32_t baseOffset, uint32_t magic, uint32_t entriesPerBlock, uint32_t maxSize,
                 bool readOnly, bool openNow)
    : baseOffset_(baseOffset),
      entriesPerBlock_(entriesPerBlock),
      maxSize_(maxSize),
      magic_(magic),
      configuredEntriesPerBlock_(entriesPerBlock),
      readOnly_(readOnly) {
    if (path != nullptr) {
        size_t length = std::strlen(path);
        path_ = allocateBytes(length + 1);
        if (path_) std::memcpy(path_.get(), path, length + 1);
    }
    if (openNow) {
        open();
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
// which the buffer uses for "no block".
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
    if (!allocateBlockBuffer() || !handle_->size(size)) return false;
    noteFileSize(size);
    return readBlock(firstBlockOffset_);
}

bool BagFile::create() {
    // A file we could not use ourselves is never made.
    if (!isUsableEntriesPerBlock(configuredEntriesPerBlock_)) return false;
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
    if (handle_->write(baseOffset_, bytes, kHeaderSize) != kHeaderSize || !handle_->flush()) {
        closeOnError();
        return false;
    }
    blockSize_ = blockSizeFor(entriesPerBlock_);
    if (!allocateBlockBuffer()) {
        closeOnError();
        return false;
    }
    noteFileSize(static_cast<uint64_t>(firstBlockOffset_) + blockSize_);
    if (!initBlock(firstBlockOffset_)) {
        closeOnError();
        return false;
    }
    return true;
}

bool BagFile::allocateBlockBuffer() {
    blockBuffer_ = allocateBytes(blockSize_);
    return blockBuffer_ != nullptr;
}

bool BagFile::close() {
    MutexLock lock(mutex_);
    if (openCount_ == 0) return false;
    if (--openCount_ == 0) {
        handle_.reset();
        blockBuffer_.reset();
        bufferedBlockOffset_ = kNoOffset;
    }
    return true;
}

bool BagFile::readBlock(uint32_t offset) {
    MutexLock lock(mutex_);
    if (!handle_) return false;
    if (offset == bufferedBlockOffset_) return true;
    bufferedBlockOffset_ = kNoOffset;
    if (handle_->read(offset, blockBuffer_.get(), blockSize_) != blockSize_) {
        closeOnError();
        return false;
    }
    bufferedBlockOffset_ = offset;
    return true;
}

// A failed flush counts like a short write: the block may not be on disk.
bool BagFile::writeBlock() {
    MutexLock lock(mutex_);
    if (!handle_) return false;
    if (handle_->write(bufferedBlockOffset_, blockBuffer_.get(), blockSize_) != blockSize_ || !handle_->flush()) {
        closeOnError();
        return false;
    }
    return true;
}

// One block image written in place and flushed, the file left open whatever
// happens, so that a write that must be undone when it fails still can be.
bool BagFile::putBlock(uint32_t offset, const uint8_t* image) {
    MutexLock lock(mutex_);
    return handle_ && handle_->write(offset, image, blockSize_) == blockSize_ && handle_->flush();
}

bool BagFile::initBlock(uint32_t offset) {
    MutexLock lock(mutex_);
    putNextBlockOffset(blockBuffer_.get(), kNoOffset);
    for (uint32_t m = 0; m < entriesPerBlock_; ++m) putEntry(entryAt(blockBuffer_.get(), m), kEmptySlot);
    currentEntry_ = 0;
    bufferedBlockOffset_ = offset;
    return writeBlock();
}

void BagFile::closeOnError() {
    MutexLock lock(mutex_);
    handle_.reset();
    bufferedBlockOffset_ = kNoOffset;
}

void BagFile::noteFileSize(uint64_t size) {
    uint64_t blocks = size / blockSize_;
    chainLimit_ = blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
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

bool BagFile::followChain(uint32_t next) { return chainGuard_.admit(next) && readBlock(next); }

IndexEntry BagFile::currentIndexEntry() const { return getEntry(entryAt(blockBuffer_.get(), currentEntry_)); }

void BagFile::setCurrentIndexEntry(const IndexEntry& entry) {
    putEntry(entryAt(blockBuffer_.get(), currentEntry_), entry);
}

}  // namespace gadr
