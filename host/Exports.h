// The module's whole interface to the host: fifteen functions exported under
// their undecorated names, with the Windows API calling convention on the
// Windows leg. Every argument is one 32-bit slot (pointers are the platform's);
// the gatherer index uses only its low 16 bits.
#pragma once

#include <cstdint>

#include "common/Stdcall.h"

#if defined(_WIN32)
#define GADR_EXPORT
#else
#define GADR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
GADR_EXPORT void GADR_STDCALL GADR_Close(uint32_t index);
GADR_EXPORT uint32_t GADR_STDCALL GADR_DMIInit(uint32_t index, uint32_t dmiRequest);
GADR_EXPORT uint32_t GADR_STDCALL GADR_DMIUpdate(uint32_t index, uint32_t dmiRequest);
GADR_EXPORT uint32_t GADR_STDCALL GADR_FillDMIInfo(uint32_t index, uint32_t eventCode, uint32_t value1,
                                                   uint32_t value2);
GADR_EXPORT uint32_t GADR_STDCALL GADR_FillDataBuf(uint32_t index, uint8_t* buffer, uint32_t selector, uint32_t extra);
GADR_EXPORT uint32_t GADR_STDCALL GADR_FlagDMIInits(uint32_t index, uint32_t eventCode, uint32_t value,
                                                    uint32_t* dmiRequest);
GADR_EXPORT void GADR_STDCALL GADR_FlagDMIRefresh(uint32_t ignored);
GADR_EXPORT uint32_t GADR_STDCALL GADR_FlagDMIUpdates(uint32_t index, uint32_t eventCode, uint32_t value,
                                                      uint32_t* dmiRequest);
GADR_EXPORT uint32_t GADR_STDCALL GADR_GetDataBufLen(uint32_t index, uint32_t selector, uint32_t extra);
GADR_EXPORT uint32_t GADR_STDCALL GADR_GetUniquePacketID(uint32_t index);
GADR_EXPORT uint32_t GADR_STDCALL GADR_Init(uint32_t index);
GADR_EXPORT const char* GADR_STDCALL GADR_Name(uint32_t index);
GADR_EXPORT uint16_t GADR_STDCALL GADR_NumGatherers();
GADR_EXPORT void GADR_STDCALL GADR_PRINT(uint32_t index);
GADR_EXPORT uint32_t GADR_STDCALL GADR_Update(uint32_t index, uint32_t selector, uint32_t extra);
}
