// Where the module finds the bag file of a publishing call: the "DMIPATH"
// registry value names its directory, with fallbacks.
#pragma once

#include <cstdint>

#include "bagfile/BagFileRef.h"
#include "os/System.h"
#include "platform/IpcFunction.h"

namespace gadr {

namespace baglocation {
constexpr char kParametersKey[] = "SOFTWARE\\Kelvath\\Ombrisk\\Parameters";
constexpr char kPathValueName[] = "DMIPATH";
// The resolved path with its terminator.
constexpr uint32_t kPathSize = BagFileRef::kPathSize;
constexpr uint32_t kSystemDirectorySize = 64;
}  // namespace baglocation

// Resolves where the store file named fileName lies, into path (kPathSize
// bytes, always terminated), asking `system` for the registry value and the
// system directory. ipcFunction is the host's communication function, asked
// only when the registry key is absent.
void locateBagFile(System& system, const char* fileName, char* path,
                   uint32_t (*ipcFunction)(System&) = callIpcFunction);

}  // namespace gadr
