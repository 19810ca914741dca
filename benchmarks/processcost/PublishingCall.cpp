// A host's publishing calls in a process of their own, for the process-cost
// program to time from outside: the module loaded by path as a host loads it,
// its exports bound by name, and for each gatherer index the host's sequence
// (GADR_FlagDMIInits and GADR_DMIInit, GADR_FlagDMIUpdates and
// GADR_DMIUpdate, then GADR_FillDMIInfo), the bag file in DIR.
//
//   gadr_publishing_call MODULE DIR prepare|publish INDEX...
//
// "prepare" makes every call but GADR_FillDMIInfo, the one that opens the bag
// file and commits: what it costs is the start-up that "publish" adds the
// calls to. Exit status 0 when every call answered 1.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/BagLocation.h"
#include "host/Exports.h"

namespace {

// The event code of the calls: one that no refresh gate holds back.
constexpr uint32_t kEventCode = 1;
// The pass-through values of the DMI calls: no gatherer of the module reads them.
constexpr uint32_t kPassThrough = 0;
constexpr uint32_t kCallDone = 1;

struct Exports {
    decltype(&GADR_FlagDMIInits) flagDmiInits = nullptr;
    decltype(&GADR_DMIInit) dmiInit = nullptr;
    decltype(&GADR_FlagDMIUpdates) flagDmiUpdates = nullptr;
    decltype(&GADR_DMIUpdate) dmiUpdate = nullptr;
    decltype(&GADR_FillDMIInfo) fillDmiInfo = nullptr;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "gadr_publishing_call: %s\n", why.c_str());
    return 1;
}

template <class Function>
bool bind(void* module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
    return function != nullptr;
}

bool bindAll(void* module, Exports& e, std::string& missing) {
    struct Named {
        const char* name;
        bool bound;
    };
    const Named all[] = {{"GADR_FlagDMIInits", bind(module, "GADR_FlagDMIInits", e.flagDmiInits)},
                         {"GADR_DMIInit", bind(module, "GADR_DMIInit", e.dmiInit)},
                         {"GADR_FlagDMIUpdates", bind(module, "GADR_FlagDMIUpdates", e.flagDmiUpdates)},
                         {"GADR_DMIUpdate", bind(module, "GADR_DMIUpdate", e.dmiUpdate)},
                         {"GADR_FillDMIInfo", bind(module, "GADR_FillDMIInfo", e.fillDmiInfo)}};
    for (const Named& n : all) {
        if (!n.bound) {
            missing = n.name;
            return false;
        }
    }
    return true;
}

bool gathererIndex(const char* text, uint32_t& value) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || n > 0xFFFF) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 3 ? argv[3] : "";
    if (argc < 5 || (what != "prepare" && what != "publish")) {
        std::fprintf(stderr, "usage: gadr_publishing_call MODULE DIR prepare|publish INDEX...\n");
        return 2;
    }
    if (setenv(gadr::baglocation::kPathValueName, argv[2], 1) != 0) return fail("cannot set the bag file's directory");
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return fail(std::string("cannot load ") + argv[1] + ": " + dlerror());
    Exports e;
    std::string missing;
    if (!bindAll(module, e, missing)) return fail(std::string(argv[1]) + " lacks " + missing);
    for (int a = 4; a < argc; ++a) {
        uint32_t i = 0;
        if (!gathererIndex(argv[a], i)) return fail(std::string("'") + argv[a] + "' is not a gatherer index");
        uint32_t request = 0;
        bool done = e.flagDmiInits(i, kEventCode, kPassThrough, &request) == kCallDone &&
                    e.dmiInit(i, request) == kCallDone &&
                    e.flagDmiUpdates(i, kEventCode, kPassThrough, &request) == kCallDone &&
                    e.dmiUpdate(i, request) == kCallDone;
        if (done && what == "publish") done = e.fillDmiInfo(i, kEventCode, kPassThrough, kPassThrough) == kCallDone;
        if (!done) return fail(std::string("a call for index ") + argv[a] + " did not answer 1");
    }
    dlclose(module);
    return 0;
}
