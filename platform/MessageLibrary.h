// The run-time binding to the host's message-resource library, QTXMSG32.DLL,
// whose string table holds the operating system's display names. It is loaded
// by the first ResourceText and only tried once: when it is missing, message
// strings are looked up in the host's own executable.
#pragma once

#include <cstdint>

#include "os/System.h"

namespace gadr {

// Message ids of the operating system's display names, by platform identifier.
constexpr uint32_t kMessageWindowsNt = 8122;  // platform 2
constexpr uint32_t kMessageWin32s = 8129;     // platform 0
constexpr uint32_t kMessageWindows9x = 8130;  // any other platform

class MessageLibrary {
public:
    static constexpr const char* kFileName = "QTXMSG32.DLL";

    // Loads the library through `system` on the first call, whatever comes of
    // it; later calls do nothing. A library that loaded is unloaded from the module's exit list,
    // which runs this before the teardown of the static objects made earlier.
    static void ensureLoaded(System& system);

    // Unloads the library if it is loaded.
    static void unload();

    static bool attempted();
    // Where message strings come from: the library, or null for the host's
    // executable (before the first load, and after a failed one).
    static LibraryHandle stringModule();
    // What is to be unloaded at teardown; null when nothing is loaded.
    static LibraryHandle loadedModule();
};

}  // namespace gadr
