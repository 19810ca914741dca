#include "platform/MessageLibrary.h"

#include <cstdlib>

namespace gadr {

namespace {

// Module-wide, all zero when the module is loaded.
System* loader = nullptr;
LibraryHandle stringModuleHandle = nullptr;
LibraryHandle loadedModuleHandle = nullptr;
bool loadAttempted = false;

}  // namespace

void MessageLibrary::ensureLoaded(System& system) {
    if (loadAttempted) return;
    // The process's error mode is left as the host set it.
    LibraryHandle library = system.loadLibrary(kFileName);
    loader = &system;
    stringModuleHandle = library;
    loadedModuleHandle = library;
    if (library != nullptr) std::atexit(unload);
    loadAttempted = true;
}

void MessageLibrary::unload() {
    if (loadedModuleHandle == nullptr) return;
    loader->freeLibrary(loadedModuleHandle);
    loadedModuleHandle = nullptr;
}

bool MessageLibrary::attempted() { return loadAttempted; }
LibraryHandle MessageLibrary::stringModule() { return stringModuleHandle; }
LibraryHandle MessageLibrary::loadedModule() { return loadedModuleHandle; }

}  // namespace gadr
