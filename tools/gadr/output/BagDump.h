// What "gadr bag dump" prints of a bag file read as it stands: the header, the
// index chain entry by entry and the records by key, as text or as one JSON
// document. The command prints to standard output, the fuzzer anywhere.
#pragma once

#include <cstdio>
#include <string>

#include "tools/baginspect/BagInspector.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

// How a walk of the chain ended, as the JSON documents name it: "terminated",
// "loops", "past-end-of-file" or "overlaps".
const char* chainEndName(baginspect::ChainEnd end);

void printBagText(std::FILE* out, const char* path, const baginspect::BagView& view);
void printBagJson(std::FILE* out, const char* path, const baginspect::BagView& view);
void writeBagDump(JsonWriter& json, const char* path, const baginspect::BagView& view);

}  // namespace gadr::tool
