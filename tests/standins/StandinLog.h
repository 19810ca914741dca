// The stand-ins' call log: one line per call, and one at load and at unload,
// appended to the file that the stand-in's log variable names (nothing when it
// is unset). When STANDIN_GATHERER_COUNT holds the address of the module's
// GADR_NumGatherers in hex, as a host test puts it there once it has loaded the
// module, the line of a call from the module ends in the module's count of
// gatherers at that moment ("HWIQ_Close, 0 gatherers"), which places the call
// in the module's start-up, life or teardown. Load and unload lines never ask:
// a library that the module frees while it is being unloaded itself is
// unloaded only once the loader is done with the module, on both legs, and the
// module may be gone by then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define STANDIN_MODULE_CALL __stdcall
#else
#define STANDIN_MODULE_CALL
#endif

inline void standinLog(const char* logVariable, const char* line, bool callFromModule = false) {
    const char* path = std::getenv(logVariable);
    if (path == nullptr || *path == '\0') return;
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    const char* count = std::getenv("STANDIN_GATHERER_COUNT");
    if (callFromModule && count != nullptr && *count != '\0') {
        using CountFunction = uint16_t(STANDIN_MODULE_CALL*)();
        auto numGatherers = reinterpret_cast<CountFunction>(static_cast<uintptr_t>(std::strtoull(count, nullptr, 16)));
        std::fprintf(file, "%s, %u gatherers\n", line, static_cast<unsigned>(numGatherers()));
    } else {
        std::fprintf(file, "%s\n", line);
    }
    std::fclose(file);
}
