// Small text forms shared by the reports, and the one printf-style formatter
// that they and the decoders' problem notes are written with.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// The pattern is checked against the arguments at compile time, with the
// C library's own conversions on the Windows leg.
#if defined(__MINGW_PRINTF_FORMAT)
#define GADR_PRINTF_LIKE(pattern, first) __attribute__((format(__MINGW_PRINTF_FORMAT, pattern, first)))
#elif defined(__GNUC__)
#define GADR_PRINTF_LIKE(pattern, first) __attribute__((format(printf, pattern, first)))
#else
#define GADR_PRINTF_LIKE(pattern, first)
#endif

namespace gadr::tool {

// printf's conversions into a string, however long it comes out.
inline std::string format(const char* pattern, ...) GADR_PRINTF_LIKE(1, 2);

inline std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list measuring;
    va_copy(measuring, args);
    int length = std::vsnprintf(nullptr, 0, pattern, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

inline std::string hex32(uint32_t value) { return format("0x%08X", static_cast<unsigned>(value)); }

inline std::string hex64(uint64_t value) {
    return format("0x%08X%08X", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value & 0xFFFFFFFFu));
}

inline std::string hex16(uint16_t value) { return format("0x%04X", static_cast<unsigned>(value)); }

// "1 record", "2 records".
inline std::string countOf(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace gadr::tool
