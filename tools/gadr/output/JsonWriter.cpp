#include "tools/gadr/output/JsonWriter.h"

#include <cstdio>

#include "tools/gadr/output/TextEscape.h"

namespace gadr::tool {

namespace {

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

// A value that follows its key stays on the key's line, because the comma and line break were
// already written for the key. The outermost value gets no separator.
void JsonWriter::beforeValue() {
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

// Needs an open container. The entry is popped before the line break so that the bracket is
// indented at its parent's level; an empty container skips the break and comes out as {} or [].
void JsonWriter::close(char bracket) {
    bool hadElements = nonEmpty_.back();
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

// Without this overload a string literal would go to value(bool), as pointer to bool is a built-in
// conversion and ranks above the one to std::string.
void JsonWriter::value(const char* text) { value(std::string(text)); }

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::textArray(const std::string& name, const std::vector<std::string>& texts) {
    key(name);
    beginArray();
    for (const std::string& text : texts) value(text);
    endArray();
}

void JsonWriter::member(const std::string& name, bool flag) {
    key(name);
    value(flag);
}

void JsonWriter::member(const std::string& name, const std::string& text) {
    key(name);
    value(text);
}

void JsonWriter::member(const std::string& name, const char* text) {
    key(name);
    value(text);
}

void JsonWriter::writeString(const std::string& text) {
    out_ += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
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
