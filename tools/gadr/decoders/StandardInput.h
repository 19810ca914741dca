// Files read whole into memory: standard input (named "-"), and a pipe or
// device named by its path (/dev/stdin, a FIFO), which have no positions to
// read at, as the readers of bag files and saved buffers read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadr::tool {

// The name that stands for standard input.
extern const char kStandardInput[];

// Whether the path names something to be read whole rather than by
// position: "-", a pipe or a character device.
bool readWhole(const std::string& path);

// Reads it all, up to `largest` bytes; false, with what to report ("cannot
// read standard input: REASON", "PATH holds more than N bytes"), when it can't.
bool readAll(const std::string& path, uint64_t largest, std::vector<uint8_t>& bytes, std::string& error);

// "standard input" for "-", else the path.
std::string inputName(const std::string& path);

}  // namespace gadr::tool
