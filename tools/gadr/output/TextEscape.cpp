/*
 * Turns arbitrary bytes into text fit for a terminal, in one pass from left to right.
 * printableText settles ASCII bytes itself and passes those from 0x80 up to utf8SequenceLength,
 * whose answer decides between copying a whole sequence and escaping. codePoint does the decoding
 * for both and checks nothing, so the length and continuation bytes must have been verified before
 * its result means anything.
 */
#include "tools/gadr/output/TextEscape.h"

#include <cstdint>
#include <cstdio>

namespace gadr::tool {

namespace {

constexpr uint32_t kDelete = 0x7F;
constexpr uint32_t kLastC1Control = 0x9F;

void appendByteEscape(std::string& out, unsigned char c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", c);
    out += escape;
}

// The code point of a well-formed sequence of the given length at text[i].
uint32_t codePoint(const std::string& text, size_t i, size_t length) {
    // Indexed by length, the masks strip the lead byte's marker bits: for C3 A9, 0xC3 & 0x1F is 3,
    // and 3 << 6 | 0x29 gives 0xE9.
    const unsigned char leadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = static_cast<unsigned char>(text[i]) & leadMasks[length];
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return code;
}

}  // namespace

size_t utf8SequenceLength(const std::string& text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before the loop reads its bytes.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0u) != 0x80u) return 0;
    }
    uint32_t code = codePoint(text, i, length);
    // The lowest code each length may carry: E0 80 80 decodes to 0, below 0x800, and is refused.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string printableText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == kDelete) {
            appendByteEscape(out, c);
        } else if (c >= 0x80) {
            size_t length = utf8SequenceLength(text, i);
            // C2 85 is well formed but decodes to 0x85, so it comes out as \xc2\x85.
            if (length == 0 || codePoint(text, i, length) <= kLastC1Control) {
                // A stray byte, or a C1 control, each byte escaped.
                size_t count = length == 0 ? 1 : length;
                for (size_t k = 0; k < count; ++k) appendByteEscape(out, static_cast<unsigned char>(text[i + k]));
                i += count;
                continue;
            }
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

}  // namespace gadr::tool
