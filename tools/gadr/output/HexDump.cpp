/*
 * Renders a byte buffer either as an indented dump with offsets and a text column, or as one
 * unbroken run of hex digits.
 */
#include "tools/gadr/output/HexDump.h"

namespace gadr::tool {

namespace {
constexpr size_t kBytesPerLine = 16;
}

void printHexDump(std::FILE* out, const char* indent, const std::vector<uint8_t>& bytes) {
    for (size_t line = 0; line < bytes.size(); line += kBytesPerLine) {
        std::string hex;
        std::string text;
        for (size_t i = line; i < line + kBytesPerLine; ++i) {
            char cell[4] = "   ";
            // Past the end of the buffer the cell stays three blanks, which keeps the text column
            // aligned: 20 bytes give a second line of four cells and twelve blank ones.
            if (i < bytes.size()) {
                std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
                text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
            }
            hex += cell;
        }
        std::fprintf(out, "%s%08lx  %s |%s|\n", indent, static_cast<unsigned long>(line), hex.c_str(), text.c_str());
    }
}

std::string hexString(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace gadr::tool
