// One record's difference for people, a line naming the record and a line
// per change, or as one JSON object.
#pragma once

#include <cstdio>

#include "tools/gadr/decoders/DmiDiff.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

void printDiff(std::FILE* out, const RecordDiff& diff);
void writeDiff(JsonWriter& json, const RecordDiff& diff);

}  // namespace gadr::tool
