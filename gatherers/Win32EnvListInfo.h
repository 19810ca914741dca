// Gatherer 2: a copy of the host process's environment block, every
// "name=value" string in block order, as a data buffer.
#pragma once

#include <cstdint>

#include "common/Heap.h"
#include "host/Gatherer.h"
#include "os/System.h"

namespace gadr {

namespace envlist {
constexpr uint32_t kPacketId = 0x10203069;

// The data buffer, offsets from its start: the DataBufHeader, three words
// describing the string area, then the strings, each with its NUL, back to
// back, without the empty string that ends the environment block.
constexpr uint32_t kStringCountOffset = 0x0C;
constexpr uint32_t kFirstStringOffsetOffset = 0x10;
constexpr uint32_t kStringAreaSizeOffset = 0x14;
constexpr uint32_t kStringsOffset = 0x18;
}  // namespace envlist

class Win32EnvListInfo final : public Gatherer {
public:
    // Takes its snapshots through `system`.
    explicit Win32EnvListInfo(System& system);

    using Gatherer::FillDataBuf;
    using Gatherer::GetDataBufLen;
    using Gatherer::Update;

    uint32_t Update() override;
    uint32_t GetDataBufLen() override;
    uint32_t FillDataBuf(uint8_t* buffer) override;

private:
    System& system_;
    // Both 0 while there is no copy.
    uint32_t stringCount_ = 0;
    uint32_t totalSize_ = 0;
    ByteBlock copy_;
};

}  // namespace gadr
