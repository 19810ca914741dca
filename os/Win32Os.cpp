// The Windows leg: each operation of the seam is the Windows API call that the
// module's design names, with the arguments it names.
#include <windows.h>

#include <cstring>
#include <ctime>
#include <new>

#include "os/Os.h"

namespace gadr {

namespace {

// Owns one kernel handle.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool seek(HANDLE file, uint32_t offset) {
    LONG high = 0;
    DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

class Win32File final : public File {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        DWORD got = 0;
        if (!seek(handle_.get(), offset)) return 0;
        if (!ReadFile(handle_.get(), buf, n, &got, nullptr)) return 0;
        return got;
    }

    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override {
        DWORD put = 0;
        if (!seek(handle_.get(), offset)) return 0;
        if (!WriteFile(handle_.get(), buf, n, &put, nullptr)) return 0;
        return put;
    }

    bool setEnd(uint32_t size) override { return seek(handle_.get(), size) && SetEndOfFile(handle_.get()); }

    bool size(uint64_t& size) override {
        DWORD high = 0;
        DWORD low = GetFileSize(handle_.get(), &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
        size = (static_cast<uint64_t>(high) << 32) | low;
        return true;
    }

    bool flush() override { return FlushFileBuffers(handle_.get()) != 0; }

private:
    ScopedHandle handle_;
};

const DWORD kFileFlags = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL;

std::unique_ptr<File> ownFile(HANDLE handle) {
    std::unique_ptr<File> file(new (std::nothrow) Win32File(handle));
    if (!file) CloseHandle(handle);
    return file;
}

class Win32Mutex final : public OsMutex {
public:
    explicit Win32Mutex(HANDLE handle) : handle_(handle) {}
    void lock() override { WaitForSingleObject(handle_.get(), INFINITE); }
    void unlock() override { ReleaseMutex(handle_.get()); }

private:
    ScopedHandle handle_;
};

struct EnumContext {
    EnumWindowsCallback callback;
    intptr_t appValue;
};

BOOL CALLBACK enumTrampoline(HWND window, LPARAM context) {
    const EnumContext* c = reinterpret_cast<const EnumContext*>(context);
    return c->callback(static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window)), c->appValue) != 0;
}

HWND toHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

