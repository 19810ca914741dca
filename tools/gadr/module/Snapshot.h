// One gatherer's snapshot taken with the host's sequence (GADR_Init,
// GADR_Update, GADR_GetDataBufLen, GADR_FillDataBuf into a buffer of the
// reported size), and its buffer decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gadr/decoders/DataBufDecoders.h"
#include "tools/hostside/ModuleApi.h"

namespace gadr::tool {

// A live snapshot, or a buffer saved from one (dumpPath not empty), which holds
// no gatherer index and no results of calls.
struct Snapshot {
    std::string dumpPath;
    uint32_t index = 0;
    std::string name;
    uint32_t packetId = 0;
    uint32_t initResult = 0;
    uint32_t updateResult = 0;
    uint32_t length = 0;
    uint32_t fillResult = 0;
    bool filled = false;
    std::vector<uint8_t> buffer;
    DecodedBuffer decoded;

    bool sound() const { return decoded.problems.empty(); }
    bool fromDump() const { return !dumpPath.empty(); }
};

Snapshot takeSnapshot(const hostside::ModuleApi& api, uint32_t index);
// A data buffer saved from a snapshot, decoded by the packet identifier its
// header holds; the name is that of the layout chosen.
Snapshot snapshotFromDump(const std::string& path, const std::vector<uint8_t>& bytes);

// A gatherer's name as GADR_Name gives it; empty for a null name.
std::string gathererName(const hostside::ModuleApi& api, uint32_t index);

}  // namespace gadr::tool
