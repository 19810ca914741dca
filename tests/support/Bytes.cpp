/*
 * Turns hex text into bytes and bytes into hex text.
 */
#include "tests/support/Bytes.h"

#include <cctype>
#include <cstdio>

namespace gadr::testing {

Bytes hexBytes(const std::string& hex) {
    Bytes out;
    // The first digit of a pair, or -1 while none is waiting: "0F" holds 0, then pushes 0 * 16 +
    // 15.
    int high = -1;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

std::string toHex(const uint8_t* data, size_t size) {
    std::string out;
    // Room for a space, two digits and the closing NUL.
    char pair[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", data[i]);
        out += pair;
    }
    return out;
}

}  // namespace gadr::testing
