// The owner of one bag file store for the length of one publishing call: it
// locates the file (the "DMIPATH" registry value, with fallbacks) and opens it.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFile.h"
#include "platform/IpcFunction.h"

namespace gadr {

namespace bagfileref {
constexpr char kParametersKey[] = "SOFTWARE\\Kelvath\\Ombrisk\\Parameters";
constexpr char kPathValueName[] = "DMIPATH";
// The resolved path with its terminator.
constexpr uint32_t kPathSize = 256;
constexpr uint32_t kSystemDirectorySize = 64;
}  // namespace bagfileref

// Resolves where the store file named fileName lies, into path (kPathSize
// bytes, always terminated). ipcFunction is the host's communication function,
// asked only when the registry key is absent.
void locateBagFile(const char* fileName, char* path, uint32_t (*ipcFunction)() = callIpcFunction);

class BagFileRef {
public:
    // Resolves the path and opens the store on it: base offset 0, 20 entries per
    // block for a new file, no size limit, open now.
    BagFileRef(const char* fileName, uint32_t magic, BagAccess access);
    ~BagFileRef();
    BagFileRef(const BagFileRef&) = delete;
    BagFileRef& operator=(const BagFileRef&) = delete;

    // The store; null when it could not be allocated.
    BagFile* file() const { return file_.get(); }
    // The resolved path, zero-terminated, at most 255 characters.
    const char* path() const { return path_; }
    uint32_t magic() const { return magic_; }

private:
    std::unique_ptr<BagFile> file_;
    char path_[bagfileref::kPathSize];
    uint32_t magic_;
};

}  // namespace gadr
