#pragma once

#include <cstdint>

#include "host/Gatherer.h"

namespace gadr {

class SecurityInfo final : public Gatherer {
public:
    static constexpr uint32_t kPacketId = 6;
    SecurityInfo() : Gatherer("SecurityInfo", kPacketId) {}
};

}  // namespace gadr
