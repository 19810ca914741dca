// The owner of one bag file store for the length of one publishing call: it
// opens the store on the path the module located (host/BagLocation.h).
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFile.h"

namespace gadr {

class BagFileRef {
public:
    // The longest path with its terminator.
    static constexpr uint32_t kPathSize = 256;

    // Opens the store on `path` (at most kPathSize - 1 characters; a longer
    // one names no file) through `fileSystem`: base offset 0, 20 entries per
    // block for a new file, no size limit, open now.
    BagFileRef(const char* path, uint32_t magic, BagAccess access, FileSystem& fileSystem);
    ~BagFileRef();
    BagFileRef(const BagFileRef&) = delete;
    BagFileRef& operator=(const BagFileRef&) = delete;

    // The store; null when it could not be allocated, and once finished.
    BagFile* file() const { return file_.get(); }
    // Closes the store, which commits what the call changed, and lets it go:
    // the store's first failure (BagFile::firstFailure) when it had one, else
    // the commit's status (which says when it wrote into the file itself).
    BagStatus finish();
    // Whether the store found no file and could make none (BagFile::noFileMade),
    // as finish left it.
    bool noFileMade() const { return noFileMade_; }
    // The resolved path, zero-terminated, at most 255 characters.
    const char* path() const { return path_; }
    uint32_t magic() const { return magic_; }

private:
    std::unique_ptr<BagFile> file_;
    char path_[kPathSize];
    uint32_t magic_;
    bool noFileMade_ = false;
};

}  // namespace gadr
