#include "tests/support/FakeHardwareInfoSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/HardwareInfoLibrary.h"

namespace gadr {

namespace {

FakeHardwareInfoSystem* current = nullptr;
int handleTarget = 0;

FakeHardwareInfoSystem& fake() { return *current; }

void record(const char* name, void* buffer, uint32_t* size) {
    FakeHardwareInfoSystem::Call call;
    call.name = name;
    call.buffer = buffer;
    call.size = size;
    call.capacity = size != nullptr ? *size : 0;
    fake().calls.push_back(call);
    fake().log.push_back(name);
}

uint32_t fillRecord(const testing::Bytes& content, uint32_t reportedSize, void* buffer, uint32_t* size) {
    uint32_t n = std::min(*size, reportedSize);
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) out[i] = i < content.size() ? content[i] : 0;
    *size = reportedSize;
    return fake().queryResult;
}

uint32_t GADR_STDCALL fakeInit() {
    record(hwiq::kInit, nullptr, nullptr);
    return fake().initResult;
}

uint32_t GADR_STDCALL fakeClose() {
    record(hwiq::kClose, nullptr, nullptr);
    return 1;
}

uint32_t GADR_STDCALL fakeGetSystemIDField(void* buffer) {
    record(hwiq::kGetSystemIDField, buffer, nullptr);
    std::memcpy(buffer, fake().systemId.data(), std::min<size_t>(fake().systemId.size(), 12));
    return fake().queryResult;
}

uint32_t GADR_STDCALL fakeGetSystemConfiguration(void* buffer, uint32_t* size) {
    record(hwiq::kGetSystemConfiguration, buffer, size);
    if (fake().configurationWholeOnly && *size < fake().configurationSize) {
        *size = fake().configurationSize;
        return fake().queryResult;
    }
    return fillRecord(fake().configuration, fake().configurationSize, buffer, size);
}

uint32_t GADR_STDCALL fakeGetCMOSConfiguration(void* buffer, uint32_t* size) {
    record(hwiq::kGetCMOSConfiguration, buffer, size);
    return fillRecord(fake().cmos, fake().cmosSize, buffer, size);
}

const std::map<std::string, void*>& entryPoints() {
    static const std::map<std::string, void*> table = {
        {hwiq::kInit, reinterpret_cast<void*>(&fakeInit)},
        {hwiq::kClose, reinterpret_cast<void*>(&fakeClose)},
        {hwiq::kGetSystemIDField, reinterpret_cast<void*>(&fakeGetSystemIDField)},
        {hwiq::kGetSystemConfiguration, reinterpret_cast<void*>(&fakeGetSystemConfiguration)},
        {hwiq::kGetCMOSConfiguration, reinterpret_cast<void*>(&fakeGetCMOSConfiguration)},
    };
    return table;
}

}  // namespace

FakeHardwareInfoSystem::FakeHardwareInfoSystem() {
    EXPECT_EQ(current, nullptr) << "one FakeHardwareInfoSystem at a time";
    current = this;
}

FakeHardwareInfoSystem::~FakeHardwareInfoSystem() { current = nullptr; }

std::vector<FakeHardwareInfoSystem::Call> FakeHardwareInfoSystem::callsTo(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& call : calls) {
        if (call.name == name) out.push_back(call);
    }
    return out;
}

LibraryHandle FakeHardwareInfoSystem::handle() { return &handleTarget; }

LibraryHandle FakeHardwareInfoSystem::loadLibrary(const char* name) {
    log.push_back(std::string("loadLibrary ") + name + " in mode " + std::to_string(errorMode));
    return present ? handle() : nullptr;
}

void FakeHardwareInfoSystem::freeLibrary(LibraryHandle library) {
    EXPECT_EQ(library, handle());
    log.push_back("freeLibrary");
}

void* FakeHardwareInfoSystem::findSymbol(LibraryHandle library, const char* name) {
    EXPECT_EQ(library, handle());
    log.push_back(std::string("findSymbol ") + name);
    if (missing.count(name) != 0) return nullptr;
    auto it = entryPoints().find(name);
    return it == entryPoints().end() ? nullptr : it->second;
}

uint32_t FakeHardwareInfoSystem::setErrorMode(uint32_t mode) {
    log.push_back("setErrorMode " + std::to_string(mode));
    uint32_t previous = errorMode;
    errorMode = mode;
    return previous;
}

}  // namespace gadr
