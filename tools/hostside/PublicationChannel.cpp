#include "tools/hostside/PublicationChannel.h"

#include <string>

#include "host/Publication.h"

#if defined(_WIN32)
#include <windows.h>

#include "tools/hostside/ModuleLoader.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace gadr::hostside {

namespace {

constexpr uint32_t kReadChunk = 4096;

}  // namespace

#if defined(_WIN32)

// A temporary file that goes when its handle closes. Reads at an offset of
// their own leave the file pointer at the end, where the module's next line
// goes.
bool PublicationChannel::open(std::string& error) {
    char directory[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory || GetTempFileNameA(directory, "gpr", 0, name) == 0) {
        error = "cannot make the file the module reports into: " + describeSystemError(GetLastError());
        return false;
    }
    HANDLE file =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        DeleteFileA(name);
        error = "cannot make the file the module reports into: " + describeSystemError(code);
        return false;
    }
    handle_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file));
    if (!SetEnvironmentVariableA(publication::kReportSetting, std::to_string(handle_).c_str())) {
        error = "cannot name the report file to the module: " + describeSystemError(GetLastError());
        CloseHandle(file);
        return false;
    }
    open_ = true;
    return true;
}

PublicationChannel::~PublicationChannel() {
    if (!open_) return;
    SetEnvironmentVariableA(publication::kReportSetting, nullptr);
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle_)));
}

std::string PublicationChannel::take() {
    std::string text;
    if (!open_) return text;
    HANDLE file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle_));
    char chunk[kReadChunk];
    for (;;) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(read_);
        at.OffsetHigh = static_cast<DWORD>(read_ >> 32);
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, &at) || got == 0) break;
        text.append(chunk, got);
        read_ += got;
    }
    return text;
}

#else

// A file without a name, unlinked at once; the module's writes move the
// descriptor's offset, and the reads here have offsets of their own.
bool PublicationChannel::open(std::string& error) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr && directory[0] != '\0' ? directory : "/tmp") + "/gadr-publication-XXXXXX";
    int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        error = "cannot make the file the module reports into: " + std::string(std::strerror(errno));
        return false;
    }
    ::unlink(pattern.c_str());
    handle_ = static_cast<uint64_t>(fd);
    if (::setenv(publication::kReportSetting, std::to_string(fd).c_str(), 1) != 0) {
        error = "cannot name the report file to the module: " + std::string(std::strerror(errno));
        ::close(fd);
        return false;
    }
    open_ = true;
    return true;
}

PublicationChannel::~PublicationChannel() {
    if (!open_) return;
    ::unsetenv(publication::kReportSetting);
    ::close(static_cast<int>(handle_));
}

std::string PublicationChannel::take() {
    std::string text;
    if (!open_) return text;
    char chunk[kReadChunk];
    for (;;) {
        ssize_t got = ::pread(static_cast<int>(handle_), chunk, sizeof chunk, static_cast<off_t>(read_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        read_ += static_cast<uint64_t>(got);
    }
    return text;
}

#endif

}  // namespace gadr::hostside
