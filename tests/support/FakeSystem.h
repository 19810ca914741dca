// A test double for the system queries: answers with the values a test sets,
// and forwards everything else.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "tests/support/ForwardingSystem.h"

namespace gadr {

class FakeSystem : public testing::ForwardingSystem {
public:
    OsVersion version;
    bool versionOk = true;
    PageFileStatus pageFile;
    std::map<uint32_t, uint32_t> parameters;  // SystemParametersInfoA answers; absent ones fail
    std::map<int32_t, int32_t> metrics;
    std::string systemDir;
    std::string windowsDir;
    LocalTime clock;

    bool getVersion(OsVersion& out) override {
        out = version;
        return versionOk;
    }
    void getPageFileStatus(PageFileStatus& out) override { out = pageFile; }
    bool systemParameter(uint32_t action, uint32_t& value) override {
        auto it = parameters.find(action);
        if (it == parameters.end()) return false;
        value = it->second;
        return true;
    }
    int32_t systemMetric(int32_t index) override {
        auto it = metrics.find(index);
        return it == metrics.end() ? 0 : it->second;
    }
    uint32_t systemDirectory(char* buf, uint32_t size) override { return copy(systemDir, buf, size); }
    uint32_t windowsDirectory(char* buf, uint32_t size) override { return copy(windowsDir, buf, size); }
    LocalTime localTime() override { return clock; }

    void setServicePack(const std::string& text) {
        std::memset(version.servicePack, 0, sizeof version.servicePack);
        std::memcpy(version.servicePack, text.data(), std::min(text.size(), sizeof version.servicePack));
    }

private:
    static uint32_t copy(const std::string& text, char* buf, uint32_t size) {
        if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return static_cast<uint32_t>(text.size());
    }
};

}  // namespace gadr
