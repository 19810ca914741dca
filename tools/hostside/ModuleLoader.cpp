#include "tools/hostside/ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace gadr::hostside {

#if defined(_WIN32)

std::string describeSystemError(unsigned long code) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    std::string result = "error " + std::to_string(code);
    return length > 0 ? result + " (" + text + ")" : result;
}

LoadedModule::LoadedModule(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) error_ = describeSystemError(GetLastError());
}

void* LoadedModule::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LoadedModule::unload() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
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
    std::string result(path, length > 0 ? static_cast<size_t>(length) : 0);
    return result.substr(0, result.find_last_of('/') + 1);
}

std::string moduleBesideExecutable() { return executableDirectory() + "libgadrosys.so"; }

#endif

LoadedModule::~LoadedModule() { unload(); }

}  // namespace gadr::hostside
