// Heap blocks of the module. Allocation failure is an ordinary outcome here (the
// module throws nothing of its own), so every block comes from the non-throwing
// form of the standard operator and is owned by exactly one object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace gadr {

using ByteBlock = std::unique_ptr<uint8_t[]>;

// A block of n bytes, uninitialised, or null when memory runs out.
inline ByteBlock allocateBytes(std::size_t n) { return ByteBlock(new (std::nothrow) uint8_t[n == 0 ? 1 : n]); }

// An array of n values, uninitialised, or null when memory runs out or when
// the array would take more than half the address space (a count from a file
// never wraps the size asked for).
template <typename T>
std::unique_ptr<T[]> allocateArray(uint64_t n) {
    if (n == 0) n = 1;
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(n)]);
}

using TextBlock = std::unique_ptr<char[]>;

// A copy of the first `length` characters of text and a NUL after them, or
// null when memory runs out.
inline TextBlock duplicateText(const char* text, std::size_t length) {
    if (length == std::numeric_limits<std::size_t>::max()) return nullptr;
    TextBlock block(new (std::nothrow) char[length + 1]);
    if (!block) return nullptr;
    if (length != 0) std::memcpy(block.get(), text, length);
    block[length] = '\0';
    return block;
}

// A copy of a NUL-terminated text, or null when memory runs out.
inline TextBlock duplicateText(const char* text) { return duplicateText(text, std::strlen(text)); }

}  // namespace gadr
