// What SecurityInfo's DMI publication stores in a bag file that holds none of
// its records yet, encoded by hand: the thirteen rows and the four row indexes,
// in the order in which they are written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gadr::testing {

using StoredRecords = std::vector<std::pair<uint32_t, std::string>>;

// The records of one publishing call; flagBit is what group 16's attribute 3
// carries (bit 0 of the security flags).
StoredRecords securityInfoDmiRecords(int32_t flagBit);

// The row of group 16 alone.
std::string securityInfoFlagsRow(int32_t flagBit);

}  // namespace gadr::testing
