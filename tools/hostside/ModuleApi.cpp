/*
 * Fills a table of function pointers from a loaded library, looking each up by its exported name.
 * Lookups go on after one fails, so every slot ends up holding either this module's address or
 * null.
 */
#include "tools/hostside/ModuleApi.h"

namespace gadr::hostside {

namespace {
// F is deduced from the slot, so the address is cast to the very signature the member declares.
template <typename F>
bool bindOne(const LoadedModule& module, const char* name, F& slot, std::string& missing) {
    slot = module.function<F>(name);
    if (slot == nullptr && missing.empty()) missing = name;
    return slot != nullptr;
}
}  // namespace

bool ModuleApi::bind(const LoadedModule& module, std::string& missing) {
    // An empty string is how the return below recognises success, so a name left from an earlier
    // call must go first.
    missing.clear();
    bindOne(module, "GADR_Close", Close, missing);
    bindOne(module, "GADR_DMIInit", DMIInit, missing);
    bindOne(module, "GADR_DMIUpdate", DMIUpdate, missing);
    bindOne(module, "GADR_FillDMIInfo", FillDMIInfo, missing);
    bindOne(module, "GADR_FillDataBuf", FillDataBuf, missing);
    bindOne(module, "GADR_FlagDMIInits", FlagDMIInits, missing);
    bindOne(module, "GADR_FlagDMIRefresh", FlagDMIRefresh, missing);
    bindOne(module, "GADR_FlagDMIUpdates", FlagDMIUpdates, missing);
    bindOne(module, "GADR_GetDataBufLen", GetDataBufLen, missing);
    bindOne(module, "GADR_GetUniquePacketID", GetUniquePacketID, missing);
    bindOne(module, "GADR_Init", Init, missing);
    bindOne(module, "GADR_Name", Name, missing);
    bindOne(module, "GADR_NumGatherers", NumGatherers, missing);
    bindOne(module, "GADR_PRINT", PRINT, missing);
    bindOne(module, "GADR_Update", Update, missing);
    return missing.empty();
}

}  // namespace gadr::hostside
