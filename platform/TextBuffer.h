// A small owned text: the display texts of DMI attributes are built in it.
// Memory runs out quietly here as everywhere in the module: a text that cannot
// be allocated leaves the TextBuffer without a text, which reads as empty.
#pragma once

#include <cstdint>
#include <memory>

namespace gadr {

class TextBuffer {
public:
    TextBuffer() = default;
    // A copy of the text; null is taken as the empty text.
    explicit TextBuffer(const char* text);
    // A copy of the other's text sized to fit; no text stays no text.
    TextBuffer(const TextBuffer& other);
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer& operator=(TextBuffer&&) = delete;
    ~TextBuffer() = default;

    // The decimal text of value, right-aligned in width with fill on its left
    // (in front of the sign too); a longer text is kept whole.
    static TextBuffer fromNumber(int32_t value, uint32_t width, char fill);

    // a's text followed by b's.
    static TextBuffer concat(const TextBuffer& a, const TextBuffer& b);

    // Copies the text in (null as empty). The block is kept while the text needs
    // between half of it and all of it, else replaced by one half again as large
    // as the text needs, so that similar lengths do not reallocate.
    TextBuffer& assign(const char* text);

    // The held text, or null.
    const char* text() const { return text_.get(); }
    uint32_t capacity() const { return capacity_; }

protected:
    // Takes over a NUL-terminated block; capacity is what the owner counts.
    void adopt(std::unique_ptr<char[]> block, uint32_t capacity);

private:
    uint32_t capacity_ = 0;
    std::unique_ptr<char[]> text_;
};

}  // namespace gadr
