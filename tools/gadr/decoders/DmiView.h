// The DMI view of a bag file: the file read as it stands (opened for reading,
// shared with other readers only, never changed), its records decoded as DMI
// group rows and row indexes: what "gadr bag dmi" shows and what "gadr
// collect" ends with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/FileSystem.h"
#include "tools/gadr/decoders/DmiDecoders.h"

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
    // The records read, by key, as they stand in the file.
    std::vector<DmiRecord> records;

    bool sound() const { return problems.empty() && dmiGroupsSound(groups); }
};

// Reads and decodes the bag file. False, with the reason, when it is missing
// (present stays false), can't be opened or read, is not a bag file, or is the
// bag file of another store than the DMI one.
bool readDmiBag(const std::string& path, DmiBagView& view, std::string& reason);
// The same of a file already open (standard input, read once), named path.
bool readDmiBagFrom(File& file, const std::string& path, DmiBagView& view, std::string& reason);

// Every problem of the groups' records (not the file's as a whole), each begun
// with where it is: "group 3 row 1 attribute 5: closing byte 0x01, not 0".
std::vector<std::string> dmiRecordProblems(const DmiBagView& view);
// The same of one record, as a row or (instance 0xFFFF) a row index: empty
// when it decodes.
std::vector<std::string> dmiRecordProblems(const DmiRecord& record);

// Keeps the groups named (all when none are), for a view of some groups only.
void keepGroups(DmiBagView& view, const std::vector<uint16_t>& groupIds);

}  // namespace gadr::tool
