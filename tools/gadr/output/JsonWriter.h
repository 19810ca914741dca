// A small JSON writer for the tool's reports: objects, arrays, numbers, flags
// and strings, indented two spaces a level, one member or element a line, so
// that the output is stable for scripts and readable for people.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace gadr::tool {

class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the current object.
    void key(const std::string& name);

    void value(uint64_t number);
    void value(int64_t number);
    void value(bool flag);
    // Text bytes: a valid UTF-8 sequence stands as it is, any other byte is
    // taken as the Latin-1 character of its value.
    void value(const std::string& text);
    void value(const char* text);
    void null();
    // A member whose value is an array of texts ("problems": [...]).
    void textArray(const std::string& name, const std::vector<std::string>& texts);

    // A member and its value: key(name), then value(...).
    template <typename Number, typename = std::enable_if_t<std::is_unsigned_v<Number> && !std::is_same_v<Number, bool>>>
    void member(const std::string& name, Number number) {
        key(name);
        value(static_cast<uint64_t>(number));
    }
    void member(const std::string& name, bool flag);
    void member(const std::string& name, const std::string& text);
    void member(const std::string& name, const char* text);
    // A member whose value is null where there is none.
    template <typename Value>
    void memberOrNull(const std::string& name, bool present, const Value& value) {
        if (present) {
            member(name, value);
        } else {
            key(name);
            null();
        }
    }

    // The document so far; complete once every object and array is closed.
    const std::string& text() const { return out_; }
    void print(std::FILE* out) const { std::fputs(out_.c_str(), out); }

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void newline();
    void writeString(const std::string& text);

    // One entry per open object or array: whether it holds an element yet.
    std::vector<bool> nonEmpty_;
    bool afterKey_ = false;
    std::string out_;
};

}  // namespace gadr::tool
