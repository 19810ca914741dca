#include "bagfile/BagFileRef.h"

#include <cstring>
#include <new>

namespace gadr {

BagFileRef::BagFileRef(const char* path, uint32_t magic, BagAccess access, FileSystem& fileSystem) : magic_(magic) {
    size_t length = std::strlen(path);
    if (length >= kPathSize) length = 0;
    std::memcpy(path_, path, length);
    path_[length] = '\0';
    BagFileOptions options;
    options.magic = magic;
    options.access = access;
    options.fileSystem = &fileSystem;
    file_.reset(new (std::nothrow) BagFile(path_, options));
}

BagFileRef::~BagFileRef() = default;

BagStatus BagFileRef::finish() {
    if (!file_) return BagStatus(BagStatus::Code::OutOfMemory);
    BagStatus failed = file_->firstFailure();
    noFileMade_ = file_->noFileMade();
    BagStatus closed = file_->close();
    file_.reset();
    return failed.ok() ? closed : failed;
}

}  // namespace gadr
