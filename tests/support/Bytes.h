// Small helpers for asserting on byte layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadr::testing {

using Bytes = std::vector<uint8_t>;

// Parses "04 00 00 00 0F" (spaces and slashes ignored) into bytes.
Bytes hexBytes(const std::string& hex);

// Renders bytes as lowercase hex pairs separated by spaces, for readable failures.
std::string toHex(const uint8_t* data, size_t size);
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

}  // namespace gadr::testing
