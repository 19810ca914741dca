// The Linux leg's file system for the store: each call maps to its honest
// Linux equivalent. The mapping, in one place:
//
//   files        open/pread/pwrite/ftruncate/fstat/fsync; errors are errno's.
//                A backslash in a path is a directory separator, as on
//                Windows. "No sharing" is an exclusive flock taken at open and
//                held until close, "readers only" a shared one; flock locks
//                belong to the open file, so a second store on the same path
//                is refused from this process as well as from another. An
//                open checks, once it holds the lock, that the name still
//                leads to the file it locked (the holder before may have
//                replaced it). A new file is O_CREAT|O_EXCL|O_NOFOLLOW and
//                locked at once; a temporary's random digits come from
//                getrandom(2), and a private one is mode 0600. A file's
//                identity is its owner and group (fchown), its mode (fchmod)
//                and its extended attributes, the POSIX ACL among them
//                (system.posix_acl_access). Putting a file in place is
//                rename(2); one that must replace nothing is renameat2(2)
//                with RENAME_NOREPLACE where the file system has it (Linux
//                3.15 on: ext4, xfs, btrfs, tmpfs, f2fs and most local ones),
//                else link(2) and unlink(2) of the temporary (NFS among
//                others); where neither is there, it cannot be done. The lock
//                taken at creation holds the file throughout. Directories are
//                flushed with fsync on the directory itself and listed with
//                readdir.
//   mutex        std::recursive_mutex.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/Heap.h"
#include "os/FileSystem.h"

namespace gadr {

namespace {

// Memory runs out here as anywhere in the module: as a null block, never as an
// exception through the exports.
TextBlock nativePath(const char* path) {
    TextBlock result = duplicateText(path);
    if (!result) return nullptr;
    for (char* c = result.get(); *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';
    }
    return result;
}

OsStatus lastError() { return OsStatus::fromSystem(static_cast<uint32_t>(errno)); }

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    int fd() const { return fd_; }

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        got = 0;
        while (got < n) {
            ssize_t part = ::pread(fd_, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset) + got);
            if (part < 0 && errno == EINTR) continue;
            if (part < 0) return lastError();
            if (part == 0) break;
            got += static_cast<uint32_t>(part);
        }
        return OsStatus();
    }

    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
        for (uint32_t done = 0; done < n;) {
            ssize_t put =
                ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset) + done);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return lastError();
            if (put == 0) return osStatusOf(OsCondition::IoError);
            done += static_cast<uint32_t>(put);
        }
        return OsStatus();
    }

    OsStatus setEnd(uint32_t size) override {
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? OsStatus() : lastError();
    }

    OsStatus size(uint64_t& size) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return lastError();
        size = static_cast<uint64_t>(st.st_size);
        return OsStatus();
    }

    OsStatus flush() override { return ::fsync(fd_) == 0 ? OsStatus() : lastError(); }

    OsStatus links(uint32_t& count) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return lastError();
        count = static_cast<uint32_t>(st.st_nlink);
        return OsStatus();
    }

private:
    int fd_;
};

int fdOf(File& file) { return static_cast<PosixFile&>(file).fd(); }

