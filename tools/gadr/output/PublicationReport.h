// The publications' report for people, a table of the calls' results and
// request words, or as JSON, one object each.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/gadr/module/Publish.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

void printPublications(std::FILE* out, const std::vector<Publication>& publications);
void writePublication(JsonWriter& json, const Publication& publication);

}  // namespace gadr::tool
