/*
 * Wraps the files that the module opens in a File that passes calls on and keeps a copy of the
 * bytes written. The wrappers append to one list in the recorder, so writes to several files stand
 * in it in the order they were made. Nothing is interpreted while writing: storedRecords later
 * pairs data writes with index entries. The wrappers refer to that list, so the recorder must
 * outlive the files it hands out.
 */
#include "tests/support/BagWriteRecorder.h"

#include "common/LittleEndian.h"
#include "tests/support/JournalPath.h"

namespace gadr::testing {

namespace {

// Index block and entry layout, as the bag file stores them.
constexpr uint32_t kBlockEntriesOffset = 4;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kFreeKey = 0xFFFFFFFF;

class WatchedFile : public File {
public:
    WatchedFile(std::unique_ptr<File> file, std::vector<BagWriteRecorder::Write>& writes)
        : file_(std::move(file)), writes_(writes) {}

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override { return file_->read(offset, buf, n); }
    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override {
        uint32_t written = file_->write(offset, buf, n);
        // Keeps just the bytes that the file reports as written, so a short write is not recorded
        // as a whole one.
        writes_.push_back({offset, std::string(static_cast<const char*>(buf), written)});
        return written;
    }
    bool setEnd(uint32_t size) override { return file_->setEnd(size); }
    bool size(uint64_t& size) override { return file_->size(size); }
    bool flush() override { return file_->flush(); }

private:
    std::unique_ptr<File> file_;
    std::vector<BagWriteRecorder::Write>& writes_;
};

// The key that the block write files for this extent; kFreeKey for none.
uint32_t keyFiledFor(const BagWriteRecorder::Write& block, uint32_t offset, uint32_t size) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.bytes.data());
    // A 28-byte block has entries at 4 and 16; at 28 no whole entry is left and the loop ends.
    for (size_t at = kBlockEntriesOffset; at + kEntrySize <= block.bytes.size(); at += kEntrySize) {
        uint32_t key = getU32(bytes + at);
        if (key != kFreeKey && getU32(bytes + at + 4) == offset && getU32(bytes + at + 8) == size) return key;
    }
    return kFreeKey;
}

}  // namespace

std::unique_ptr<File> BagWriteRecorder::watch(std::unique_ptr<File> file) {
    // A failed open stays null for the caller to see.
    if (!file) return file;
    return std::make_unique<WatchedFile>(std::move(file), writes_);
}

std::unique_ptr<File> BagWriteRecorder::openExisting(const char* path, FileAccess access, FileShare share,
                                                     OpenStatus& status) {
    return watch(ForwardingOs::openExisting(path, access, share, status));
}

std::unique_ptr<File> BagWriteRecorder::createTemporary(const char* path) {
    std::unique_ptr<File> file = ForwardingOs::createTemporary(path);
    return isJournalPath(path) ? std::move(file) : watch(std::move(file));
}

std::vector<BagWriteRecorder::StoredRecord> BagWriteRecorder::storedRecords() const {
    std::vector<StoredRecord> records;
    for (size_t i = 0; i < writes_.size(); ++i) {
        const Write& data = writes_[i];
        // The index block may come before or after the data, so the whole list is searched; the
        // break gives each data write at most one record.
        for (size_t j = 0; j < writes_.size(); ++j) {
            uint32_t key =
                j == i ? kFreeKey : keyFiledFor(writes_[j], data.offset, static_cast<uint32_t>(data.bytes.size()));
            if (key == kFreeKey) continue;
            records.push_back({key, data.bytes});
            break;
        }
    }
    return records;
}

}  // namespace gadr::testing