// The directory part of a path, "." when it has none.
TextBlock directoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return duplicateText(".");
    return duplicateText(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when the name leads to the file open as fd (followLinks: through a
// link at the name, else the name itself).
bool leadsTo(const char* path, int fd, bool followLinks) {
    struct stat held, named;
    int found = followLinks ? ::stat(path, &named) : ::lstat(path, &named);
    return ::fstat(fd, &held) == 0 && found == 0 && sameFile(held, named);
}

std::unique_ptr<File> ownFile(int fd, OsStatus& status) {
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) {
        ::close(fd);
        status = osStatusOf(OsCondition::OutOfMemory);
    }
    return file;
}

// A new file at the native path, exclusively and never through a link, locked
// at once: nobody else has it yet, and the lock is what holds it once it takes
// the bag file's name.
std::unique_ptr<File> createAt(const char* native, mode_t mode, OsStatus& status) {
    int fd = ::open(native, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        status = lastError();
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        status = lastError();
        ::close(fd);
        ::unlink(native);
        return nullptr;
    }
    status = OsStatus();
    std::unique_ptr<File> file = ownFile(fd, status);
    if (!file) ::unlink(native);
    return file;
}

// A writer that took the file over from another one's commit holds the
// replaced file, which no name leads to any more: it opens the name again.
constexpr int kOpensOfAReplacedFile = 8;

// A clash with a name that stands already draws new digits; so many clashes
// in a row mean something other than chance.
constexpr int kTemporaryNameTries = 16;

// kTemporaryNameDigits lowercase hexadecimal digits, and a NUL, into digits.
OsStatus randomDigits(char* digits) {
    uint8_t bytes[kTemporaryNameDigits / 2];
    for (size_t got = 0; got < sizeof bytes;) {
        ssize_t part = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return lastError();
        got += static_cast<size_t>(part);
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; ++i) {
        digits[2 * i] = kHex[bytes[i] >> 4];
        digits[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    digits[kTemporaryNameDigits] = '\0';
    return OsStatus();
}

// The names of a file's extended attributes, NUL-terminated one after
// another; none where the file system keeps none.
OsStatus attributeNames(int fd, ByteBlock& names, ssize_t& length) {
    for (;;) {
        length = ::flistxattr(fd, nullptr, 0);
        if (length < 0 && (errno == ENOTSUP || errno == ENOSYS)) length = 0;
        if (length < 0) return lastError();
        if (length == 0) return OsStatus();
        names = allocateBytes(static_cast<size_t>(length));
        if (!names) return osStatusOf(OsCondition::OutOfMemory);
        ssize_t got = ::flistxattr(fd, reinterpret_cast<char*>(names.get()), static_cast<size_t>(length));
        // Another attribute came meanwhile: ask again.
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return lastError();
        length = got;
        return OsStatus();
    }
}

// One attribute's value; ENODATA when the file has none of that name.
OsStatus attributeValue(int fd, const char* name, ByteBlock& value, ssize_t& length) {
    for (;;) {
        length = ::fgetxattr(fd, name, nullptr, 0);
        if (length < 0) return lastError();
        value = allocateBytes(static_cast<size_t>(length) + 1);
        if (!value) return osStatusOf(OsCondition::OutOfMemory);
        ssize_t got = ::fgetxattr(fd, name, value.get(), static_cast<size_t>(length));
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return lastError();
        length = got;
        return OsStatus();
    }
}

bool listsName(const ByteBlock& names, ssize_t length, const char* name) {
    for (ssize_t at = 0; at < length;) {
        const char* listed = reinterpret_cast<const char*>(names.get()) + at;
        if (std::strcmp(listed, name) == 0) return true;
        at += static_cast<ssize_t>(std::strlen(listed)) + 1;
    }
    return false;
}

// `to` gets every extended attribute of `from` (a value it has already is not
// set again, so that a label the system gave it alike needs no right to
// relabel) and loses those `from` lacks, such as an ACL that the directory's
// default ACL gave it.
OsStatus copyAttributes(int from, int to) {
    ByteBlock fromNames, toNames;
    ssize_t fromLength = 0, toLength = 0;
    OsStatus status = attributeNames(from, fromNames, fromLength);
    if (status.ok()) status = attributeNames(to, toNames, toLength);
    for (ssize_t at = 0; status.ok() && at < fromLength;) {
        const char* name = reinterpret_cast<const char*>(fromNames.get()) + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ByteBlock value, present;
        ssize_t valueLength = 0, presentLength = 0;
        status = attributeValue(from, name, value, valueLength);
        // Gone since it was listed.
        if (!status.ok() && status.code() == ENODATA) {
            status = OsStatus();
            continue;
        }
        if (!status.ok()) break;
        if (attributeValue(to, name, present, presentLength).ok() && presentLength == valueLength &&
            std::memcmp(present.get(), value.get(), static_cast<size_t>(valueLength)) == 0) {
            continue;
        }
        if (::fsetxattr(to, name, value.get(), static_cast<size_t>(valueLength), 0) != 0) status = lastError();
    }
    for (ssize_t at = 0; status.ok() && at < toLength;) {
        const char* name = reinterpret_cast<const char*>(toNames.get()) + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (!listsName(fromNames, fromLength, name) && ::fremovexattr(to, name) != 0 && errno != ENODATA) {
            status = lastError();
        }
    }
    return status;
}

// Why a new file could not be renamed or linked from its name. The name gone
// is refused as the name leading to another file is: a writer that holds the
// bag file another creator made removes what it takes for a leftover, a
// creation's new file among them.
OsStatus placingError() { return errno == ENOENT ? OsStatus::fromSystem(EEXIST) : lastError(); }

// Puts the file open as fd at `to` where nothing stands, from its name
// `from`: in one step where the file system can, else as a second name and
// the first one's removal. Fails with EEXIST when something stands at `to`
// or `from` no longer stands, ENOTSUP when the file system can do neither.
OsStatus placeWithoutReplacing(const char* from, int fd, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return OsStatus();
    if (errno != EINVAL && errno != ENOSYS) return placingError();
    if (::link(from, to) != 0) {
        // EPERM: the file system makes no hard links.
        if (errno == EPERM || errno == EMLINK || errno == ENOTSUP) return OsStatus::fromSystem(ENOTSUP);
        return placingError();
    }
    if (leadsTo(from, fd, false)) ::unlink(from);
    return OsStatus();
}

class PosixMutex final : public OsMutex {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OsStatus& status) override {
        TextBlock native = nativePath(path);
        if (!native) {
            status = osStatusOf(OsCondition::OutOfMemory);
            return nullptr;
        }
        // Without O_NONBLOCK, a FIFO that someone put at the name would hold a
        // reader's open until a writer came; with it the open returns, and the
        // FIFO reads as an empty file. Regular files do not heed the flag.
        int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
        int lock = share == FileShare::None ? LOCK_EX : LOCK_SH;
        for (int attempt = 0; attempt < kOpensOfAReplacedFile; ++attempt) {
            int fd = ::open(native.get(), flags);
            if (fd < 0) {
                status = lastError();
                return nullptr;
            }
            if (::flock(fd, lock | LOCK_NB) != 0) {
                status = lastError();
                ::close(fd);
                return nullptr;
            }
            if (leadsTo(native.get(), fd, true)) {
                status = OsStatus();
                return ownFile(fd, status);
            }
            ::close(fd);
        }
        status = OsStatus::fromSystem(EAGAIN);
        return nullptr;
    }

    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        TextBlock native = nativePath(path);
        if (!native) {
            status = osStatusOf(OsCondition::OutOfMemory);
            return nullptr;
        }
        return createAt(native.get(), 0666, status);
    }

    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        size_t length = std::strlen(prefix);
        if (length + kTemporaryNameDigits + 1 > nameSize) {
            status = OsStatus::fromSystem(ENAMETOOLONG);
            return nullptr;
        }
        mode_t mode = rights == NewFileRights::Private ? 0600 : 0666;
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            std::memcpy(name, prefix, length);
            status = randomDigits(name + length);
            if (!status.ok()) return nullptr;
            TextBlock native = nativePath(name);
            if (!native) {
                status = osStatusOf(OsCondition::OutOfMemory);
                return nullptr;
            }
            std::unique_ptr<File> file = createAt(native.get(), mode, status);
            if (file || !status.exists()) return file;
        }
        return nullptr;
    }

    // Owner and group first: a change of owner takes the set-user and
    // set-group bits off, which the mode then gives back with the owner
    // that goes with them.
    OsStatus giveIdentity(File& built, File& held) override {
        int to = fdOf(built);
        int from = fdOf(held);
        struct stat want, have;
        if (::fstat(from, &want) != 0 || ::fstat(to, &have) != 0) return lastError();
        if ((want.st_uid != have.st_uid || want.st_gid != have.st_gid) && ::fchown(to, want.st_uid, want.st_gid) != 0) {
            return lastError();
        }
        if (::fchmod(to, want.st_mode & 07777) != 0) return lastError();
        return copyAttributes(from, to);
    }

    // Replacing is rename(2); the lock held on the new file all along holds
    // the bag file from the moment it has the name. The temporary's name must
    // still lead to the file built: renaming it blind would put whatever
    // another writer left there in the bag file's place.
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override {
        TextBlock from = nativePath(temporary);
        TextBlock to = nativePath(path);
        if (!from || !to) {
            status = osStatusOf(OsCondition::OutOfMemory);
            return nullptr;
        }
        int fd = fdOf(*built);
        if (!leadsTo(from.get(), fd, false)) {
            status = OsStatus::fromSystem(EEXIST);
            return nullptr;
        }
        if (held) {
            // The lock keeps every writer of the store from replacing it;
            // one that takes no lock is not put out of its place either.
            if (!leadsTo(to.get(), fdOf(*held), true)) {
                status = OsStatus::fromSystem(EEXIST);
                return nullptr;
            }
            if (::rename(from.get(), to.get()) != 0) {
                status = placingError();
                return nullptr;
            }
            held.reset();
        } else {
            status = placeWithoutReplacing(from.get(), fd, to.get());
            if (!status.ok()) return nullptr;
        }
        status = OsStatus();
        return built;
    }

    OsStatus removeName(const char* path) override {
        TextBlock native = nativePath(path);
        if (!native) return osStatusOf(OsCondition::OutOfMemory);
        if (::unlink(native.get()) == 0 || errno == ENOENT) return OsStatus();
        if (errno != EISDIR && errno != EPERM) return lastError();
        return ::rmdir(native.get()) == 0 || errno == ENOENT ? OsStatus() : lastError();
    }

    OsStatus flushDirectory(const char* path) override {
        TextBlock native = nativePath(path);
        TextBlock directory = native ? directoryOf(native.get()) : nullptr;
        if (!directory) return osStatusOf(OsCondition::OutOfMemory);
        int fd = ::open(directory.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return lastError();
        OsStatus status = ::fsync(fd) == 0 ? OsStatus() : lastError();
        ::close(fd);
        return status;
    }

    OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) override {
        TextBlock native = nativePath(path);
        TextBlock directory = native ? directoryOf(native.get()) : nullptr;
        if (!directory) return osStatusOf(OsCondition::OutOfMemory);
        DIR* listing = ::opendir(directory.get());
        if (listing == nullptr) return lastError();
        for (;;) {
            errno = 0;
            const struct dirent* entry = ::readdir(listing);
            if (entry == nullptr) break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            visit(entry->d_name, context);
        }
        OsStatus status = errno == 0 ? OsStatus() : lastError();
        ::closedir(listing);
        return status;
    }

    std::unique_ptr<OsMutex> createMutex() override { return std::unique_ptr<OsMutex>(new (std::nothrow) PosixMutex); }
};

}  // namespace

