#include "tools/gadr/decoders/StoredBag.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "os/Os.h"
#include "tools/gadr/decoders/StandardInput.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

// Offsets are 32 bits: the store cannot use a longer file.
constexpr uint32_t kLargestStoreFile = 0xFFFFFFFF;

// A file read whole into memory, which the readers read by position as they
// read a file on the disk; they never write.
class BytesFile final : public File {
public:
    explicit BytesFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        got = offset >= bytes_.size() ? 0 : static_cast<uint32_t>(std::min<size_t>(n, bytes_.size() - offset));
        if (got > 0) std::memcpy(buf, bytes_.data() + offset, got);
        return OsStatus();
    }
    OsStatus write(uint32_t, const void*, uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus setEnd(uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus size(uint64_t& size) override {
        size = bytes_.size();
        return OsStatus();
    }
    OsStatus flush() override { return OsStatus(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<File> openStoredBag(const std::string& path, std::string& error, bool* nothingThere) {
    if (nothingThere != nullptr) *nothingThere = false;
    if (readWhole(path)) {
        std::vector<uint8_t> bytes;
        if (!readAll(path, kLargestStoreFile, bytes, error)) return nullptr;
        return std::make_unique<BytesFile>(std::move(bytes));
    }
    // Linux opens a directory for reading, and only its first read fails.
    OsStatus status;
    std::unique_ptr<File> file;
    if (!isDirectory(path)) file = os().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status);
    if (!file) {
        error = openFailure(path, status);
        if (nothingThere != nullptr) *nothingThere = status.notFound();
    }
    return file;
}

std::string openRefusal(const baginspect::BagView& view) {
    if (view.fileSize > kLargestStoreFile) return format("longer than %u bytes", kLargestStoreFile);
    if (view.chain.empty()) {
        return format("its first index block (at %u) runs past the end of the file (%llu bytes)",
                      view.header.firstBlockOffset, static_cast<unsigned long long>(view.fileSize));
    }
    return "";
}

bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error) {
    std::unique_ptr<File> file = openStoredBag(path, error);
    if (!file) return false;
    std::string reason;
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, reason)) {
        error = std::string(path) + " is not a bag file: " + reason;
        return false;
    }
    return true;
}

}  // namespace gadr::tool
