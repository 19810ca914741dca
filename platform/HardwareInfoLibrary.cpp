#include "platform/HardwareInfoLibrary.h"

#include <cstring>
#include <new>

#include "common/Heap.h"

namespace gadr {

HardwareInfoLibrary::HardwareInfoLibrary(System& system, const char* fileName) : system_(system) {
    if (fileName != nullptr) {
        fileName_ = duplicateText(fileName);
        if (fileName_) load();
    }
    if (libraryHandle_ == nullptr) return;
    bindEntryPoints();
    if (init_ != nullptr) initialised_ = init_();
}

HardwareInfoLibrary::~HardwareInfoLibrary() {
    // Must precede release(), because close_ points into the library's code, which may be unmapped
    // once the handle is freed.
    if (initialised_ != 0 && close_ != nullptr) close_();
    release();
}

bool HardwareInfoLibrary::load() {
    if (libraryHandle_ != nullptr) {
        ++loadCount_;
        return true;
    }
    if (!fileName_) return false;
    uint32_t previousMode = system_.setErrorMode(kSemFailCriticalErrors | kSemNoOpenFileErrorBox);
    libraryHandle_ = system_.loadLibrary(fileName_.get());
    system_.setErrorMode(previousMode);
    if (libraryHandle_ == nullptr) {
        loadCount_ = 0;
        loadedHere_ = 0;
        return false;
    }
    loadCount_ = 1;
    loadedHere_ = 1;
    return true;
}

uint32_t HardwareInfoLibrary::GetSystemIDField(void* buffer) {
    if (initialised_ == 0 || getSystemIDField_ == nullptr) return 0;
    return getSystemIDField_(buffer);
}

uint32_t HardwareInfoLibrary::GetSystemConfiguration(void* buffer, uint32_t* size) {
    if (initialised_ == 0 || getSystemConfiguration_ == nullptr) return 0;
    return getSystemConfiguration_(buffer, size);
}

uint32_t HardwareInfoLibrary::GetCMOSConfiguration(void* buffer, uint32_t* size) {
    if (initialised_ == 0 || getCMOSConfiguration_ == nullptr) return 0;
    return getCMOSConfiguration_(buffer, size);
}

void* HardwareInfoLibrary::lookup(const char* name) const {
    return libraryHandle_ == nullptr ? nullptr : system_.findSymbol(libraryHandle_, name);
}

void HardwareInfoLibrary::bindEntryPoints() {
    init_ = reinterpret_cast<hwiq::InitEntry>(lookup(hwiq::kInit));
    close_ = reinterpret_cast<hwiq::CloseEntry>(lookup(hwiq::kClose));
    getSystemIDField_ = reinterpret_cast<hwiq::SystemIdEntry>(lookup(hwiq::kGetSystemIDField));
    getSystemConfiguration_ = reinterpret_cast<hwiq::RecordEntry>(lookup(hwiq::kGetSystemConfiguration));
    getCMOSConfiguration_ = reinterpret_cast<hwiq::RecordEntry>(lookup(hwiq::kGetCMOSConfiguration));
}

// The library is unloaded once, by the object that loaded it, whatever the
// count of load requests says.
void HardwareInfoLibrary::release() {
    fileName_.reset();
    if (libraryHandle_ != nullptr && loadedHere_ != 0) system_.freeLibrary(libraryHandle_);
    libraryHandle_ = nullptr;
}

}  // namespace gadr
