// A read-only file over an image in memory, for judging images with the
// inspector without writing them anywhere.
#pragma once

#include "tests/support/Bytes.h"
#include "tools/baginspect/BytesFile.h"

namespace gadr::testing {

class ImageFile final : public baginspect::BytesFile {
public:
    explicit ImageFile(const Bytes& image) : BytesFile(image.data(), static_cast<uint32_t>(image.size())) {}
};

}  // namespace gadr::testing
