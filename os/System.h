// The module's seam to the rest of the operating system: what the gatherers,
// the host's library bindings and the module's life cycle ask of it (the
// registry value, library loading, system queries, windows, the environment
// block, message strings, the local clock, and what the module tells). Each
// is given one (the platform's own unless a test gives a double); the store
// has a seam of its own (os/FileSystem.h). The Windows leg implements it with
// the real API (os/Win32System.cpp), the Linux leg with honest stand-ins
// (os/PosixSystem.cpp, whose mapping is documented there).
//
// Threads: the module starts none and its calls do not overlap, so it calls
// a System from one thread at a time.
#pragma once

#include <cstdint>

#include "os/OsStatus.h"

namespace gadr {

enum class RegistryStatus { KeyMissing, ValueMissing, Ok };

// What the module reads of the version record.
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;
    char servicePack[128] = {};  // NUL-terminated as the system delivers it
};

struct PageFileStatus {
    uint32_t totalPageFile = 0;      // bytes
    uint32_t availablePageFile = 0;  // bytes
};

// The local calendar time, as the expiry clock of DMI rows needs it.
struct LocalTime {
    int year = 0;       // e.g. 2026
    int dayOfYear = 0;  // 0 to 365
    int hour = 0;
    int minute = 0;
    int second = 0;
};

using LibraryHandle = void*;

// Window handles are 32 bits wide in the data buffers the module writes.
using WindowHandle = uint32_t;

// Returns non-zero to go on enumerating, 0 to stop.
using EnumWindowsCallback = int (*)(WindowHandle window, intptr_t appValue);

class System {
public:
    virtual ~System() = default;

    // --- Registry ------------------------------------------------------------

    // Reads a value under a key of the local machine's hive into buf, offering
    // all `size` bytes; the value's type is not looked at. The text is not
    // terminated when the value fills the buffer. ValueMissing also covers a
    // value longer than the buffer.
    virtual RegistryStatus queryMachineValue(const char* subKey, const char* valueName, char* buf, uint32_t size) = 0;

    // --- Libraries -----------------------------------------------------------

    // Loads a library by bare file name through the system's usual search.
    // Null on failure.
    virtual LibraryHandle loadLibrary(const char* name) = 0;
    virtual void freeLibrary(LibraryHandle library) = 0;
    // An entry point by name or by ordinal; null when the library lacks it.
    virtual void* findSymbol(LibraryHandle library, const char* name) = 0;
    virtual void* findOrdinal(LibraryHandle library, uint16_t ordinal) = 0;
    // Sets the process's error mode and returns the previous one.
    virtual uint32_t setErrorMode(uint32_t mode) = 0;
    // Loads message string `id` of a library (null: the host's executable)
    // into buf, at most size - 1 characters and a NUL. Returns the characters
    // loaded, 0 when there is no such string.
    virtual int loadString(LibraryHandle library, uint32_t id, char* buf, int size) = 0;
    // Turns thread attach and detach notifications off for a loaded module.
    virtual void disableThreadLibraryCalls(void* module) = 0;

    // --- System queries ------------------------------------------------------

    // Fills the version record; false when the query failed (the record is
    // then all zeros).
    virtual bool getVersion(OsVersion& version) = 0;
    // The page file's totals; all zeros when they cannot be had.
    virtual void getPageFileStatus(PageFileStatus& status) = 0;
    // A SystemParametersInfoA query with a second argument of 0, one 32-bit
    // output word and a last argument of 0. The word is left alone on failure.
    virtual bool systemParameter(uint32_t action, uint32_t& value) = 0;
    // A GetSystemMetrics value; 0 when the index names none or the query fails.
    virtual int32_t systemMetric(int32_t index) = 0;
    // Copy a directory's path into buf (size bytes with the NUL). Return the
    // length copied, or the size needed when it does not fit, or 0 on failure.
    virtual uint32_t systemDirectory(char* buf, uint32_t size) = 0;
    virtual uint32_t windowsDirectory(char* buf, uint32_t size) = 0;

    // --- Windows -------------------------------------------------------------

    // Calls back once per top-level window. Returns false when the enumeration
    // failed or a callback stopped it.
    virtual bool enumWindows(EnumWindowsCallback callback, intptr_t appValue) = 0;
    virtual bool isWindow(WindowHandle window) = 0;
    // The creating thread's identifier; the process identifier goes to processId.
    virtual uint32_t windowThreadProcessId(WindowHandle window, uint32_t& processId) = 0;
    virtual bool isWindowEnabled(WindowHandle window) = 0;
    virtual bool isIconic(WindowHandle window) = 0;
    virtual bool isZoomed(WindowHandle window) = 0;
    virtual bool isWindowUnicode(WindowHandle window) = 0;
    virtual bool isWindowVisible(WindowHandle window) = 0;
    // Copies the title into buf, at most maxCount - 1 characters and a NUL.
    virtual int windowText(WindowHandle window, char* buf, int maxCount) = 0;

    // --- Environment ---------------------------------------------------------

    // The process's environment block: NUL-terminated strings ended by an
    // empty one. Null on failure. Release it with freeEnvironmentBlock.
    virtual char* environmentBlock() = 0;
    virtual void freeEnvironmentBlock(char* block) = 0;

    // --- Clock ---------------------------------------------------------------

    // The local calendar time now; all zeros when the clock cannot be read.
    virtual LocalTime localTime() = 0;

    // --- What the module tells -----------------------------------------------

    // Copies the process's environment variable `name` into buf (size bytes
    // with the NUL). False when it is not set or does not fit.
    virtual bool processSetting(const char* name, char* buf, uint32_t size) = 0;
    // Writes n bytes to the descriptor (Windows: the handle) that a host gave
    // the module by its number.
    virtual OsStatus writeToHandle(uint64_t handle, const char* bytes, uint32_t n) = 0;
    // Records a failure of the module where an administrator looks for a
    // service component's failures: the Application event log, under the
    // source GADROSYS (Windows); the system log, the text led by "GADROSYS: "
    // (Linux).
    virtual void reportFailure(const char* text) = 0;
};

// The platform's own system (the Windows API on Windows, the stand-ins
// elsewhere).
System& platformSystem();

}  // namespace gadr
