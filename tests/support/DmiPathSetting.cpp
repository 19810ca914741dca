/*
 * Sets the directory in the constructor and removes the setting in the destructor, in the registry
 * on Windows and in the process environment elsewhere.
 */
#include "tests/support/DmiPathSetting.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace gadr::testing {

#if defined(_WIN32)

namespace {
const char kParametersKey[] = "SOFTWARE\\Kelvath\\Ombrisk\\Parameters";
}

DmiPathSetting::DmiPathSetting(const std::string& directory) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        // The size given for a REG_SZ value includes its closing NUL.
        RegSetValueExA(key, "DMIPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                       static_cast<DWORD>(directory.size() + 1));
        RegCloseKey(key);
    }
}

DmiPathSetting::~DmiPathSetting() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kParametersKey); }

#else

DmiPathSetting::DmiPathSetting(const std::string& directory) { setenv("DMIPATH", directory.c_str(), 1); }

// An earlier value is not put back, so an inner scope's end also removes an outer one's setting.
DmiPathSetting::~DmiPathSetting() { unsetenv("DMIPATH"); }

#endif

}  // namespace gadr::testing
