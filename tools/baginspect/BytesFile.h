// A read-only file over bytes in memory: a bag file read whole (from standard
// input, or to be judged), read through the same interface as one on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "os/FileSystem.h"

namespace gadr::baginspect {

class BytesFile : public File {
public:
    // The bytes stay the caller's, and must outlive the file.
    BytesFile(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
    // The file's own bytes, at most 4 GiB of them.
    explicit BytesFile(std::vector<uint8_t> owned)
        : owned_(std::move(owned)), bytes_(owned_.data()), size_(static_cast<uint32_t>(owned_.size())) {}
    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        got = offset >= size_ ? 0 : std::min(n, size_ - offset);
        if (got > 0) std::memcpy(buf, bytes_ + offset, got);
        return OsStatus();
    }
    OsStatus write(uint32_t, const void*, uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus setEnd(uint32_t) override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus size(uint64_t& size) override {
        size = size_;
        return OsStatus();
    }
    OsStatus flush() override { return osStatusOf(OsCondition::AccessDenied); }
    OsStatus links(uint32_t& count) override {
        count = 1;
        return OsStatus();
    }

private:
    std::vector<uint8_t> owned_;
    const uint8_t* bytes_;
    uint32_t size_;
};

}  // namespace gadr::baginspect
