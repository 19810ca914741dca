// The Linux leg's stand-in for the Windows services the module uses. Each call
// maps to its honest Linux equivalent where one plainly exists, and to zeros or
// empty texts otherwise. The whole mapping, in one place:
//
//   files        open/pread/pwrite/ftruncate/fstat/fsync. A backslash in a path
//                is a directory separator, as on Windows. "No sharing" is an
//                exclusive flock taken at open and held until close, "readers
//                only" a shared one; flock locks belong to the open file, so a
//                second store on the same path is refused from this process as
//                well as from another. A file being built is held with an
//                exclusive flock, and one found with no lock is a dead writer's
//                (taken over only while its name still names the locked file);
//                link puts it in place, which never replaces a file, while it
//                is still locked, so nobody can open it in between.
//                Directories are flushed with fsync on the directory itself.
//   mutex        std::recursive_mutex.
//   registry     a value named V is the environment variable V: unset means the
//                key is absent, set but empty means the key without the value,
//                and a value with its NUL longer than the buffer is missing.
//   libraries    dlopen by the bare name (the module's RUNPATH is $ORIGIN, so a
//                library beside the module is found first); ordinal N is the
//                symbol "ordinal_N"; message string N is the NUL-terminated
//                character array "string_N" of the library, or of the host's
//                executable when no library is given; the error mode is only
//                remembered; thread notifications do not exist.
//   version      uname: the kernel release "A.B.C…" gives major A, minor B and
//                build C; platform identifier 0 and an empty service pack text.
//   page file    sysinfo's swap totals, capped at 0xFFFFFFFF bytes.
//   parameters,  none: system parameter queries fail and leave the word alone,
//   metrics      every metric is 0, the system and Windows directories are
//                empty texts.
//   windows      there are none: enumeration succeeds without a callback.
//   environment  a copy of the process's environ, in its order.
//   clock        localtime_r.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "common/Heap.h"
#include "os/Os.h"

extern char** environ;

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

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        uint32_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset) + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<uint32_t>(got);
        }
        return done;
    }

    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override {
        uint32_t done = 0;
        while (done < n) {
            ssize_t put =
                ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset) + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            done += static_cast<uint32_t>(put);
        }
        return done;
    }

    bool setEnd(uint32_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

    bool size(uint64_t& size) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return false;
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    bool flush() override { return ::fsync(fd_) == 0; }

private:
    int fd_;
};

// The directory part of a path, "." when it has none.
TextBlock directoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return duplicateText(".");
    return duplicateText(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
}

// True when the name still names the file open as fd: a writer that took it
// over from a dead one may have linked it in place and dropped the name since.
bool stillNamed(int fd, const char* path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::unique_ptr<File> lockedFile(int fd, FileShare share) {
    int lock = share == FileShare::None ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) ::close(fd);
    return file;
}

