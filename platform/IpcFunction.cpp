#include "platform/IpcFunction.h"

#include <cstdlib>

#include "common/Stdcall.h"

namespace gadr {

namespace {

const char kIpcLibraryName[] = "VIREVI32.dll";
constexpr uint16_t kIpcOrdinal = 38;

using IpcEntry = uint32_t(GADR_STDCALL*)();

System* loader = nullptr;
LibraryHandle ipcLibrary = nullptr;
IpcEntry ipcEntry = nullptr;
bool attempted = false;

// Runs from the module's exit list, before the static objects' teardown.
void unloadIpcLibrary() {
    loader->freeLibrary(ipcLibrary);
    ipcLibrary = nullptr;
    ipcEntry = nullptr;
}

void bind(System& system) {
    attempted = true;
    ipcLibrary = system.loadLibrary(kIpcLibraryName);
    if (ipcLibrary == nullptr) return;
    loader = &system;
    ipcEntry = reinterpret_cast<IpcEntry>(system.findOrdinal(ipcLibrary, kIpcOrdinal));
    std::atexit(unloadIpcLibrary);
}

}  // namespace

uint32_t callIpcFunction(System& system) {
    if (!attempted) bind(system);
    return ipcEntry != nullptr ? ipcEntry() : 0;
}

}  // namespace gadr
