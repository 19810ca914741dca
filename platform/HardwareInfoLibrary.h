// The one binding to the host's hardware-information library, DARORA32.DLL. It
// is loaded by bare file name at run time and bound by name, so that a machine
// without it still loads the module: the queries then answer 0 and leave their
// arguments alone. The module-wide object is the first static object built and
// the last one torn down, so the library outlives every gatherer.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Stdcall.h"
#include "os/System.h"

namespace gadr {

constexpr char kHardwareInfoLibraryFileName[] = "DARORA32.DLL";

// The entry points this module calls. The library exports further entry points
// that the module never calls, so they are not bound.
namespace hwiq {
constexpr char kInit[] = "HWIQ_Init";
constexpr char kClose[] = "HWIQ_Close";
constexpr char kGetSystemIDField[] = "HWIQ_GetSystemIDField";
constexpr char kGetSystemConfiguration[] = "HWIQ_GetSystemConfiguration";
constexpr char kGetCMOSConfiguration[] = "HWIQ_GetCMOSConfiguration";

using InitEntry = uint32_t(GADR_STDCALL*)();
using CloseEntry = uint32_t(GADR_STDCALL*)();
// The buffer holds 12 bytes; no size travels with it.
using SystemIdEntry = uint32_t(GADR_STDCALL*)(void* buffer);
// On entry the count is the buffer's capacity in bytes; a capacity of 0 only
// reports, in the count, how many bytes the record takes.
using RecordEntry = uint32_t(GADR_STDCALL*)(void* buffer, uint32_t* size);
}  // namespace hwiq

// SetErrorMode flags: no critical-error message and no open-file error box
// while a missing or unreadable library is looked for.
constexpr uint32_t kSemFailCriticalErrors = 0x0001;
constexpr uint32_t kSemNoOpenFileErrorBox = 0x8000;

class HardwareInfoLibrary {
public:
    // Loads the library through `system` (none when fileName is null), binds
    // its entry points and initialises it. The outcome shows only through
    // initialised() and through the queries answering 0.
    HardwareInfoLibrary(System& system, const char* fileName);
    // Closes the library if it was initialised, then unloads it if this object
    // loaded it.
    ~HardwareInfoLibrary();

    HardwareInfoLibrary(const HardwareInfoLibrary&) = delete;
    HardwareInfoLibrary& operator=(const HardwareInfoLibrary&) = delete;

    // A load request. On a loaded object it only counts; otherwise it loads
    // the library with the system's error boxes suppressed. True on success.
    bool load();

    // Each forwards to its entry point with the same arguments and returns the
    // library's result; 0 without calling anything or touching the arguments
    // when the library is not initialised or lacks the entry point.
    uint32_t GetSystemIDField(void* buffer);
    uint32_t GetSystemConfiguration(void* buffer, uint32_t* size);
    uint32_t GetCMOSConfiguration(void* buffer, uint32_t* size);

    bool loaded() const { return libraryHandle_ != nullptr; }
    uint32_t initialised() const { return initialised_; }
    uint32_t loadCount() const { return loadCount_; }

private:
    void* lookup(const char* name) const;
    void bindEntryPoints();
    void release();

    System& system_;
    LibraryHandle libraryHandle_ = nullptr;
    std::unique_ptr<char[]> fileName_;
    uint32_t loadedHere_ = 0;
    uint32_t loadCount_ = 0;
    uint32_t initialised_ = 0;

    hwiq::InitEntry init_ = nullptr;
    hwiq::CloseEntry close_ = nullptr;
    hwiq::SystemIdEntry getSystemIDField_ = nullptr;
    hwiq::RecordEntry getSystemConfiguration_ = nullptr;
    hwiq::RecordEntry getCMOSConfiguration_ = nullptr;
};

}  // namespace gadr
