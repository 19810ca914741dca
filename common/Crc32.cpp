/*
 * Computes CRC-32 one byte per step from a 256-entry table built at compile time.
 */
#include "common/Crc32.h"

namespace gadr {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

struct Table {
    uint32_t entries[256];
    constexpr Table() : entries() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

constexpr Table kTable;

}  // namespace

uint32_t crc32(const void* bytes, size_t n, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Undoes the closing xor of the part before, so a chained call resumes its state; 0 becomes
    // the initial 0xFFFFFFFF.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = kTable.entries[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace gadr
