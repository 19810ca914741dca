// Small text forms shared by the reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace gadr::tool {

inline std::string hex32(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

inline std::string hex64(uint64_t value) {
    // The prefix, sixteen digits and the terminating null take 19 of these 20 chars.
    char text[20];
    // Both halves are padded to eight digits, so the zeros of the lower one survive: 4294967296
    // gives 0x0000000100000000.
    std::snprintf(text, sizeof text, "0x%08X%08X", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFu));
    return text;
}

inline std::string hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace gadr::tool
