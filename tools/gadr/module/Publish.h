// One gatherer's DMI publication with the host's sequence: GADR_FlagDMIInits
// and GADR_DMIInit around one DMI request word, GADR_FlagDMIUpdates and
// GADR_DMIUpdate around another, then GADR_FillDMIInfo, all with one event
// code; and what the module said became of it.
#pragma once

#include <cstdint>
#include <string>

#include "tools/hostside/ModuleApi.h"
#include "tools/hostside/PublicationChannel.h"

namespace gadr::tool {

// The event code a publication uses unless told otherwise: not refresh-gated.
constexpr uint32_t kDefaultEventCode = 1;

// What the module says of one publication into the bag file: its line on the
// report channel.
struct PublicationOutcome {
    enum class Said { Written, WrittenInPlace, NotWritten };
    Said said = Said::Written;
    // The system's code behind it; 0 where there is none.
    uint32_t systemCode = 0;
    std::string path;
    // The store's words: why it was not written, or why in place.
    std::string why;
};

// One line of the module's report, without its newline; false when it is not
// one.
bool parsePublicationOutcome(const std::string& line, PublicationOutcome& outcome);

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
    // Whether the module said what became of it (the last line it wrote
    // during GADR_FillDMIInfo), and what.
    bool reported = false;
    PublicationOutcome outcome;
};

Publication publish(const hostside::ModuleApi& api, hostside::PublicationChannel& channel, uint32_t index,
                    uint32_t eventCode);

}  // namespace gadr::tool
