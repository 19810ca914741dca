#include "tools/gadr/module/Snapshot.h"

#include <algorithm>

namespace gadr::tool {

namespace {

// A length beyond this is taken for a fault, not for a snapshot: the largest
// real buffers, the window list and the environment, stay far below it.
constexpr uint32_t kLargestPlausibleLength = 64u << 20;
// Bytes behind the reported length that GADR_FillDataBuf must leave alone.
constexpr size_t kGuardSize = 64;
constexpr uint8_t kGuardByte = 0xA5;

void fill(const hostside::ModuleApi& api, Snapshot& s) {
    if (s.length > kLargestPlausibleLength) {
        s.decoded.problems.push_back("reported length " + std::to_string(s.length) +
                                     " is implausible; the buffer was not filled");
        return;
    }
    // A reported length of 100 gives 164 bytes, the last 64 holding the guard value.
    std::vector<uint8_t> memory(s.length + kGuardSize, kGuardByte);
    s.fillResult = api.FillDataBuf(s.index, memory.data(), 0, 0);
    s.filled = true;
    bool guardIntact = std::all_of(memory.begin() + s.length, memory.end(), [](uint8_t b) { return b == kGuardByte; });
    // The guard is cut off only after it was checked, so the decoder sees just the reported bytes.
    memory.resize(s.length);
    s.buffer = std::move(memory);
    // Decoding replaces s.decoded as a whole, so the guard's problem is added afterwards or it
    // would be lost.
    s.decoded = decodeDataBuffer(s.packetId, s.buffer);
    if (!guardIntact) {
        s.decoded.problems.push_back("GADR_FillDataBuf wrote beyond the " + std::to_string(s.length) +
                                     " bytes that GADR_GetDataBufLen reported");
    }
}

}  // namespace

std::string gathererName(const hostside::ModuleApi& api, uint32_t index) {
    const char* name = api.Name(index);
    return name != nullptr ? name : "";
}

Snapshot takeSnapshot(const hostside::ModuleApi& api, uint32_t index) {
    Snapshot s;
    s.index = index;
    s.name = gathererName(api, index);
    s.packetId = api.GetUniquePacketID(index);
    // The results of Init and Update are recorded but don't stop the sequence.
    s.initResult = api.Init(index);
    s.updateResult = api.Update(index, 0, 0);
    s.length = api.GetDataBufLen(index, 0, 0);
    fill(api, s);
    return s;
}

Snapshot snapshotFromDump(const std::string& path, const std::vector<uint8_t>& bytes) {
    Snapshot s;
    s.dumpPath = path;
    if (!headerPacketId(bytes, s.packetId)) s.packetId = 0;
    s.length = static_cast<uint32_t>(bytes.size());
    s.filled = true;
    s.buffer = bytes;
    s.decoded = decodeDataBuffer(s.packetId, s.buffer, BufferSource::SavedFile);
    s.name = s.decoded.layout;
    return s;
}

}  // namespace gadr::tool
