/*
 * Wraps the system's dynamic loader, with one set of definitions for Windows and one for systems
 * with dlopen. The constructor attempts the load and leaves either a handle or an error text;
 * symbol and unload then go by the handle, null meaning nothing is loaded. Pointers got from
 * symbol must not be used once unload or the destructor has released the library.
 */
#include "tools/hostside/ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace gadr::hostside {

#if defined(_WIN32)

// The message's inserts ("%1", the file the loader could not use) are left
// out rather than shown as they stand; line breaks become spaces.
std::string describeSystemError(unsigned long code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    std::string words;
    for (DWORD i = 0; i < length; ++i) {
        // "%1 is not valid" becomes "is not valid": the digits and one following space go with the
        // percent sign.
        if (text[i] == '%' && i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') {
            while (i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
            if (i + 1 < length && text[i + 1] == ' ') ++i;
            continue;
        }
        words += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    while (!words.empty() && (words.back() == ' ' || words.back() == '.')) words.pop_back();
    std::string result = "error " + std::to_string(code);
    return words.empty() ? result : result + " (" + words + ")";
}

LoadedModule::LoadedModule(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    // The code is read straight after the failed load, before another system call can replace it.
    if (handle_ == nullptr) error_ = describeSystemError(GetLastError());
}

void* LoadedModule::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LoadedModule::unload() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    // Makes the destructor's unload do nothing after an explicit one.
    handle_ = nullptr;
}

std::string executableDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string result(path);
    return result.substr(0, result.find_last_of("\\/") + 1);
}

std::string moduleBesideExecutable() { return executableDirectory() + "GADROSYS.DLL"; }

#else

LoadedModule::LoadedModule(const std::string& path) {
    // RTLD_NOW makes unresolved functions fail the load here instead of at their first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}

void* LoadedModule::symbol(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }

void LoadedModule::unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

std::string executableDirectory() {
    char path[4096] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating null, so its return value sets the size; -1 on failure gives an
    // empty path.
    std::string result(path, length > 0 ? static_cast<size_t>(length) : 0);
    // Without a slash, npos + 1 wraps to 0 and the result is empty.
    return result.substr(0, result.find_last_of('/') + 1);
}

std::string moduleBesideExecutable() { return executableDirectory() + "libgadrosys.so"; }

#endif

LoadedModule::~LoadedModule() { unload(); }

}  // namespace gadr::hostside
