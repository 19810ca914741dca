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
    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        got = offset >= image_.size() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(n, image_.size() - offset));
        if (got > 0) std::memcpy(buf, image_.data() + offset, got);
        return OsStatus();
    }
    OsStatus write(uint32_t, const void*, uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus setEnd(uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus size(uint64_t& size) override {
        size = image_.size();
        return OsStatus();
    }
    OsStatus flush() override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus links(uint32_t& count) override {
        count = 1;
        return OsStatus();
    }

private:
    const Bytes& image_;
};

}  // namespace gadr::testing
