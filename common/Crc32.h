// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, initial
// value and final xor 0xFFFFFFFF): crc32("123456789") is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gadr {

// The CRC of `n` bytes; `crc` is the CRC of the bytes before them, so that a
// long run can be taken in parts (0 to start).
uint32_t crc32(const void* bytes, size_t n, uint32_t crc = 0);

}  // namespace gadr
