// The module's one seam to the operating system. Everything the module asks of
// the system goes through an Os: files with share modes, the store's mutex, the
// registry value, library loading, system queries, windows, the environment
// block, message strings and the local clock. The Windows leg implements it with
// the real API (Win32Os), the Linux leg with honest POSIX stand-ins (PosixOs,
// whose mapping is documented in os/PosixOs.cpp), and tests with doubles that
// forward to either and inject faults (tests/support).
//
// Threads: the module starts none and its calls do not overlap, so it calls an
// Os from one thread at a time; an Os keeps no state of its own between calls
// that a second thread could disturb, apart from what a File or an OsMutex
// holds. A File belongs to the one store that opened it and is used by one
// thread at a time; two Files share nothing, even on one path. An OsMutex is
// the one object meant to be called from several threads.
#pragma once

#include <cstdint>
#include <memory>

#if defined(_WIN32)
#define GADR_STDCALL __stdcall
#else
#define GADR_STDCALL
#endif

namespace gadr {

// What a call into the system came to: done, or the system's own error code
// for why not (errno on the Linux leg, GetLastError's value on the Windows
// leg), which describeOsStatus puts in the system's own words.
class [[nodiscard]] OsStatus {
public:
    // Done.
    OsStatus() = default;
    // The system's code; one of 0 still counts as a failure (each leg's
    // generic I/O error), since a caller that got here was refused.
    static OsStatus fromSystem(uint32_t code);

    bool ok() const { return code_ == 0; }
    uint32_t code() const { return code_; }
    // There is no file (or directory on the way) of that name.
    bool notFound() const;
    // Something stands at the name already.
    bool exists() const;
    // The directory takes no new file: no right to make one there, or a name
    // too long for it.
    bool refusesNewFile() const;
    // The disk (or the writer's quota) has no room left.
    bool noSpace() const;
    // The name is a mount point: no file can be put in its place.
    bool mountPoint() const;
    // This system or file system cannot do the step asked for at all.
    bool unsupported() const;
    // Another open of the file holds it in a way this one may not share.
    bool inUse() const;

private:
    explicit OsStatus(uint32_t code) : code_(code) {}
    uint32_t code_ = 0;
};

// Failures that the module's own code and the test doubles report in the
// system's terms; each leg has its own code for each.
enum class OsCondition {
    NotFound,
    Exists,
    InUse,
    AccessDenied,
    NoSpace,
    OutOfMemory,
    IoError,
    NotPermitted,
    MountPoint,
    Unsupported
};

// The leg's own code for a condition.
OsStatus osStatusOf(OsCondition condition);

// The system's own words for a status ("No space left on device"), at most
// size - 1 characters and a NUL, with no line break or final period.
void describeOsStatus(const OsStatus& status, char* buf, uint32_t size);

// An open file. All access is by explicit position; offsets are the bag file's
// 32-bit file offsets. A File is used by one thread at a time.
class File {
public:
    virtual ~File() = default;

    // Reads up to n bytes at offset into buf; `got` tells how many came: n, or
    // fewer only at the end of the file. On an error `got` is what was read
    // before it.
    virtual OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) = 0;

    // Writes all n bytes from buf at offset. On an error the file may hold
    // part of them.
    virtual OsStatus write(uint32_t offset, const void* buf, uint32_t n) = 0;

    // Makes the file exactly `size` bytes long. On an error its length is
    // unknown.
    virtual OsStatus setEnd(uint32_t size) = 0;

    // The file's current length in bytes.
    virtual OsStatus size(uint64_t& size) = 0;

    // Pushes everything written so far to the storage device.
    virtual OsStatus flush() = 0;

    // How many names (hard links) the file has.
    virtual OsStatus links(uint32_t& count) = 0;
};

// What a new file beside the bag file may be opened by at first.
enum class NewFileRights {
    // Nobody but its creator: it is given another file's identity next.
    Private,
    // What any new file in its directory gets.
    Default,
};

// The random hexadecimal digits that end a temporary's name.
constexpr uint32_t kTemporaryNameDigits = 12;

