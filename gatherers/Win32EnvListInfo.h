#pragma once

#include <cstdint>

#include "host/Gatherer.h"

namespace gadr {

class Win32EnvListInfo final : public Gatherer {
public:
    static constexpr uint32_t kPacketId = 0x10203069;
    Win32EnvListInfo() : Gatherer("Win32EnvListInfo", kPacketId) {}
};

}  // namespace gadr
