// The Windows leg of the module's other services: each call is the Windows
// API call that the module's design names, with the arguments it names.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "os/System.h"

namespace gadr {

namespace {

// The source the module's failures are recorded under in the Application
// event log, and the one message of its message table (host/GADROSYS.mc),
// which shows the text recorded.
const char kEventSource[] = "GADROSYS";
constexpr DWORD kFailureEvent = 0xC0000001;

struct EnumContext {
    EnumWindowsCallback callback;
    intptr_t appValue;
};

BOOL CALLBACK enumTrampoline(HWND window, LPARAM context) {
    const EnumContext* c = reinterpret_cast<const EnumContext*>(context);
    return c->callback(static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window)), c->appValue) != 0;
}

HWND toHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

class Win32System final : public System {
public:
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

    bool processSetting(const char* name, char* buf, uint32_t size) override {
        DWORD length = GetEnvironmentVariableA(name, buf, size);
        return length > 0 && length < size;
    }

    OsStatus writeToHandle(uint64_t handle, const char* bytes, uint32_t n) override {
        HANDLE file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
        for (uint32_t done = 0; done < n;) {
            DWORD put = 0;
            if (!WriteFile(file, bytes + done, n - done, &put, nullptr)) return OsStatus::fromSystem(GetLastError());
            if (put == 0) return osStatusOf(OsCondition::IoError);
            done += put;
        }
        return OsStatus();
    }

    void reportFailure(const char* text) override {
        HANDLE log = RegisterEventSourceA(nullptr, kEventSource);
        if (log == nullptr) return;
        const char* strings[] = {text};
        ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, kFailureEvent, nullptr, 1, 0, strings, nullptr);
        DeregisterEventSource(log);
    }
};

}  // namespace

System& platformSystem() {
    static Win32System instance;
    return instance;
}

}  // namespace gadr
