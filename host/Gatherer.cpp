/*
 * Supplies the defaults a gatherer inherits and the parts that overriding ones share: registration
 * for the object's lifetime, the data buffer header and the refresh test for DMI events.
 */
#include "host/Gatherer.h"

#include <cstring>
#include <new>

#include "common/Heap.h"
#include "common/LittleEndian.h"
#include "host/GathererRegistry.h"

namespace gadr {

Gatherer::Gatherer(const char* name, uint32_t packetId) : packetId_(packetId) {
    registryIndex_ = GathererRegistry::add(this);
    if (name != nullptr) name_ = duplicateText(name);
}

// A gatherer that found the table full holds -1, which remove ignores.
Gatherer::~Gatherer() { GathererRegistry::remove(registryIndex_); }

uint32_t Gatherer::Init() { return 1; }
uint32_t Gatherer::FlagDMIInits(uint32_t, uint32_t, uint32_t*) { return 1; }
uint32_t Gatherer::DMIInit(uint32_t) { return 1; }
void Gatherer::Close() {}
// Virtual dispatch reaches the derived class's plain Update; the extended length and fill forms
// below answer 0 instead of forwarding.
uint32_t Gatherer::Update(uint32_t, uint32_t) { return Update(); }
uint32_t Gatherer::Update() { return 1; }
uint32_t Gatherer::FlagDMIUpdates(uint32_t, uint32_t, uint32_t*) { return 1; }
uint32_t Gatherer::DMIUpdate(uint32_t) { return 1; }
uint32_t Gatherer::GetDataBufLen(uint32_t, uint32_t) { return 0; }
uint32_t Gatherer::GetDataBufLen() { return 0; }
uint32_t Gatherer::GetUniquePacketID() { return packetId_; }
uint32_t Gatherer::FillDataBuf(uint8_t*, uint32_t, uint32_t) { return 0; }
uint32_t Gatherer::FillDataBuf(uint8_t*) { return 0; }
uint32_t Gatherer::FillDMIInfo(uint32_t, uint32_t, uint32_t, BagFileRef*) { return 1; }
void Gatherer::PRINT() {}

// The length comes from the derived class's override, so it must already match what the caller
// goes on to write.
void Gatherer::writeDataBufHeader(uint8_t* buffer) {
    putU32(buffer + kDataBufTotalLengthOffset, GetDataBufLen());
    putU32(buffer + kDataBufPacketIdOffset, GetUniquePacketID());
    putU32(buffer + kDataBufReservedOffset, 0);
}

bool isRefreshGated(uint32_t eventCode) {
    switch (eventCode) {
        case 2:
        case 7:
        case 19:
        case 20:
        case 23:
        case 24:
        case 25:
        case 27:
            return true;
        default:
            return false;
    }
}

// Code 3 passes at once; code 7 passes only after setRefreshFlag, which nothing undoes.
bool dmiEventAllowed(uint32_t eventCode) { return !isRefreshGated(eventCode) || GathererRegistry::refreshFlag(); }

}  // namespace gadr
