// A read-only file over an image in memory, for judging images with the
// inspector without writing them anywhere.
#pragma once

#include <algorithm>
#include <cstring>

#include "os/Os.h"
#include "tests/support/Bytes.h"

namespace gadr::testing {

class ImageFile final : public File {
public:
    explicit ImageFile(const Bytes& image) : image_(image) {}
    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        if (offset >= image_.size()) return 0;
        uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, image_.size() - offset));
        std::memcpy(buf, image_.data() + offset, got);
        return got;
    }
    uint32_t write(uint32_t, const void*, uint32_t) override { return 0; }
    bool setEnd(uint32_t) override { return false; }
    bool size(uint64_t& size) override {
        size = image_.size();
        return true;
    }
    bool flush() override { return false; }

private:
    const Bytes& image_;
};

}  // namespace gadr::testing
