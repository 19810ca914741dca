/*
 * Looks up the display name of an attribute by group and id in a fixed table.
 */
#include "tools/gadr/decoders/DmiNames.h"

namespace gadr::tool {

namespace {

constexpr uint16_t kOperatingSystemGroup = 3;

// Attribute ids from 1.
const char* const kOperatingSystemAttributes[] = {
    "index",
    "name",
    "version",
    "primary",
    "boot device storage type",
    "boot device index",
    "boot partition index",
    "description",
};

}  // namespace

const char* dmiAttributeName(uint16_t groupId, uint32_t attributeId) {
    constexpr uint32_t count = sizeof kOperatingSystemAttributes / sizeof kOperatingSystemAttributes[0];
    // Id 0 must be refused before the subtraction below, where it would wrap around. Id 6 reads
    // entry 5, "boot device index"; id 9 gives null.
    if (groupId != kOperatingSystemGroup || attributeId == 0 || attributeId > count) return nullptr;
    return kOperatingSystemAttributes[attributeId - 1];
}

}  // namespace gadr::tool
