// The module's one seam to the operating system. Everything the module asks of
// the system goes through an Os: files with share modes, the store's mutex, the
// registry value, library loading, system queries, windows, the environment
// block, message strings and the local clock. The Windows leg implements it with
// the real API (Win32Os), the Linux leg with honest POSIX stand-ins (PosixOs,
// whose mapping is documented in os/PosixOs.cpp), and tests with doubles that
// forward to either and inject faults (tests/support).
#pragma once

#include <cstdint>
#include <memory>

#if defined(_WIN32)
#define GADR_STDCALL __stdcall
#else
#define GADR_STDCALL
#endif

namespace gadr {

// An open file. All access is by explicit position; offsets are the bag file's
// 32-bit file offsets.
class File {
public:
    virtual ~File() = default;

    // Reads up to n bytes at offset into buf. Returns the number of bytes read:
    // fewer than n at the end of the file or after an error.
    [[nodiscard]] virtual uint32_t read(uint32_t offset, void* buf, uint32_t n) = 0;

    // Writes n bytes from buf at offset. Returns the number of bytes written:
    // fewer than n after an error (the file may then hold part of the data).
    [[nodiscard]] virtual uint32_t write(uint32_t offset, const void* buf, uint32_t n) = 0;

    // Makes the file exactly `size` bytes long. False on failure, the length
    // then unknown.
    [[nodiscard]] virtual bool setEnd(uint32_t size) = 0;

    // The file's current length in bytes. False on failure.
    [[nodiscard]] virtual bool size(uint64_t& size) = 0;

    // Pushes everything written so far to the storage device. False on failure.
    [[nodiscard]] virtual bool flush() = 0;
};

enum class FileAccess { Read, ReadWrite };

// Whom else the open admits while the file stays open: nobody, or readers only.
enum class FileShare { None, Read };

enum class OpenStatus { Ok, NotFound, Failed };

// An unnamed mutex that the owning thread may take repeatedly.
class OsMutex {
public:
    virtual ~OsMutex() = default;
    // Waits without time limit; the outcome of the wait is not reported.
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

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

class Os {
public:
    virtual ~Os() = default;

    // --- Files ---------------------------------------------------------------

    // Opens an existing file with the given access and sharing (random-access
    // hint, normal attributes). On failure returns null and sets status to
    // NotFound when there is no such file, Failed for any other reason (a
    // sharing conflict among them).
    virtual std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                               OpenStatus& status) = 0;

    // Opens a file that is being built, to be put in place with linkInPlace or
    // thrown away with removeFile: creates it, or takes over one that a writer
    // left when it died (emptied then), with read and write access; nobody
    // else may read or write it while it is open (renaming it is admitted, so
    // that it can be put in place while open). Null when another process has
    // it open or it cannot be made.
    virtual std::unique_ptr<File> createTemporary(const char* path) = 0;

    // Gives the complete file at `temporary`, still held open from
    // createTemporary, the name `path`, never replacing a file there; the name
    // `temporary` is gone afterwards. False when `path` exists or the system
    // refused: `temporary` is left as it was then.
    [[nodiscard]] virtual bool linkInPlace(const char* temporary, const char* path) = 0;

    // Removes the file at `path`. True when no file is there afterwards (also
    // when there was none); false when it stays, e.g. because it is in use.
    [[nodiscard]] virtual bool removeFile(const char* path) = 0;

    // Makes the names created, linked or removed in the directory that holds
    // `path` reach the storage device. False on failure. (On Windows the file
    // system commits names on its own: nothing to do.)
    [[nodiscard]] virtual bool flushDirectory(const char* path) = 0;

    // --- Mutex ---------------------------------------------------------------

    // A new unnamed, recursive mutex, not owned. Null when it cannot be made.
    virtual std::unique_ptr<OsMutex> createMutex() = 0;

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
    virtual void getPageFileStatus(PageFileStatus& status) = 0;
    // A SystemParametersInfoA query with a second argument of 0, one 32-bit
    // output word and a last argument of 0. The word is left alone on failure.
    virtual bool systemParameter(uint32_t action, uint32_t& value) = 0;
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

    virtual LocalTime localTime() = 0;
};

// The Os the module uses: the one installed by useOs, else the platform's own.
Os& os();

// The platform's own Os (Win32Os on Windows, PosixOs elsewhere).
Os& platformOs();

// Installs an Os for the module (tests), or with null the platform's own again.
void useOs(Os* replacement);

}  // namespace gadr