enum class FileAccess { Read, ReadWrite };

// Whom else the open admits while the file stays open: nobody, or readers only.
enum class FileShare { None, Read };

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

    // Opens the existing file at `path` with the given access and sharing
    // (random-access hint, normal attributes); a link at the name is followed.
    // The file held is the one the name leads to once the open has it: a file
    // replaced while the open waited for it is let go and the new one opened.
    // Null on failure, with status saying why (notFound() when there is no
    // such file; a sharing conflict among the others).
    virtual std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                               OsStatus& status) = 0;

    // Creates a new, empty file at `path` for reading and writing, exclusively,
    // held as openExisting with no sharing holds a file. Fails,
    // status.exists(), when anything at all stands at the name: a file, a
    // directory, a FIFO, a link (which is never followed).
    virtual std::unique_ptr<File> createNew(const char* path, OsStatus& status) = 0;

    // Creates a new, empty file as createNew does, at `prefix` followed by
    // kTemporaryNameDigits random lowercase hexadecimal digits that nobody can
    // predict (others drawn on a clash), `prefix` a path in the directory the
    // file is for. Its whole name goes to `name` (`nameSize` bytes, enough
    // for the prefix, the digits and a NUL). Fails with
    // status.refusesNewFile() when the directory takes no new file, and
    // status.unsupported() when this system cannot put a file in another's
    // place by its handle, so that a temporary would be of no use.
    virtual std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name,
                                                  uint32_t nameSize, OsStatus& status) = 0;

    // Gives `built`, a private file that createTemporary made and nothing has
    // been written to yet, what `held` is to everyone else: its owner and
    // group, its mode, its ACL and extended attributes (Linux); its owner,
    // group, DACL and attributes (Windows). Not ok when any of it cannot be
    // given, with the reason; `built` may then hold part of it.
    virtual OsStatus giveIdentity(File& built, File& held) = 0;

    // Puts `built`, the complete and flushed file that createTemporary made at
    // `temporary`, at `path` in one step: whoever opens `path` finds the whole
    // old file or the whole new one. The name `temporary` is gone afterwards.
    // `built` stays held throughout, and is put in place only while the name
    // `temporary` still leads to it. With `held`, the caller's open handle on
    // the file at `path`, that file is replaced, and only while the name still
    // leads to it, unwritten: a file another writer put there meanwhile is
    // never replaced (status.exists()). Windows replaces no file that is open:
    // `held` is let go first. Without `held`, nothing may stand at `path`
    // (status.exists() when something does), so no file is ever replaced.
    // On success returns `built`, now the file at `path`, held as openExisting
    // with read and write access and no sharing holds it, with no moment in
    // which another opener could come in, and `held` is let go. On failure
    // null, with status saying why: the file at `path` is as it was, `held`
    // is still held unless it had to be let go, and the caller removes
    // `temporary`. status.mountPoint(): `path` is a mount point (`held` is
    // still held); status.unsupported(): the file system cannot put a file
    // in place without replacing one.
    virtual std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary,
                                             std::unique_ptr<File>& held, const char* path, OsStatus& status) = 0;

    // Removes the name `path` itself, whatever it names: a file, a FIFO, an
    // empty directory, a link (never what it leads to). Ok when nothing stands
    // there afterwards, also when nothing did.
    virtual OsStatus removeName(const char* path) = 0;

    // Makes the names created, replaced or removed in the directory that holds
    // `path` reach the storage device. (On Windows the file system commits
    // names on its own: nothing to do.)
    virtual OsStatus flushDirectory(const char* path) = 0;

    // Calls visit(name, context) for each name in the directory that holds
    // `path` (the name alone, without the directory), "." and ".." left out.
    virtual OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) = 0;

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
};

// The Os the module uses: the one installed by useOs, else the platform's own.
Os& os();

// The platform's own Os (Win32Os on Windows, PosixOs elsewhere).
Os& platformOs();

// Installs an Os for the module (tests), or with null the platform's own again.
void useOs(Os* replacement);

}  // namespace gadr