OsStatus OsStatus::fromSystem(uint32_t code) { return OsStatus(code == 0 ? EIO : code); }

bool OsStatus::notFound() const { return code_ == ENOENT; }

bool OsStatus::exists() const { return code_ == EEXIST; }

bool OsStatus::refusesNewFile() const { return code_ == EACCES || code_ == EPERM || code_ == ENAMETOOLONG; }

bool OsStatus::noSpace() const { return code_ == ENOSPC || code_ == EDQUOT; }

// A bind mount of a file refuses a rename over it; one from another file
// system is another device.
bool OsStatus::mountPoint() const { return code_ == EBUSY || code_ == EXDEV; }

bool OsStatus::unsupported() const { return code_ == ENOTSUP || code_ == ENOSYS; }
bool OsStatus::inUse() const { return code_ == EWOULDBLOCK; }

OsStatus osStatusOf(OsCondition condition) {
    switch (condition) {
        case OsCondition::NotFound:
            return OsStatus::fromSystem(ENOENT);
        case OsCondition::Exists:
            return OsStatus::fromSystem(EEXIST);
        case OsCondition::InUse:
            return OsStatus::fromSystem(EWOULDBLOCK);
        case OsCondition::AccessDenied:
            return OsStatus::fromSystem(EACCES);
        case OsCondition::NoSpace:
            return OsStatus::fromSystem(ENOSPC);
        case OsCondition::OutOfMemory:
            return OsStatus::fromSystem(ENOMEM);
        case OsCondition::NotPermitted:
            return OsStatus::fromSystem(EPERM);
        case OsCondition::MountPoint:
            return OsStatus::fromSystem(EBUSY);
        case OsCondition::Unsupported:
            return OsStatus::fromSystem(ENOTSUP);
        case OsCondition::IoError:
            break;
    }
    return OsStatus::fromSystem(EIO);
}

void describeOsStatus(const OsStatus& status, char* buf, uint32_t size) {
    if (size == 0) return;
    // The GNU strerror_r, which may answer with a text of its own.
    const char* text = ::strerror_r(static_cast<int>(status.code()), buf, size);
    if (text != buf) std::snprintf(buf, size, "%s", text);
}

FileSystem& platformFileSystem() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace gadr
