#include "benchmarks/BagFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "benchmarks/IoMeter.h"
#include "tests/support/GrownBag.h"

namespace gadr::bench {

namespace {

// With flushing a no-op the file lies in memory (tmpfs), where nothing is
// flushed anyway: on a disk's file system, writes to the pages of a large file
// that no flush settles cost the kernel more than the store's own work, and
// they grow with the file.
std::string directoryFor(Flushing flushing) {
    const char* inMemory = "/dev/shm";
    std::error_code error;
    if (flushing == Flushing::NoOp && std::filesystem::is_directory(inMemory, error)) return inMemory;
    return std::filesystem::temp_directory_path().string();
}

}  // namespace

const testing::Bytes& grownImage(uint32_t records) {
    static std::map<uint32_t, testing::Bytes> images;
    auto found = images.find(records);
    if (found != images.end()) return found->second;
    std::vector<uint32_t> keys(records);
    for (uint32_t i = 0; i < records; ++i) keys[i] = storedKey(i);
    return images.emplace(records, testing::grownBagImage(keys, kRecordSize)).first->second;
}

BagFixture::BagFixture(uint32_t records, Flushing flushing)
    : records_(records),
      image_(grownImage(records)),
      directory_(directoryFor(flushing)),
      path_(directory_.file("TRDXDMI.BAG")) {
    writeImage();
    reopen();
}

void BagFixture::reopen() {
    store_.reset();
    BagFileOptions options;
    options.entriesPerBlock = kEntriesPerBlock;
    options.opening = BagOpening::Deferred;
    options.fileSystem = &meteredFileSystem();
    store_ = std::make_unique<BagFile>(path_.c_str(), options);
    // Held open without the compaction of construction; a store that does
    // not open fails the benchmark at its first operation.
    (void)store_->open();
}

void BagFixture::writeImage() {
    close();
    testing::writeFileBytes(path_, std::string(image_.begin(), image_.end()));
    settle();
}

void BagFixture::setBackAfterPutNew() {
    close();
    std::filesystem::resize_file(path_, image_.size());
    uint32_t last = testing::grownLastBlockOffset(records_, kRecordSize);
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(last);
    file.write(reinterpret_cast<const char*>(image_.data()) + last, static_cast<std::streamsize>(image_.size() - last));
    file.close();
    settle();
    reopen();
}

// Flushes what was written around the store, past the meter, so that no timed
// flush carries it.
void BagFixture::settle() {
    OsStatus status;
    std::unique_ptr<File> file =
        platformFileSystem().openExisting(path_.c_str(), FileAccess::ReadWrite, FileShare::None, status);
    if (file) (void)file->flush();
}

}  // namespace gadr::bench
