// A bag file as it stands, for the commands that only read it: opened for
// reading, shared with other readers only, read without the store and never
// changed.
#pragma once

#include <memory>
#include <string>

#include "common/Heap.h"
#include "tools/baginspect/BagInspector.h"

namespace gadr::tool {

// The store begins at the start of its file.
constexpr uint32_t kStoreBaseOffset = 0;

// Opens the file for reading, shared with other readers only; standard input
// ("-"), a pipe or a device is read whole into memory first. Null, with what
// to report ("PATH is a directory", "cannot open PATH: REASON"), when it can't
// be had; nothingThere then tells whether nothing stands at the path.
std::unique_ptr<File> openStoredBag(const std::string& path, std::string& error, bool* nothingThere = nullptr);

// Why the store would refuse the file that readBag read, beyond what readBag
// refuses: a file longer than its 32-bit offsets reach, or a first index block
// that does not lie whole inside the file (the store reads it as it opens the
// file). Empty when the store opens it; the magic is the caller's to judge.
std::string openRefusal(const baginspect::BagView& view);

// Opens and reads the file. False, with what to report ("cannot open PATH: …",
// "PATH is not a bag file: …"), when it can't be opened or is not a bag file.
bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error);

// The file's bytes, all of them, read at once for a reader that wants them
// whole. False, with what to report ("cannot open PATH: …", "cannot read PATH:
// …", "PATH: not a bag file: longer than 4294967295 bytes"), when it can't be
// opened or read, memory for it can't be had, or it is longer than the
// store's offsets reach.
bool readStoredBytes(const std::string& path, ByteBlock& bytes, uint32_t& size, std::string& error);

}  // namespace gadr::tool
