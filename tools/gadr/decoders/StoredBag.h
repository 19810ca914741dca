// A bag file as it stands, for the commands that only read it: opened for
// reading, shared with other readers only, read without the store and never
// changed; and the journal that a half-written transaction may have left
// beside it.
#pragma once

#include <string>

#include "tools/baginspect/BagInspector.h"

namespace gadr::tool {

// The store begins at the start of its file.
constexpr uint32_t kStoreBaseOffset = 0;

// Opens and reads the file. False, with what to report ("cannot open PATH: …",
// "PATH: not a bag file: …"), when it can't be opened or is not a bag file.
bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error);

// What a journal beside the bag file means, for the reading commands to
// report; empty when there is none.
std::string journalFinding(const char* path);

}  // namespace gadr::tool
