// The module's static objects, all in this one translation unit so that their
// order is fixed: constructed in this order at load, each registering its
// teardown right after its construction, and torn down in the reverse order at
// unload. A gatherer registers itself at the next free index as it is built.
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "platform/HardwareInfoLibrary.h"

namespace gadr {
namespace {

// First, so that it is torn down last: the library outlives every gatherer.
HardwareInfoLibrary hardwareInfoLibrary(platformSystem(), kHardwareInfoLibraryFileName);
Win32Data win32Data(platformSystem());                             // index 0
Win32WindowListInfo win32WindowList(platformSystem());             // index 1
Win32EnvListInfo win32EnvList(platformSystem());                   // index 2
SecurityInfo securityInfo(platformSystem(), hardwareInfoLibrary);  // index 3

}  // namespace
}  // namespace gadr
