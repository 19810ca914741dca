// The exports hold no logic of their own: each finds the gatherer by the low 16
// bits of its index and forwards the call; with no gatherer a function that has
// a result answers 0. GADR_FillDMIInfo alone does work of its own around its
// call: the publishing call of host/Publication.h.
#include "host/Exports.h"

#include "host/Gatherer.h"
#include "host/GathererRegistry.h"
#include "host/Publication.h"

namespace {

gadr::Gatherer* find(uint32_t index) { return gadr::GathererRegistry::lookup(index & 0xFFFFu); }

}  // namespace

extern "C" {

uint32_t GADR_STDCALL GADR_Init(uint32_t index) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->Init() : 0;
}

void GADR_STDCALL GADR_Close(uint32_t index) {
    if (gadr::Gatherer* g = find(index)) g->Close();
}

uint32_t GADR_STDCALL GADR_Update(uint32_t index, uint32_t selector, uint32_t extra) {
    gadr::Gatherer* g = find(index);
    if (g == nullptr) return 0;
    return selector != 0 ? g->Update(selector, extra) : g->Update();
}

uint32_t GADR_STDCALL GADR_GetDataBufLen(uint32_t index, uint32_t selector, uint32_t extra) {
    gadr::Gatherer* g = find(index);
    if (g == nullptr) return 0;
    return selector != 0 ? g->GetDataBufLen(selector, extra) : g->GetDataBufLen();
}

uint32_t GADR_STDCALL GADR_FillDataBuf(uint32_t index, uint8_t* buffer, uint32_t selector, uint32_t extra) {
    gadr::Gatherer* g = find(index);
    if (g == nullptr) return 0;
    return selector != 0 ? g->FillDataBuf(buffer, selector, extra) : g->FillDataBuf(buffer);
}

uint32_t GADR_STDCALL GADR_GetUniquePacketID(uint32_t index) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->GetUniquePacketID() : 0;
}

uint32_t GADR_STDCALL GADR_FlagDMIInits(uint32_t index, uint32_t eventCode, uint32_t value, uint32_t* dmiRequest) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->FlagDMIInits(eventCode, value, dmiRequest) : 0;
}

uint32_t GADR_STDCALL GADR_DMIInit(uint32_t index, uint32_t dmiRequest) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->DMIInit(dmiRequest) : 0;
}

uint32_t GADR_STDCALL GADR_FlagDMIUpdates(uint32_t index, uint32_t eventCode, uint32_t value, uint32_t* dmiRequest) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->FlagDMIUpdates(eventCode, value, dmiRequest) : 0;
}

uint32_t GADR_STDCALL GADR_DMIUpdate(uint32_t index, uint32_t dmiRequest) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->DMIUpdate(dmiRequest) : 0;
}

// The call's work is fillDmiInfo's (host/Publication.h), on the platform's
// services; what the module tells of its publications is remembered for the
// module's life.
uint32_t GADR_STDCALL GADR_FillDMIInfo(uint32_t index, uint32_t eventCode, uint32_t value1, uint32_t value2) {
    static gadr::PublicationReporter reporter(gadr::platformSystem());
    return gadr::fillDmiInfo(gadr::platformSystem(), gadr::platformFileSystem(), reporter, find(index), eventCode,
                             value1, value2);
}

void GADR_STDCALL GADR_PRINT(uint32_t index) {
    if (gadr::Gatherer* g = find(index)) g->PRINT();
}

const char* GADR_STDCALL GADR_Name(uint32_t index) {
    gadr::Gatherer* g = find(index);
    return g != nullptr ? g->name() : nullptr;
}

uint16_t GADR_STDCALL GADR_NumGatherers() { return static_cast<uint16_t>(gadr::GathererRegistry::count()); }

void GADR_STDCALL GADR_FlagDMIRefresh(uint32_t) { gadr::GathererRegistry::setRefreshFlag(); }

}  // extern "C"
