// The module's fifteen exports as a host binds them: by name, through function
// pointers with the Windows API calling convention.
#pragma once

#include <cstdint>
#include <string>

#include "common/Stdcall.h"
#include "tools/hostside/ModuleLoader.h"

namespace gadr::hostside {

struct ModuleApi {
    void(GADR_STDCALL* Close)(uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* DMIInit)(uint32_t, uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* DMIUpdate)(uint32_t, uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* FillDMIInfo)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* FillDataBuf)(uint32_t, uint8_t*, uint32_t, uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* FlagDMIInits)(uint32_t, uint32_t, uint32_t, uint32_t*) = nullptr;
    void(GADR_STDCALL* FlagDMIRefresh)(uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* FlagDMIUpdates)(uint32_t, uint32_t, uint32_t, uint32_t*) = nullptr;
    uint32_t(GADR_STDCALL* GetDataBufLen)(uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* GetUniquePacketID)(uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* Init)(uint32_t) = nullptr;
    const char*(GADR_STDCALL* Name)(uint32_t) = nullptr;
    uint16_t(GADR_STDCALL* NumGatherers)() = nullptr;
    void(GADR_STDCALL* PRINT)(uint32_t) = nullptr;
    uint32_t(GADR_STDCALL* Update)(uint32_t, uint32_t, uint32_t) = nullptr;

    // Binds all fifteen by name; on failure names the first missing export.
    bool bind(const LoadedModule& module, std::string& missing);
};

}  // namespace gadr::hostside
