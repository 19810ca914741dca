// One gatherer's DMI publication with the host's sequence: GADR_FlagDMIInits
// and GADR_DMIInit around one DMI request word, GADR_FlagDMIUpdates and
// GADR_DMIUpdate around another, then GADR_FillDMIInfo, all with one event code.
#pragma once

#include <cstdint>
#include <string>

#include "tools/hostside/ModuleApi.h"

namespace gadr::tool {

// The event code a publication uses unless told otherwise: not refresh-gated.
constexpr uint32_t kDefaultEventCode = 1;

struct Publication {
    uint32_t index = 0;
    std::string name;
    uint32_t flagInitsResult = 0;
    uint32_t initRequest = 0;
    uint32_t dmiInitResult = 0;
    uint32_t flagUpdatesResult = 0;
    uint32_t updateRequest = 0;
    uint32_t dmiUpdateResult = 0;
    uint32_t fillResult = 0;
};

Publication publish(const hostside::ModuleApi& api, uint32_t index, uint32_t eventCode);

}  // namespace gadr::tool
