// The Windows leg's file system. Functions that not every Windows the module runs on
// has are found at run time, never imported, so that the loader takes the
// module on every version from Windows XP on: SetFileInformationByHandle
// (Vista on), without which a commit writes into the bag file itself. What
// the DLL imports, with the first Windows that has each, is listed in
// tests/dll-imports.txt, and a test holds the import table to it.
#pragma once

#include <memory>

#include "os/FileSystem.h"

namespace gadr {

// Finds a function of a system module by name: its address, or null.
using SystemFunctionLookup = void* (*)(const char* module, const char* function);

// A Windows leg's file system that finds those functions through `lookup`
// (the platform's own finds them with GetProcAddress): a test makes one look
// absent. Null when memory runs out.
std::unique_ptr<FileSystem> makeWin32FileSystem(SystemFunctionLookup lookup);

}  // namespace gadr
