#include "tools/gadr/decoders/StoredBag.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "os/FileSystem.h"
#include "tools/baginspect/BytesFile.h"
#include "tools/gadr/decoders/StandardInput.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

// Offsets are 32 bits: the store cannot use a longer file.
constexpr uint32_t kLargestStoreFile = 0xFFFFFFFF;

}  // namespace

std::unique_ptr<File> openStoredBag(const std::string& path, std::string& error, bool* nothingThere) {
    if (nothingThere != nullptr) *nothingThere = false;
    if (readWhole(path)) {
        std::vector<uint8_t> bytes;
        if (!readAll(path, kLargestStoreFile, bytes, error)) return nullptr;
        return std::make_unique<baginspect::BytesFile>(std::move(bytes));
    }
    // Linux opens a directory for reading, and only its first read fails.
    OsStatus status;
    std::unique_ptr<File> file;
    if (!isDirectory(path))
        file = platformFileSystem().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status);
    if (!file) {
        error = openFailure(path, status);
        if (nothingThere != nullptr) *nothingThere = status.notFound();
    }
    return file;
}

std::string openRefusal(const baginspect::BagView& view) {
    // A file of exactly 4294967295 bytes still passes; one byte more is refused.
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

bool readStoredBytes(const std::string& path, ByteBlock& bytes, uint32_t& size, std::string& error) {
    std::unique_ptr<File> file = openStoredBag(path, error);
    if (!file) return false;
    uint64_t length = 0;
    OsStatus status = file->size(length);
    if (!status.ok()) {
        error = "cannot read " + path + ": " + systemReason(status);
        return false;
    }
    if (length > kLargestStoreFile) {
        error = path + " is not a bag file: " + format("longer than %u bytes", kLargestStoreFile);
        return false;
    }
    size = static_cast<uint32_t>(length);
    bytes = allocateBytes(size);
    if (!bytes) {
        error = "cannot read " + path + ": out of memory";
        return false;
    }
    uint32_t got = 0;
    status = size == 0 ? OsStatus() : file->read(0, bytes.get(), size, got);
    if (status.ok() && got != size) status = osStatusOf(OsCondition::IoError);
    if (!status.ok()) {
        error = "cannot read " + path + ": " + systemReason(status);
        return false;
    }
    return true;
}

}  // namespace gadr::tool
