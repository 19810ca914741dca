/*
 * Builds indented JSON text in out_, one call per token. Keys and values all pass through
 * beforeValue, which places the comma, line break and indentation that nonEmpty_ and afterKey_
 * call for. nonEmpty_ holds one flag per open object or array, so begin and end calls must pair
 * up, and inside an object each value needs a key before it.
 */
#include "tools/gadr/JsonWriter.h"

#include <cstdio>

namespace gadr::tool {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there form none (overlong forms, surrogates and values past U+10FFFF
// included).
size_t utf8SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by length, so the first two entries only pad. E2 82 AC gives 0x20AC, not below
    // 0x800, and passes; E0 80 80 gives 0 and is refused.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void appendEscape(std::string& out, uint32_t code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
    out += escape;
}

}  // namespace

void JsonWriter::newline() {
    out_ += '\n';
    out_.append(2 * nonEmpty_.size(), ' ');
}

void JsonWriter::beforeValue() {
    // key() has already placed the comma and line break, so its value stays on the same line.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (nonEmpty_.empty()) return;
    if (nonEmpty_.back()) out_ += ',';
    nonEmpty_.back() = true;
    newline();
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    nonEmpty_.push_back(false);
}

void JsonWriter::close(char bracket) {
    bool hadElements = nonEmpty_.back();
    // Popped before newline(), so the closing bracket lines up with the line that opened it.
    nonEmpty_.pop_back();
    if (hadElements) newline();
    out_ += bracket;
    if (nonEmpty_.empty()) out_ += '\n';
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(const std::string& name) {
    beforeValue();
    writeString(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::value(uint64_t number) {
    beforeValue();
    out_ += std::to_string(number);
}

void JsonWriter::value(int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}

void JsonWriter::value(const std::string& text) {
    beforeValue();
    writeString(text);
}

// Without this overload a string literal would pick value(bool), a standard conversion that beats
// the one to std::string.
void JsonWriter::value(const char* text) { value(std::string(text)); }

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::writeString(const std::string& text) {
    out_ += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    appendEscape(out_, c);
                } else if (c >= 0x80) {
                    size_t length = utf8SequenceLength(text, i);
                    if (length == 0) {
                        appendEscape(out_, c);
                    } else {
                        out_.append(text, i, length);
                        i += length;
                        // Skips the ++i below, as i already stands behind the sequence.
                        continue;
                    }
                } else {
                    out_ += static_cast<char>(c);
                }
        }
        ++i;
    }
    out_ += '"';
}

}  // namespace gadr::tool
