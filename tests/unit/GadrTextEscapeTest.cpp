/*
 * Runs a table of strings through printableText() and compares the results byte for byte. Control
 * characters come out as short or hex escapes and bytes of invalid UTF-8 as \xNN, while printable
 * UTF-8 stands. Backslashes stay single, so the output is meant for reading and is not a
 * reversible encoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/gadr/output/TextEscape.h"

namespace gadr::tool {
namespace {

TEST(GadrTextEscape, WhatATerminalWouldActOnIsEscaped) {
    const struct {
        const char* what;
        // A std::string keeps the zero byte of the "bell and NUL" row, which a plain C string
        // would lose.
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "PATH=/usr/bin", "PATH=/usr/bin"},
        {"a Windows path keeps its backslashes", "C:\\windows\\system32", "C:\\windows\\system32"},
        {"tab, newline, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"escape sequence", "x\x1b[31my", "x\\x1b[31my"},
        {"bell and NUL", std::string("\a\0", 2), "\\x07\\x00"},
        {"delete", "\x7f", "\\x7f"},
        {"UTF-8 stands", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"C1 control in UTF-8 (CSI)", "\xC2\x9B", "\\xc2\\x9b"},
        {"first C1 control, U+0080", "\xC2\x80", "\\xc2\\x80"},
        {"last C1 control, U+009F", "\xC2\x9F", "\\xc2\\x9f"},
        {"first character past the C1 controls, U+00A0", "\xC2\xA0", "\xC2\xA0"},
        {"Latin-1 byte", "caf\xE9", "caf\\xe9"},
        {"sequence cut at the end", "x\xE2\x82", "x\\xe2\\x82"},
        {"overlong form", "\xC0\xAF", "\\xc0\\xaf"},
    };
    for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace gadr::tool
