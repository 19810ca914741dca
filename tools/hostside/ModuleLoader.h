// Loads a built library the way a host does, by path, and binds its entry
// points by name. Tests and the tool use it; the module never does.
#pragma once

#include <string>

namespace gadr::hostside {

class LoadedModule {
public:
    LoadedModule() = default;
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the load failed, in the system's words.
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;
    void unload();

    template <typename F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The directory of the running program, with a trailing separator.
std::string executableDirectory();

// The module built beside the running program.
std::string moduleBesideExecutable();

#if defined(_WIN32)
// A system error code with the system's own words for it: "error 126 (…)".
std::string describeSystemError(unsigned long code);
#endif

}  // namespace gadr::hostside
