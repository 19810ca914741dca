// The publications' report for people, a table of the calls' results and
// request words, or as JSON, one object each.
#pragma once

#include <cstdio>
#include <vector>

#include "os/OsStatus.h"
#include "tools/gadr/module/Publish.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

void printPublications(std::FILE* out, const std::vector<Publication>& publications);
void writePublication(JsonWriter& json, const Publication& publication);

// "systemError": the system's own code and words for why the bag file that
// publishing left can't be had (a file another process holds, a directory
// that can't be written), which the text of the problem may put otherwise;
// null when the system refused nothing.
void writeSystemError(JsonWriter& json, const OsStatus& system);

}  // namespace gadr::tool
