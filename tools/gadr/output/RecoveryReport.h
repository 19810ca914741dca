// What "gadr bag recover" reports: the new file, how many records it kept and
// each one it dropped with the reason, and how the old file's chain ended, as
// text or as one JSON object.
#pragma once

#include <cstdio>
#include <string>

#include "tools/baginspect/BagRecovery.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

// The files as the user named them; `dmi` whether the records were judged as
// DMI rows and row indexes.
struct RecoveryReport {
    std::string file;
    std::string newFile;
    bool dmi = false;
    baginspect::Recovery recovery;
};

void printRecovery(std::FILE* out, const RecoveryReport& report);
void writeRecovery(JsonWriter& json, const RecoveryReport& report);

}  // namespace gadr::tool
