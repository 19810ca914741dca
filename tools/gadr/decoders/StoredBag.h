// A bag file as it stands, for the commands that only read it: opened for
// reading, shared with other readers only, read without the store and never
// changed.
#pragma once

#include <memory>
#include <string>

#include "tools/baginspect/BagInspector.h"

namespace gadr::tool {

// The store begins at the start of its file.
constexpr uint32_t kStoreBaseOffset = 0;

// Opens the file for reading, shared with other readers only. Null, with what
// to report ("PATH is a directory", "cannot open PATH: REASON"), when it can't
// be had; nothingThere then tells whether nothing stands at the path.
std::unique_ptr<File> openStoredBag(const std::string& path, std::string& error, bool* nothingThere = nullptr);

// Opens and reads the file. False, with what to report ("cannot open PATH: …",
// "PATH: not a bag file: …"), when it can't be opened or is not a bag file.
bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error);

}  // namespace gadr::tool
