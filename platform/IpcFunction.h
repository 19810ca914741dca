// The host's communication library, VIREVI32.dll. The module needs one function
// of it, the one at ordinal 38: no arguments, a 32-bit result whose meaning is
// the host's. It is bound at run time by ordinal, so a missing library or entry
// point shows only as a result of 0, never as a failure to load the module.
#pragma once

#include <cstdint>

#include "os/System.h"

namespace gadr {

// Calls the function at ordinal 38, loading the library through `system` on
// first use (it stays loaded until the module's exit); 0 when the library or
// the entry point is missing.
uint32_t callIpcFunction(System& system);

}  // namespace gadr
