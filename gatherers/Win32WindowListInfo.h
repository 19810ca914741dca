// Gatherer 1: the desktop's top-level windows of all processes, each with its
// owning thread and process, its title and five state flags, as a data buffer
// of fixed-size items.
#pragma once

#include <cstdint>

#include "common/Heap.h"
#include "host/Gatherer.h"
#include "os/System.h"

namespace gadr {

namespace windowlist {
constexpr uint32_t kPacketId = 0x10203068;

// The data buffer, offsets from its start: the DataBufHeader, three words
// describing the item array, then the items in enumeration order.
constexpr uint32_t kItemCountOffset = 0x0C;
constexpr uint32_t kFirstItemOffsetOffset = 0x10;
constexpr uint32_t kItemSizeOffset = 0x14;
constexpr uint32_t kItemsOffset = 0x18;

// One window item, copied into the data buffer unchanged.
constexpr uint32_t kItemSize = 324;
constexpr uint32_t kHandleOffset = 0x000;
constexpr uint32_t kThreadIdOffset = 0x004;
constexpr uint32_t kProcessIdOffset = 0x008;
constexpr uint32_t kTitleOffset = 0x00C;
constexpr uint32_t kTitleFieldSize = 302;
// The title is read with this limit, NUL included; the rest of its field stays zero.
constexpr int kTitleLimit = 40;
constexpr uint32_t kVisibleOffset = 0x13A;
constexpr uint32_t kEnabledOffset = 0x13C;
constexpr uint32_t kMaximisedOffset = 0x13E;
constexpr uint32_t kMinimisedOffset = 0x140;
constexpr uint32_t kUnicodeOffset = 0x142;

// The most items whose data buffer length still fits in 32 bits.
constexpr uint32_t kMaxItemCount = (UINT32_MAX - kItemsOffset) / kItemSize;
}  // namespace windowlist

class Win32WindowListInfo final : public Gatherer {
public:
    // Takes its snapshots through `system`.
    explicit Win32WindowListInfo(System& system);

    using Gatherer::FillDataBuf;
    using Gatherer::GetDataBufLen;
    using Gatherer::Update;

    // Takes the snapshot in two passes over the top-level windows: one counts
    // them, one collects their handles; then reads each window's details.
    uint32_t Update() override;
    uint32_t GetDataBufLen() override;
    uint32_t FillDataBuf(uint8_t* buffer) override;

private:
    System& system_;
    // Always the number of items that items_ holds: 0 while there is no array.
    uint32_t itemCount_ = 0;
    ByteBlock items_;
};

}  // namespace gadr
