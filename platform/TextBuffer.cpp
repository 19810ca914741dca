/*
 * Implements an owning text buffer whose block and capacity change together through adopt().
 * Constructors and concat() size the block exactly, while assign() leaves slack and reuses the
 * block when it fits. A failed allocation shows as a null text with capacity 0, not as an
 * exception.
 */
#include "platform/TextBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/Heap.h"

namespace gadr {

namespace {

// Room for the decimal text of any 32-bit value: "-2147483648" and its NUL.
constexpr uint32_t kNumberTextSize = 13;

uint32_t textLength(const char* text) { return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)); }

std::unique_ptr<char[]> allocateText(uint64_t size) {
    if (size == 0 || size > SIZE_MAX) return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(size)]);
}

}  // namespace

TextBuffer::TextBuffer(const char* text) {
    uint32_t length = textLength(text);
    adopt(duplicateText(text, length), length + 1);
}

TextBuffer::TextBuffer(const TextBuffer& other) {
    if (other.text() == nullptr) return;
    uint32_t length = textLength(other.text());
    adopt(duplicateText(other.text(), length), length + 1);
}

TextBuffer::TextBuffer(TextBuffer&& other) noexcept : capacity_(other.capacity_), text_(std::move(other.text_)) {
    // Without this, assign() on the moved-from object could take the reuse path and write through
    // a null block.
    other.capacity_ = 0;
}

void TextBuffer::adopt(std::unique_ptr<char[]> block, uint32_t capacity) {
    text_ = std::move(block);
    // Capacity 0 always accompanies a null block; assign() relies on it, as at least one byte is
    // needed and so forces an allocation.
    capacity_ = text_ ? capacity : 0;
}

TextBuffer& TextBuffer::assign(const char* text) {
    uint32_t length = textLength(text);
    uint64_t needed = uint64_t(length) + 1;
    // Reallocates when the text doesn't fit or would fill less than half the block. "hello" needs
    // 6 bytes and gets 9; later texts needing 5 to 9 bytes reuse that block, while one needing 4
    // gets a smaller one.
    if (needed > capacity_ || 2 * needed < capacity_) {
        adopt(nullptr, 0);
        uint64_t size = needed * 3 / 2;
        if (size > UINT32_MAX) return *this;
        adopt(allocateText(size), static_cast<uint32_t>(size));
        if (!text_) return *this;
    }
    if (length != 0) std::memcpy(text_.get(), text, length);
    text_[length] = '\0';
    return *this;
}

TextBuffer TextBuffer::concat(const TextBuffer& a, const TextBuffer& b) {
    uint32_t lengthA = textLength(a.text());
    uint32_t lengthB = textLength(b.text());
    TextBuffer result;
    // Summed in 64 bits so that two long texts can't wrap the size before the range check.
    uint64_t size = uint64_t(lengthA) + lengthB + 1;
    if (size > UINT32_MAX) return result;
    std::unique_ptr<char[]> block = allocateText(size);
    if (!block) return result;
    if (lengthA != 0) std::memcpy(block.get(), a.text(), lengthA);
    if (lengthB != 0) std::memcpy(block.get() + lengthA, b.text(), lengthB);
    block[lengthA + lengthB] = '\0';
    result.adopt(std::move(block), static_cast<uint32_t>(size));
    return result;
}

TextBuffer TextBuffer::fromNumber(int32_t value, uint32_t width, char fill) {
    TextBuffer result;
    uint64_t workSize = width >= kNumberTextSize ? uint64_t(width) + 1 : kNumberTextSize;
    std::unique_ptr<char[]> work = allocateText(workSize);
    if (!work) return result;
    int written = std::snprintf(work.get(), kNumberTextSize, "%ld", static_cast<long>(value));
    uint32_t length = written > 0 ? static_cast<uint32_t>(written) : 0;
    // Right-aligns by shifting the digits, NUL excluded, and filling the front: -5 with width 4
    // and fill '0' gives "00-5". A number longer than the width is kept whole.
    if (length < width) {
        std::memmove(work.get() + (width - length), work.get(), length);
        std::memset(work.get(), fill, width - length);
        work[width] = '\0';
    }
    result.assign(work.get());
    return result;
}

}  // namespace gadr
