// A test double base: forwards every call of the seam to another Os (by default
// the platform's own), so that a test overrides only the calls it cares about.
// A double that wraps the Files it hands out gives the target its own Files
// back (unwrapped) where putInPlace takes them.
#pragma once

#include <utility>

#include "os/Os.h"

namespace gadr {

class ForwardingOs : public Os {
public:
    // Keeps a reference without owning it, so the target must outlive this object.
    explicit ForwardingOs(Os& target = platformOs()) : target_(target) {}

    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OsStatus& status) override {
        return target_.openExisting(path, access, share, status);
    }
    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        return target_.createNew(path, status);
    }
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        return target_.createTemporary(prefix, rights, name, nameSize, status);
    }
    OsStatus giveIdentity(File& built, File& held) override { return target_.giveIdentity(built, held); }
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override {
        return target_.putInPlace(std::move(built), temporary, held, path, status);
    }
    OsStatus removeName(const char* path) override { return target_.removeName(path); }
    OsStatus flushDirectory(const char* path) override { return target_.flushDirectory(path); }
    OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) override {
        return target_.listDirectory(path, visit, context);
    }
    std::unique_ptr<OsMutex> createMutex() override { return target_.createMutex(); }
    RegistryStatus queryMachineValue(const char* subKey, const char* valueName, char* buf, uint32_t size) override {
        return target_.queryMachineValue(subKey, valueName, buf, size);
    }
    LibraryHandle loadLibrary(const char* name) override { return target_.loadLibrary(name); }
    void freeLibrary(LibraryHandle library) override { target_.freeLibrary(library); }
    void* findSymbol(LibraryHandle library, const char* name) override { return target_.findSymbol(library, name); }
    void* findOrdinal(LibraryHandle library, uint16_t ordinal) override {
        return target_.findOrdinal(library, ordinal);
    }
    uint32_t setErrorMode(uint32_t mode) override { return target_.setErrorMode(mode); }
    int loadString(LibraryHandle library, uint32_t id, char* buf, int size) override {
        return target_.loadString(library, id, buf, size);
    }
    void disableThreadLibraryCalls(void* module) override { target_.disableThreadLibraryCalls(module); }
    bool getVersion(OsVersion& version) override { return target_.getVersion(version); }
    void getPageFileStatus(PageFileStatus& status) override { target_.getPageFileStatus(status); }
    bool systemParameter(uint32_t action, uint32_t& value) override { return target_.systemParameter(action, value); }
    int32_t systemMetric(int32_t index) override { return target_.systemMetric(index); }
    uint32_t systemDirectory(char* buf, uint32_t size) override { return target_.systemDirectory(buf, size); }
    uint32_t windowsDirectory(char* buf, uint32_t size) override { return target_.windowsDirectory(buf, size); }
    bool enumWindows(EnumWindowsCallback callback, intptr_t appValue) override {
        return target_.enumWindows(callback, appValue);
    }
    bool isWindow(WindowHandle window) override { return target_.isWindow(window); }
    uint32_t windowThreadProcessId(WindowHandle window, uint32_t& processId) override {
        return target_.windowThreadProcessId(window, processId);
    }
    bool isWindowEnabled(WindowHandle window) override { return target_.isWindowEnabled(window); }
    bool isIconic(WindowHandle window) override { return target_.isIconic(window); }
    bool isZoomed(WindowHandle window) override { return target_.isZoomed(window); }
    bool isWindowUnicode(WindowHandle window) override { return target_.isWindowUnicode(window); }
    bool isWindowVisible(WindowHandle window) override { return target_.isWindowVisible(window); }
    int windowText(WindowHandle window, char* buf, int maxCount) override {
        return target_.windowText(window, buf, maxCount);
    }
    char* environmentBlock() override { return target_.environmentBlock(); }
    void freeEnvironmentBlock(char* block) override { target_.freeEnvironmentBlock(block); }
    LocalTime localTime() override { return target_.localTime(); }

private:
    Os& target_;
};

// Installs an Os for the module for the length of a scope.
class ScopedOs {
public:
    // Only the address is passed on, so the replacement must live as long as this scope.
    explicit ScopedOs(Os& replacement) { useOs(&replacement); }
    // Passes null whatever was installed before: an inner ScopedOs does not put the outer one's
    // replacement back.
    ~ScopedOs() { useOs(nullptr); }
    // A copy would call useOs(nullptr) at its own end, while the original scope was still running.
    ScopedOs(const ScopedOs&) = delete;
    ScopedOs& operator=(const ScopedOs&) = delete;
};

}  // namespace gadr
