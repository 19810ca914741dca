// How a stand-in exports a function: undecorated and stdcall on the Windows leg
// (its module definition file names the exports), default visibility on Linux.
#pragma once

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#define STANDIN_API extern "C" __stdcall
#else
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#endif

// A number from the environment, for a test to set before the module loads the
// stand-in; `fallback` when unset. Accepts decimal and 0x-prefixed hex.
inline uint32_t standinSetting(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : fallback;
}
