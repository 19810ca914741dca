// A snapshot's report for people or as JSON: the gatherer and the results of
// the host's sequence (or the file a buffer was saved in), the decoded fields
// and the problems, and with raw the buffer's bytes in hex.
#pragma once

#include <cstdio>

#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

void printSnapshot(std::FILE* out, const Snapshot& snapshot, bool raw);
void writeSnapshot(JsonWriter& json, const Snapshot& snapshot, bool raw);

}  // namespace gadr::tool
