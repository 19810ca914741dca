// What the tool says of a failure that comes from the system: the system's own
// words for it, and that a path names a directory where a file was wanted,
// which the systems say in words of their own or not at all (Linux opens a
// directory for reading and fails only at the first read; Windows refuses it
// as "access denied").
#pragma once

#include <string>

#include "os/FileSystem.h"

namespace gadr::tool {

// The C library's words for an errno value, for the tool's own file calls (the
// seam's statuses have systemReason, in StoreStatus.h).
std::string errnoText(int error);

// Whether a directory stands at the path (a link to one included).
bool isDirectory(const std::string& path);
// Whether a plain file does (not a directory, a device or a pipe).
bool isRegularFile(const std::string& path);
// Whether anything at all stands at the path: a file, a directory, a pipe, a
// link (not followed: one that leads nowhere stands there too).
bool nameTaken(const std::string& path);

// Why the file at path can't be opened for reading: "PATH is a directory" or
// "cannot open PATH: REASON".
std::string openFailure(const std::string& path, const OsStatus& status);

}  // namespace gadr::tool
