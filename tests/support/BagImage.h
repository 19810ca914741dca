// An independent reading of bag file images for tests that look at a file from
// the outside, as the host's DMI service provider does: the records by key.
// Also builds small images, to start a test from a file another writer made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gadr::testing {

using BagRecords = std::map<uint32_t, std::string>;

// The records of a bag file image, or false with a reason when the image is not
// a sound DMI bag file (bad header, chain outside the file or looping, record
// outside the file, a key twice).
bool readBagRecords(const std::string& image, BagRecords& records, std::string& problem);

// A DMI bag file with 20 entries per block holding these records in this order
// (at most 20), their data after the first index block.
std::string buildBagImage(const std::vector<std::pair<uint32_t, std::string>>& records);

}  // namespace gadr::testing
