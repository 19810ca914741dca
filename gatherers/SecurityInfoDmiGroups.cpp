// SecurityInfo's DMI publication: one row, instance 1, in each of thirteen
// groups, none of which ever expires. Nearly every value is fixed; only the
// flags group carries a bit of the snapshot. What the groups stand for is the
// host's DMI description; here they are ids, types, values and their order.
#include <cstdint>

#include "bagfile/BagFileRef.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "gatherers/SecurityInfo.h"

namespace gadr {

namespace {

constexpr uint16_t kRowInstance = 1;

// Key masks: no key attribute, attribute 1, attributes 1 and 2.
constexpr uint8_t kNoKey = 0;
constexpr uint8_t kKeyAttribute1 = 1;
constexpr uint8_t kKeyAttributes1And2 = 3;

constexpr bool kRegistered = true;
constexpr bool kNotRegistered = false;

// The values an attribute can be given, each with its data type.
enum DmiValue : uint8_t {
    kUnknown,         // integer -1
    kKeyOne,          // integer 1, the key of a group's only row
    kEmptyText,       // display string ""
    kUnknown64,       // 64-bit integer -1
    kZeroCounter,     // counter 0
    kZeroDate,        // date with every component 0
    kProductName,     // display string "Trundlex"
    kSecurityFlagBit  // integer: bit 0 of the security flags, 0 or 1
};

constexpr int32_t kUnknownValue = -1;
constexpr uint64_t kUnknownValue64 = ~uint64_t{0};
constexpr int32_t kKeyOneValue = 1;
constexpr int32_t kZeroCount = 0;
constexpr char kProductNameText[] = "Trundlex";
constexpr uint16_t kPublishedFlagBit = 0x0001;

struct AttributeSetting {
    uint16_t id;  // 0 ends a group's list
    DmiValue value;
};

constexpr uint16_t kEndOfAttributes = 0;
constexpr uint32_t kMostAttributes = 9;

struct GroupSetting {
    uint16_t groupId;
    uint8_t keyMask;
    bool registered;
    AttributeSetting attributes[kMostAttributes];  // in the order of setting
};

// clang-format off
// Created first, kept open while the others are written, and written last. Its
// flag bit is set after attribute 8, so a new row stores 1, 2, 4, 5, 6, 7, 8, 3.
constexpr GroupSetting kFlagsGroup = {
    16, kNoKey, kNotRegistered,
    {{1, kUnknown}, {2, kEmptyText}, {4, kUnknown}, {5, kUnknown}, {6, kUnknown}, {7, kUnknown}, {8, kUnknown},
     {3, kSecurityFlagBit}}};

// Written in this order, each row before the next one is created. Registered
// rows keyed on attributes 1 and 2 (both -1) go under row key 34,888, group 15
// (a 64-bit -1) under 65,534.
constexpr GroupSetting kGroups[] = {
    {5, kKeyAttributes1And2, kRegistered, {{1, kUnknown}, {2, kUnknown}, {3, kUnknown}, {4, kEmptyText}}},
    {14, kKeyAttribute1, kNotRegistered, {{1, kKeyOne}, {2, kUnknown}, {3, kUnknown}, {4, kEmptyText}}},
    {15, kKeyAttribute1, kRegistered, {{1, kUnknown64}, {2, kUnknown64}, {3, kEmptyText}}},
    {17, kKeyAttribute1, kNotRegistered, {{1, kKeyOne}, {2, kUnknown}, {3, kUnknown}}},
    {18, kKeyAttribute1, kNotRegistered, {{1, kKeyOne}, {2, kUnknown}, {3, kUnknown}}},
    {21, kKeyAttribute1, kNotRegistered,
     {{1, kKeyOne}, {2, kEmptyText}, {3, kEmptyText}, {4, kZeroDate}, {5, kUnknown}}},
    {22, kKeyAttributes1And2, kRegistered, {{1, kUnknown}, {2, kUnknown}, {3, kUnknown}, {4, kEmptyText}}},
    {26, kKeyAttribute1, kNotRegistered, {{1, kKeyOne}, {2, kUnknown}, {3, kUnknown}}},
    {31, kKeyAttribute1, kNotRegistered,
     {{1, kKeyOne}, {2, kUnknown}, {3, kUnknown}, {4, kUnknown}, {5, kUnknown}, {6, kUnknown}, {7, kZeroCounter},
      {8, kZeroCounter}, {9, kZeroCounter}}},
    {32, kKeyAttribute1, kNotRegistered, {{1, kKeyOne}, {2, kUnknown}}},
    {33, kKeyAttributes1And2, kRegistered,
     {{1, kUnknown}, {2, kUnknown}, {3, kUnknown}, {4, kUnknown}, {5, kUnknown}, {6, kUnknown}}},
    {34, kNoKey, kNotRegistered, {{1, kProductName}}},
};
// clang-format on

void setValue(DmiGroupRow& row, const AttributeSetting& setting, uint16_t securityFlags) {
    switch (setting.value) {
        case kUnknown:
            row.setInteger(setting.id, kDmiInteger, kUnknownValue);
            return;
        case kKeyOne:
            row.setInteger(setting.id, kDmiInteger, kKeyOneValue);
            return;
        case kEmptyText:
            row.setString(setting.id, kDmiDisplayString, "");
            return;
        case kUnknown64:
            row.setInteger64(setting.id, kDmiInteger64, kUnknownValue64);
            return;
        case kZeroCounter:
            row.setInteger(setting.id, kDmiCounter, kZeroCount);
            return;
        case kZeroDate:
            row.setDate(setting.id, 0, 0, 0, 0, 0, 0, 0, 0);
            return;
        case kProductName:
            row.setString(setting.id, kDmiDisplayString, kProductNameText);
            return;
        case kSecurityFlagBit:
            row.setInteger(setting.id, kDmiInteger, securityFlags & kPublishedFlagBit);
            return;
    }
}

// Sets the group's attributes in order, then registers the row where marked.
// A row that memory could not be had for (after a value it still holds no
// buffer) is skipped whole: it would be written without its key attribute and
// registered under a key that names no row.
void publishRow(DmiGroupRow& row, const GroupSetting& group, uint16_t securityFlags) {
    for (const AttributeSetting& setting : group.attributes) {
        if (setting.id == kEndOfAttributes) break;
        setValue(row, setting, securityFlags);
        if (row.buffer() == nullptr) return;
    }
    if (group.registered) row.registerRow();
}

}  // namespace

uint32_t SecurityInfo::FillDMIInfo(uint32_t eventCode, uint32_t, uint32_t, BagFileRef* bag) {
    if (!dmiEventAllowed(eventCode)) return 0;
    // Without a store there is nothing to publish into; the call still succeeds.
    if (bag == nullptr || bag->file() == nullptr) return 1;
    return publishDmiGroups(*bag->file());
}

uint32_t SecurityInfo::publishDmiGroups(BagFile& bag) {
    DmiGroupRow flagsRow(bag, kFlagsGroup.groupId, kRowInstance, kFlagsGroup.keyMask, kNeverExpires, system_);
    publishRow(flagsRow, kFlagsGroup, securityFlags_);
    for (const GroupSetting& group : kGroups) {
        DmiGroupRow row(bag, group.groupId, kRowInstance, group.keyMask, kNeverExpires, system_);
        publishRow(row, group, securityFlags_);
    }
    return 1;
}

}  // namespace gadr
