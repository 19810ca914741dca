#include "tools/gadr/module/BagDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/BagLocation.h"
#include "os/System.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/SystemErrors.h"

#if defined(_WIN32)
#include <windows.h>

#include "tools/hostside/ModuleLoader.h"
#else
#include <sys/stat.h>
#endif

namespace gadr::tool {

const char kBagFileName[] = "TRDXDMI.BAG";

namespace {

// The module holds the joined path "DIRECTORY\TRDXDMI.BAG" in 255 characters
// and would fall back to the bare file name, in its current directory, when it
// does not fit.
constexpr size_t kLongestBagPath = 255;

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace

#if defined(_WIN32)

namespace {

const char* const kKeyChain[] = {"SOFTWARE\\Kelvath", "SOFTWARE\\Kelvath\\Ombrisk",
                                 "SOFTWARE\\Kelvath\\Ombrisk\\Parameters"};
constexpr size_t kKeyChainLength = sizeof kKeyChain / sizeof kKeyChain[0];
const char kValueName[] = "DMIPATH";

bool keyExists(const char* subKey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// The registry as the tool found it: which keys of the chain existed, and the
// value with its type, if there was one.
struct BagDirectory::Saved {
    bool keyExisted[kKeyChainLength] = {};
    bool valueExisted = false;
    DWORD valueType = 0;
    std::vector<BYTE> value;
};

namespace {

bool saveValue(HKEY key, DWORD& type, std::vector<BYTE>& value) {
    DWORD size = 0;
    if (RegQueryValueExA(key, kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    value.resize(size);
    if (RegQueryValueExA(key, kValueName, nullptr, &type, value.data(), &size) != ERROR_SUCCESS) return false;
    value.resize(size);
    return true;
}

bool setDmiPath(const std::string& directory, BagDirectory::Saved& saved, std::string& error) {
    for (size_t k = 0; k < kKeyChainLength; ++k) saved.keyExisted[k] = keyExists(kKeyChain[k]);
    HKEY key;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyChainLength - 1], 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        error = std::string("cannot open HKEY_LOCAL_MACHINE\\") + kKeyChain[kKeyChainLength - 1] + ": " +
                hostside::describeSystemError(static_cast<unsigned long>(result));
        return false;
    }
    saved.valueExisted = saveValue(key, saved.valueType, saved.value);
    result = RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                            static_cast<DWORD>(directory.size() + 1));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        error = std::string("cannot set ") + kValueName + ": " +
                hostside::describeSystemError(static_cast<unsigned long>(result));
        return false;
    }
    return true;
}

void restoreDmiPath(const BagDirectory::Saved& saved) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyChainLength - 1], 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        if (saved.valueExisted) {
            RegSetValueExA(key, kValueName, 0, saved.valueType, saved.value.data(),
                           static_cast<DWORD>(saved.value.size()));
        } else {
            RegDeleteValueA(key, kValueName);
        }
        RegCloseKey(key);
    }
    // Keys the tool created go again, the deepest first; one that has gained
    // other content meanwhile stays.
    for (size_t k = kKeyChainLength; k-- > 0;) {
        if (!saved.keyExisted[k]) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyChain[k]);
    }
}

}  // namespace

BagDirectory::~BagDirectory() {
    if (saved_ != nullptr) restoreDmiPath(*saved_);
}

#else

struct BagDirectory::Saved {};

namespace {

// The registry stand-in is this process's environment, which ends with it.
bool setDmiPath(const std::string& directory, BagDirectory::Saved&, std::string& error) {
    if (setenv("DMIPATH", directory.c_str(), 1) == 0) return true;
    error = "cannot set DMIPATH: " + std::generic_category().message(errno);
    return false;
}

}  // namespace

BagDirectory::~BagDirectory() = default;

#endif

BagDirectory::BagDirectory() = default;

namespace {

// Makes one directory; ok also when one is there already.
OsStatus makeDirectory(const std::filesystem::path& path) {
#if defined(_WIN32)
    if (CreateDirectoryA(path.string().c_str(), nullptr)) return OsStatus();
    DWORD code = GetLastError();
    return code == ERROR_ALREADY_EXISTS ? OsStatus() : OsStatus::fromSystem(code);
#else
    if (::mkdir(path.c_str(), 0777) == 0) return OsStatus();
    int code = errno;
    return code == EEXIST ? OsStatus() : OsStatus::fromSystem(static_cast<uint32_t>(code));
#endif
}

// Makes the directory and those above it that are missing, one at a time
// through the system's own call, so that a failure has the system's reason
// (the Windows leg's library would translate it into another one) and the
// name it concerns. False with that reason.
bool makeDirectories(const std::filesystem::path& path, std::string& reason) {
    std::filesystem::path made = path.root_path();
    for (const std::filesystem::path& part : path.relative_path()) {
        if (part.empty()) continue;
        made /= part;
        OsStatus status = makeDirectory(made);
        if (!status.ok()) {
            reason = systemReason(status);
            return false;
        }
        if (!isDirectory(made.string())) {
            reason = made.string() + " is not a directory";
            return false;
        }
    }
    return true;
}

}  // namespace

bool BagDirectory::point(const std::string& directory, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::path path = fs::absolute(fs::path(directory), failure).lexically_normal().make_preferred();
    std::string reason = failure ? failure.message() : "";
    if (failure || !makeDirectories(path, reason)) {
        error = "cannot create directory " + directory + ": " + reason;
        return false;
    }
    std::string absolute = path.string();
    while (absolute.size() > 1 && absolute.back() == kPathSeparator) absolute.pop_back();
    if (absolute.size() + 1 + sizeof kBagFileName - 1 > kLongestBagPath) {
        error = "directory " + absolute + " is too long for the bag file's path (at most " +
                std::to_string(kLongestBagPath - sizeof kBagFileName) + " characters)";
        return false;
    }
    // What the setting found is kept even when it fails half-way, so that the
    // destructor undoes whatever part of it was made.
    saved_ = std::make_unique<Saved>();
    if (!setDmiPath(absolute, *saved_, error)) return false;
    directory_ = absolute;
    return true;
}

std::string BagDirectory::bagFilePath() const {
    if (!directory_.empty()) return directory_ + kPathSeparator + kBagFileName;
    // Where the module's own location code puts it, from the setting as it is.
    char located[baglocation::kPathSize];
    locateBagFile(platformSystem(), kBagFileName, located);
    std::string path = located;
#if !defined(_WIN32)
    // The Linux leg takes a backslash for a directory separator, as Windows does.
    for (char& c : path) {
        if (c == '\\') c = kPathSeparator;
    }
#endif
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), failure);
    return failure ? path : absolute.lexically_normal().string();
}

}  // namespace gadr::tool
