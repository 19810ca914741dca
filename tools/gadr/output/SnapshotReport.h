// A snapshot's report for people or as JSON: the gatherer and the results of
// the host's sequence (or the file a buffer was saved in), the decoded fields
// and the problems, and with raw the buffer's bytes in hex.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

// How much of a snapshot the text report shows: with raw the buffer's bytes;
// the environment list's first kShownStrings strings and a count of the rest,
// unless all (which the JSON document always holds).
struct SnapshotText {
    bool raw = false;
    bool all = false;
};
constexpr size_t kShownStrings = 4;

void printSnapshot(std::FILE* out, const Snapshot& snapshot, const SnapshotText& how);
void writeSnapshot(JsonWriter& json, const Snapshot& snapshot, bool raw);

}  // namespace gadr::tool
