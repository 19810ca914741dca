/*
 * Calls one function of a library that is loaded on the first call and kept until the exit list
 * runs.
 */
#include "platform/IpcFunction.h"

#include <cstdlib>

#include "os/Os.h"

namespace gadr {

namespace {

const char kIpcLibraryName[] = "VIREVI32.dll";
constexpr uint16_t kIpcOrdinal = 38;

using IpcEntry = uint32_t(GADR_STDCALL*)();

LibraryHandle ipcLibrary = nullptr;
IpcEntry ipcEntry = nullptr;
bool attempted = false;

// Runs from the module's exit list, before the static objects' teardown.
void unloadIpcLibrary() {
    os().freeLibrary(ipcLibrary);
    ipcLibrary = nullptr;
    ipcEntry = nullptr;
}

void bind() {
    // Set before the outcome is known, so a failed load is not retried.
    attempted = true;
    ipcLibrary = os().loadLibrary(kIpcLibraryName);
    if (ipcLibrary == nullptr) return;
    ipcEntry = reinterpret_cast<IpcEntry>(os().findOrdinal(ipcLibrary, kIpcOrdinal));
    // Registered only after a successful load, so unloadIpcLibrary always has a handle to free.
    std::atexit(unloadIpcLibrary);
}

}  // namespace

uint32_t callIpcFunction() {
    if (!attempted) bind();
    return ipcEntry != nullptr ? ipcEntry() : 0;
}

}  // namespace gadr