class PosixMutex final : public OsMutex {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

uint32_t copyText(const char* text, char* buf, uint32_t size) {
    size_t length = std::strlen(text);
    if (length + 1 > size) return static_cast<uint32_t>(length + 1);
    std::memcpy(buf, text, length + 1);
    return static_cast<uint32_t>(length);
}

uint32_t cappedBytes(unsigned long count, unsigned int unit) {
    unsigned long long bytes = static_cast<unsigned long long>(count) * unit;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

uint32_t errorMode = 0;

class PosixOs final : public Os {
public:
    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OpenStatus& status) override {
        TextBlock native = nativePath(path);
        if (!native) {
            status = OpenStatus::Failed;
            return nullptr;
        }
        int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        int fd = ::open(native.get(), flags);
        if (fd < 0) {
            status = errno == ENOENT ? OpenStatus::NotFound : OpenStatus::Failed;
            return nullptr;
        }
        std::unique_ptr<File> file = lockedFile(fd, share);
        status = file ? OpenStatus::Ok : OpenStatus::Failed;
        return file;
    }

    std::unique_ptr<File> createTemporary(const char* path) override {
        TextBlock native = nativePath(path);
        if (!native) return nullptr;
        int fd = ::open(native.get(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, native.get()) || ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return nullptr;
        }
        std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
        if (!file) {
            // Locked by us and still named so: nobody else is building it.
            ::unlink(native.get());
            ::close(fd);
        }
        return file;
    }

    bool linkInPlace(const char* temporary, const char* path) override {
        TextBlock from = nativePath(temporary);
        TextBlock to = nativePath(path);
        if (!from || !to || ::link(from.get(), to.get()) != 0) return false;
        ::unlink(from.get());
        return true;
    }

    bool removeFile(const char* path) override {
        TextBlock native = nativePath(path);
        return native && (::unlink(native.get()) == 0 || errno == ENOENT);
    }

    bool flushDirectory(const char* path) override {
        TextBlock native = nativePath(path);
        TextBlock directory = native ? directoryOf(native.get()) : nullptr;
        if (!directory) return false;
        int fd = ::open(directory.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        bool flushed = ::fsync(fd) == 0;
        ::close(fd);
        return flushed;
    }

    std::unique_ptr<OsMutex> createMutex() override { return std::unique_ptr<OsMutex>(new (std::nothrow) PosixMutex); }

    RegistryStatus queryMachineValue(const char*, const char* valueName, char* buf, uint32_t size) override {
        const char* value = std::getenv(valueName);
        if (value == nullptr) return RegistryStatus::KeyMissing;
        size_t length = std::strlen(value);
        if (length == 0 || length + 1 > size) return RegistryStatus::ValueMissing;
        std::memcpy(buf, value, length + 1);
        return RegistryStatus::Ok;
    }

    LibraryHandle loadLibrary(const char* name) override { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

    void freeLibrary(LibraryHandle library) override {
        if (library != nullptr) ::dlclose(library);
    }

    void* findSymbol(LibraryHandle library, const char* name) override {
        return library == nullptr ? nullptr : ::dlsym(library, name);
    }

    void* findOrdinal(LibraryHandle library, uint16_t ordinal) override {
        char name[16];
        std::snprintf(name, sizeof name, "ordinal_%u", static_cast<unsigned>(ordinal));
        return findSymbol(library, name);
    }

    uint32_t setErrorMode(uint32_t mode) override {
        uint32_t previous = errorMode;
        errorMode = mode;
        return previous;
    }

    int loadString(LibraryHandle library, uint32_t id, char* buf, int size) override {
        if (size <= 0) return 0;
        char name[24];
        std::snprintf(name, sizeof name, "string_%u", static_cast<unsigned>(id));
        void* scope = library != nullptr ? library : ::dlopen(nullptr, RTLD_NOW);
        const char* text = scope == nullptr ? nullptr : static_cast<const char*>(::dlsym(scope, name));
        if (library == nullptr && scope != nullptr) ::dlclose(scope);
        if (text == nullptr) {
            buf[0] = '\0';
            return 0;
        }
        size_t length = strnlen(text, static_cast<size_t>(size - 1));
        std::memcpy(buf, text, length);
        buf[length] = '\0';
        return static_cast<int>(length);
    }

    void disableThreadLibraryCalls(void*) override {}

    bool getVersion(OsVersion& version) override {
        version = OsVersion();
        struct utsname names;
        if (::uname(&names) != 0) return false;
        unsigned parts[3] = {0, 0, 0};
        std::sscanf(names.release, "%u.%u.%u", &parts[0], &parts[1], &parts[2]);
        version.major = parts[0];
        version.minor = parts[1];
        version.build = parts[2];
        return true;
    }

    void getPageFileStatus(PageFileStatus& status) override {
        status = PageFileStatus();
        struct sysinfo info;
        if (::sysinfo(&info) != 0) return;
        status.totalPageFile = cappedBytes(info.totalswap, info.mem_unit);
        status.availablePageFile = cappedBytes(info.freeswap, info.mem_unit);
    }

    bool systemParameter(uint32_t, uint32_t&) override { return false; }
    int32_t systemMetric(int32_t) override { return 0; }
    uint32_t systemDirectory(char* buf, uint32_t size) override { return copyText("", buf, size); }
    uint32_t windowsDirectory(char* buf, uint32_t size) override { return copyText("", buf, size); }

    bool enumWindows(EnumWindowsCallback, intptr_t) override { return true; }
    bool isWindow(WindowHandle) override { return false; }
    uint32_t windowThreadProcessId(WindowHandle, uint32_t&) override { return 0; }
    bool isWindowEnabled(WindowHandle) override { return false; }
    bool isIconic(WindowHandle) override { return false; }
    bool isZoomed(WindowHandle) override { return false; }
    bool isWindowUnicode(WindowHandle) override { return false; }
    bool isWindowVisible(WindowHandle) override { return false; }
    int windowText(WindowHandle, char* buf, int maxCount) override {
        if (maxCount > 0) buf[0] = '\0';
        return 0;
    }

    char* environmentBlock() override {
        size_t total = 1;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (**entry != '\0') total += std::strlen(*entry) + 1;
        }
        char* block = new (std::nothrow) char[total];
        if (block == nullptr) return nullptr;
        char* at = block;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (**entry == '\0') continue;
            size_t length = std::strlen(*entry) + 1;
            std::memcpy(at, *entry, length);
            at += length;
        }
        *at = '\0';
        return block;
    }

    void freeEnvironmentBlock(char* block) override { delete[] block; }

    LocalTime localTime() override {
        std::time_t now = std::time(nullptr);
        struct tm parts;
        LocalTime result;
        if (::localtime_r(&now, &parts) == nullptr) return result;
        result.year = parts.tm_year + 1900;
        result.dayOfYear = parts.tm_yday;
        result.hour = parts.tm_hour;
        result.minute = parts.tm_min;
        result.second = parts.tm_sec;
        return result;
    }
};

}  // namespace

Os& platformOs() {
    static PosixOs instance;
    return instance;
}

}  // namespace gadr
