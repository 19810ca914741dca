// A test double for the hardware-information library: the Os hands out entry
// points of a library that lives in the test, by name, and every library call
// and every load, lookup and unload is logged in order. Only one may exist at a
// time (the entry points are plain functions and find it through a global).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/ForwardingSystem.h"

namespace gadr {

class FakeHardwareInfoSystem : public testing::ForwardingSystem {
public:
    FakeHardwareInfoSystem();
    ~FakeHardwareInfoSystem() override;

    // The library as a test arranges it.
    bool present = true;
    std::set<std::string> missing;  // entry points it does not export
    uint32_t initResult = 1;
    uint32_t queryResult = 1;  // what the three queries answer
    // A record query with capacity c writes min(c, size) bytes (the record,
    // then zeros) and leaves the size in the count; a configuration query
    // offered less than its size writes nothing when wholeOnly is set.
    testing::Bytes configuration = testing::Bytes(96);
    uint32_t configurationSize = 96;
    bool configurationWholeOnly = false;
    testing::Bytes systemId = testing::Bytes(12);
    testing::Bytes cmos = testing::Bytes(64);
    uint32_t cmosSize = 64;
    uint32_t errorMode = 0;

    // One library call as it arrived.
    struct Call {
        std::string name;
        void* buffer = nullptr;
        uint32_t* size = nullptr;
        uint32_t capacity = 0;  // *size on entry
    };
    std::vector<Call> calls;
    // Library calls by name, and the Os calls "setErrorMode <mode>",
    // "loadLibrary <name> in mode <mode>", "findSymbol <name>", "freeLibrary".
    std::vector<std::string> log;

    // The library calls with this name.
    std::vector<Call> callsTo(const std::string& name) const;

    LibraryHandle loadLibrary(const char* name) override;
    void freeLibrary(LibraryHandle library) override;
    void* findSymbol(LibraryHandle library, const char* name) override;
    uint32_t setErrorMode(uint32_t mode) override;

    // The handle the fake library is loaded under.
    static LibraryHandle handle();
};

}  // namespace gadr