class Win32Os final : public Os {
public:
    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OpenStatus& status) override {
        DWORD desired = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        DWORD shareMode = share == FileShare::Read ? FILE_SHARE_READ : 0;
        HANDLE handle = CreateFileA(path, desired, shareMode, nullptr, OPEN_EXISTING, kFileFlags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            status = error == ERROR_FILE_NOT_FOUND ? OpenStatus::NotFound : OpenStatus::Failed;
            return nullptr;
        }
        std::unique_ptr<File> file = ownFile(handle);
        status = file ? OpenStatus::Ok : OpenStatus::Failed;
        return file;
    }

    // A file being built admits its own renaming, so that it can be moved in
    // place while held; a dead writer's is emptied by CREATE_ALWAYS, which
    // fails while anyone has it open.
    std::unique_ptr<File> createTemporary(const char* path) override {
        HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    kFileFlags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return ownFile(handle);
    }

    // MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces a file.
    bool linkInPlace(const char* temporary, const char* path) override {
        return MoveFileExA(temporary, path, MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool removeFile(const char* path) override {
        if (DeleteFileA(path)) return true;
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }

    // NTFS commits names through its own log; flushing a directory handle
    // would need backup privileges.
    bool flushDirectory(const char*) override { return true; }

    std::unique_ptr<OsMutex> createMutex() override {
        HANDLE handle = CreateMutexA(nullptr, FALSE, nullptr);
        if (handle == nullptr) return nullptr;
        std::unique_ptr<OsMutex> mutex(new (std::nothrow) Win32Mutex(handle));
        if (!mutex) CloseHandle(handle);
        return mutex;
    }

    RegistryStatus queryMachineValue(const char* subKey, const char* valueName, char* buf, uint32_t size) override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return RegistryStatus::KeyMissing;
        }
        DWORD length = size;
        LONG result = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &length);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? RegistryStatus::Ok : RegistryStatus::ValueMissing;
    }

    LibraryHandle loadLibrary(const char* name) override { return LoadLibraryA(name); }

    void freeLibrary(LibraryHandle library) override {
        if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
    }

    void* findSymbol(LibraryHandle library, const char* name) override {
        if (library == nullptr) return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    }

    void* findOrdinal(LibraryHandle library, uint16_t ordinal) override {
        if (library == nullptr) return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
    }

    uint32_t setErrorMode(uint32_t mode) override { return SetErrorMode(mode); }

    int loadString(LibraryHandle library, uint32_t id, char* buf, int size) override {
        return LoadStringA(static_cast<HINSTANCE>(library), id, buf, size);
    }

    void disableThreadLibraryCalls(void* module) override { DisableThreadLibraryCalls(static_cast<HMODULE>(module)); }

    bool getVersion(OsVersion& version) override {
        OSVERSIONINFOA info;
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        BOOL ok = GetVersionExA(&info);
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
        version.build = info.dwBuildNumber;
        version.platformId = info.dwPlatformId;
        static_assert(sizeof version.servicePack == sizeof info.szCSDVersion, "service pack text is 128 bytes");
        std::memcpy(version.servicePack, info.szCSDVersion, sizeof version.servicePack);
        return ok != 0;
    }

    void getPageFileStatus(PageFileStatus& status) override {
        MEMORYSTATUS memory;
        std::memset(&memory, 0, sizeof memory);
        memory.dwLength = sizeof memory;
        GlobalMemoryStatus(&memory);
        status.totalPageFile = static_cast<uint32_t>(memory.dwTotalPageFile);
        status.availablePageFile = static_cast<uint32_t>(memory.dwAvailPageFile);
    }

    bool systemParameter(uint32_t action, uint32_t& value) override {
        return SystemParametersInfoA(action, 0, &value, 0) != 0;
    }

    int32_t systemMetric(int32_t index) override { return GetSystemMetrics(index); }
    uint32_t systemDirectory(char* buf, uint32_t size) override { return GetSystemDirectoryA(buf, size); }
    uint32_t windowsDirectory(char* buf, uint32_t size) override { return GetWindowsDirectoryA(buf, size); }

    bool enumWindows(EnumWindowsCallback callback, intptr_t appValue) override {
        EnumContext context{callback, appValue};
        return EnumWindows(enumTrampoline, reinterpret_cast<LPARAM>(&context)) != 0;
    }

    bool isWindow(WindowHandle window) override { return IsWindow(toHwnd(window)) != 0; }

    uint32_t windowThreadProcessId(WindowHandle window, uint32_t& processId) override {
        DWORD process = static_cast<DWORD>(processId);
        DWORD thread = GetWindowThreadProcessId(toHwnd(window), &process);
        processId = process;
        return thread;
    }

    bool isWindowEnabled(WindowHandle window) override { return IsWindowEnabled(toHwnd(window)) != 0; }
    bool isIconic(WindowHandle window) override { return IsIconic(toHwnd(window)) != 0; }
    bool isZoomed(WindowHandle window) override { return IsZoomed(toHwnd(window)) != 0; }
    bool isWindowUnicode(WindowHandle window) override { return IsWindowUnicode(toHwnd(window)) != 0; }
    bool isWindowVisible(WindowHandle window) override { return IsWindowVisible(toHwnd(window)) != 0; }

    int windowText(WindowHandle window, char* buf, int maxCount) override {
        return GetWindowTextA(toHwnd(window), buf, maxCount);
    }

    char* environmentBlock() override { return GetEnvironmentStrings(); }
    void freeEnvironmentBlock(char* block) override { FreeEnvironmentStringsA(block); }

    LocalTime localTime() override {
        std::time_t now = std::time(nullptr);
        LocalTime result;
        const struct tm* parts = std::localtime(&now);
        if (parts == nullptr) return result;
        result.year = parts->tm_year + 1900;
        result.dayOfYear = parts->tm_yday;
        result.hour = parts->tm_hour;
        result.minute = parts->tm_min;
        result.second = parts->tm_sec;
        return result;
    }
};

}  // namespace

Os& platformOs() {
    static Win32Os instance;
    return instance;
}

}  // namespace gadr
