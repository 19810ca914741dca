// The bytes of a buffer as people and scripts read them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gadr::tool {

// Sixteen bytes a line: offset, the bytes in hex, the printable ones as text.
void printHexDump(std::FILE* out, const char* indent, const std::vector<uint8_t>& bytes);

// Two lowercase hex digits a byte, nothing between them.
std::string hexString(const std::vector<uint8_t>& bytes);

}  // namespace gadr::tool
