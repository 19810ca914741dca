#include "host/BagLocation.h"

#include <cstdio>
#include <cstring>

namespace gadr {

using namespace baglocation;

namespace {

// A file name that does not fit leaves the path empty, which names no file:
// cut short it could name another one.
void useBareName(const char* fileName, char* path) {
    if (std::strlen(fileName) < kPathSize) {
        std::memcpy(path, fileName, std::strlen(fileName) + 1);
    } else {
        path[0] = '\0';
    }
}

// directory\fileName, or the bare name when the two do not fit together.
void joinPath(const char* directory, const char* fileName, char* path) {
    int length = std::snprintf(path, kPathSize, "%s\\%s", directory, fileName);
    if (length < 0 || static_cast<uint32_t>(length) >= kPathSize) useBareName(fileName, path);
}

}  // namespace

// The registry value is a directory; without the key, the system directory
// when the host's communication function answers, else the current directory.
// A value or directory that is not terminated within its buffer is not used.
void locateBagFile(System& system, const char* fileName, char* path, uint32_t (*ipcFunction)(System&)) {
    char value[kPathSize] = {};
    switch (system.queryMachineValue(kParametersKey, kPathValueName, value, kPathSize)) {
        case RegistryStatus::Ok:
            if (std::memchr(value, '\0', kPathSize) != nullptr) {
                joinPath(value, fileName, path);
            } else {
                useBareName(fileName, path);
            }
            return;
        case RegistryStatus::ValueMissing:
            useBareName(fileName, path);
            return;
        case RegistryStatus::KeyMissing:
            break;
    }
    if (ipcFunction(system) == 0) {
        useBareName(fileName, path);
        return;
    }
    char directory[kSystemDirectorySize] = {};
    uint32_t length = system.systemDirectory(directory, kSystemDirectorySize);
    if (length == 0 || length >= kSystemDirectorySize) {
        useBareName(fileName, path);
    } else {
        joinPath(directory, fileName, path);
    }
}

}  // namespace gadr
