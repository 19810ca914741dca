// Heap blocks of the module. Allocation failure is an ordinary outcome here (the
// module throws nothing of its own), so every block comes from the non-throwing
// form of the standard operator and is owned by exactly one object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace gadr {

using ByteBlock = std::unique_ptr<uint8_t[]>;

// A block of n bytes, uninitialised, or null when memory runs out.
inline ByteBlock allocateBytes(std::size_t n) {
    return ByteBlock(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
}

}  // namespace gadr
