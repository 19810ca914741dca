// The DMI view of a bag file: the file read as it stands (opened for reading,
// shared with other readers only, never changed), its records decoded as DMI
// group rows and row indexes, and the report for people or as JSON. What
// "gadr bag dmi" shows and what "gadr collect" ends with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/DmiDecoders.h"
#include "tools/gadr/JsonWriter.h"

namespace gadr::tool {

struct DmiBagView {
    std::string path;
    bool present = false;
    // Whether the file was opened and its size read.
    bool sized = false;
    uint64_t size = 0;
    // The file as a whole: why it can't be read, a damaged index chain, records
    // that run past the end of the file.
    std::vector<std::string> problems;
    std::vector<DmiGroupView> groups;

    bool sound() const { return problems.empty() && dmiGroupsSound(groups); }
};

// Reads and decodes the bag file. False, with the reason, when it is missing
// (present stays false), can't be opened or read, is not a bag file, or is the
// bag file of another store than the DMI one.
bool readDmiBag(const std::string& path, DmiBagView& view, std::string& reason);

void printDmiBag(std::FILE* out, const DmiBagView& view);
void writeDmiBag(JsonWriter& json, const DmiBagView& view);

}  // namespace gadr::tool
