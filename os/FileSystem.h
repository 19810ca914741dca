// The store's seam to the operating system: its files, with share modes, and
// its lock. The bag file store is given one (BagFileOptions::fileSystem, the
// platform's own unless a test gives a double), and asks nothing else of the
// system. The Windows leg implements it with the real API (Win32FileSystem),
// the Linux leg with honest POSIX stand-ins (os/PosixFileSystem.cpp, whose
// mapping is documented there), and tests with doubles that forward to either
// and inject faults (tests/support).
//
// Threads: a FileSystem keeps no state of its own between calls that a second
// thread could disturb, apart from what a File or an OsMutex holds. A File
// belongs to the one store that opened it and is used by one thread at a
// time; two Files share nothing, even on one path. An OsMutex is the one
// object meant to be called from several threads.
#pragma once

#include <cstdint>
#include <memory>

#include "os/OsStatus.h"

namespace gadr {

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

class FileSystem {
public:
    virtual ~FileSystem() = default;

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

    // A new unnamed, recursive mutex, not owned, for the store's lock. Null
    // when it cannot be made.
    virtual std::unique_ptr<OsMutex> createMutex() = 0;
};

// The platform's own file system (Win32FileSystem on Windows, the POSIX one
// elsewhere).
FileSystem& platformFileSystem();

}  // namespace gadr
