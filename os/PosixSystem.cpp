// The Linux leg's stand-in for the Windows services the module uses. Each call
// maps to its honest Linux equivalent where one plainly exists, and to zeros or
// empty texts otherwise. The whole mapping, in one place:
//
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
//   settings     a process setting is its environment variable; a handle a
//                host gives is a file descriptor, written with write(2) with
//                SIGPIPE held back.
//   failures     syslog(3), facility LOG_DAEMON, priority LOG_ERR, the text led
//                by "GADROSYS: " (no openlog: the host keeps its own identity).
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "os/System.h"

extern char** environ;

namespace gadr {

namespace {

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

class PosixSystem final : public System {
public:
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

    bool processSetting(const char* name, char* buf, uint32_t size) override {
        const char* value = std::getenv(name);
        if (value == nullptr) return false;
        size_t length = std::strlen(value);
        if (length + 1 > size) return false;
        std::memcpy(buf, value, length + 1);
        return true;
    }

    // A host that closed its end of a pipe gets no SIGPIPE sent to its
    // process: the signal is held back while writing, and one that the write
    // raised is taken away again.
    OsStatus writeToHandle(uint64_t handle, const char* bytes, uint32_t n) override {
        if (handle > INT32_MAX) return OsStatus::fromSystem(EBADF);
        sigset_t pipeSignal;
        sigset_t before;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
        sigset_t pending;
        sigpending(&pending);
        const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
        OsStatus status;
        for (uint32_t done = 0; done < n;) {
            ssize_t put = ::write(static_cast<int>(handle), bytes + done, n - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                status = OsStatus::fromSystem(put < 0 ? static_cast<uint32_t>(errno) : EIO);
                break;
            }
            done += static_cast<uint32_t>(put);
        }
        if (status.code() == EPIPE && !alreadyPending) {
            const struct timespec now = {0, 0};
            while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return status;
    }
    // The host's own log identity is left as it is: no openlog, the module
    // named in the text.
    void reportFailure(const char* text) override { ::syslog(LOG_DAEMON | LOG_ERR, "GADROSYS: %s", text); }
};

}  // namespace

System& platformSystem() {
    static PosixSystem instance;
    return instance;
}

}  // namespace gadr
