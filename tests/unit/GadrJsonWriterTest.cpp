#include <gtest/gtest.h>

#include <string>

#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {
namespace {

std::string encoded(const std::string& text) {
    JsonWriter json;
    json.beginArray();
    json.value(text);
    // Four characters precede the token and three follow it, seven in all: a five-character token
    // makes a text of twelve, and 12 - 7 gives the five back.
    json.endArray();
    // "[\n  <string>\n]\n"
    return json.text().substr(4, json.text().size() - 7);
}

TEST(GadrJsonWriterTest, StringsAreEscapedAndStayValidUtf8) {
    struct Case {
        const char* what;
        // A std::string, because the row with the embedded NUL needs an explicit length to get
        // past the zero byte.
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "C:\\windows", "\"C:\\\\windows\""},
        {"quote", "a\"b", "\"a\\\"b\""},
        {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other controls", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"embedded NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"two-byte UTF-8", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"Latin-1 byte", "caf\xE9", "\"caf\\u00e9\""},
        {"sequence cut at the end", "x\xC3", "\"x\\u00c3\""},
        {"overlong form", "\xC0\xAF", "\"\\u00c0\\u00af\""},
        {"surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"lead byte before ASCII", "\xE2z", "\"\\u00e2z\""},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.text), c.json) << c.what;
}

TEST(GadrJsonWriterTest, MembersAndElementsAreSeparatedAndIndented) {
    JsonWriter json;
    json.beginObject();
    json.key("n");
    // The largest 32-bit unsigned value has to come out as it is and not as -1.
    json.value(static_cast<uint64_t>(4294967295u));
    json.key("list");
    json.beginArray();
    json.value(static_cast<int64_t>(-1));
    json.value(true);
    json.null();
    json.endArray();
    // Empty containers stay on one line, as [] and {}.
    json.key("empty");
    json.beginArray();
    json.endArray();
    json.key("nested");
    json.beginObject();
    json.endObject();
    json.endObject();
    EXPECT_EQ(json.text(),
              "{\n"
              "  \"n\": 4294967295,\n"
              "  \"list\": [\n"
              "    -1,\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"nested\": {}\n"
              "}\n");
}

}  // namespace
}  // namespace gadr::tool
