// Reads a fuzzer's input front to back; past its end every read gives zeros,
// so that any input decodes to some run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gadr::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    uint16_t u16() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }

    uint32_t u32() {
        uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }

    // The next n bytes, fewer at the end of the input.
    std::vector<uint8_t> take(size_t n) {
        size_t left = size_ - at_;
        size_t got = n < left ? n : left;
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + got);
        at_ += got;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace gadr::fuzz
