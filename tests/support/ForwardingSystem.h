// A test double base for the system's other services: forwards every call to
// another System (by default the platform's own), so that a test overrides
// only the calls it cares about.
#pragma once

#include "os/System.h"

namespace gadr::testing {

class ForwardingSystem : public System {
public:
    explicit ForwardingSystem(System& target = platformSystem()) : target_(target) {}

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
    bool processSetting(const char* name, char* buf, uint32_t size) override {
        return target_.processSetting(name, buf, size);
    }
    OsStatus writeToHandle(uint64_t handle, const char* bytes, uint32_t n) override {
        return target_.writeToHandle(handle, bytes, n);
    }
    void reportFailure(const char* text) override { target_.reportFailure(text); }

private:
    System& target_;
};

}  // namespace gadr::testing
