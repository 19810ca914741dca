#pragma once

#include <cstdint>

#include "host/Gatherer.h"

namespace gadr {

class Win32WindowListInfo final : public Gatherer {
public:
    static constexpr uint32_t kPacketId = 0x10203068;
    Win32WindowListInfo() : Gatherer("Win32WindowListInfo", kPacketId) {}
};

}  // namespace gadr
