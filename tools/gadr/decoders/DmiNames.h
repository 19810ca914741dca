// The names of DMI attributes where this system knows them. The operating
// system row that Win32Data publishes in group 3 follows the DMTF Operating
// System group; what the groups that SecurityInfo publishes stand for is the
// host's DMI description, which is not part of this system, so their
// attributes go by id alone.
#pragma once

#include <cstdint>

namespace gadr::tool {

// "boot device index", or null when the attribute has no known name.
const char* dmiAttributeName(uint16_t groupId, uint32_t attributeId);

}  // namespace gadr::tool
