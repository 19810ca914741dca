#include "tests/reliability/Publishing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bagfile/BagFile.h"
#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "host/Publication.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/BagImage.h"
#include "tests/support/DmiRecords.h"

namespace gadr::testing {

namespace {

using namespace dmiformat;

// An event that no gatherer defers until the host's refresh.
constexpr uint32_t kUngatedEvent = 1;

// The high 16 bits are the group and the low 16 the instance, so this is group 3, instance 1;
// 0xFFFF in the low half marks the group's index record.
constexpr uint32_t kWin32DataRow = 0x00030001;
constexpr uint32_t kWin32DataIndex = 0x0003FFFF;

// The rows SecurityInfo writes, instance 1 of each group, and the groups whose
// rows it registers.
constexpr uint16_t kSecurityGroups[] = {16, 5, 14, 15, 17, 18, 21, 22, 26, 31, 32, 33, 34};
constexpr uint16_t kSecurityIndexedGroups[] = {5, 15, 22, 33};
constexpr uint32_t kSecurityRow14 = 0x000E0001;
constexpr uint32_t kSecurityIndex22 = 0x0016FFFF;

// Constructed and registered as the module registers them, at the next free
// index each; no hardware-information library is found, so SecurityInfo
// publishes its flags as 0.
HardwareInfoLibrary hardwareInfoLibrary(platformSystem(), kHardwareInfoLibraryFileName);
Win32Data win32Data(platformSystem());
SecurityInfo securityInfo(platformSystem(), hardwareInfoLibrary);

uint32_t publish(const PublishingSite& site, Gatherer& gatherer) {
    PublicationReporter reporter(site.system);
    return fillDmiInfo(site.system, site.fileSystem, reporter, &gatherer, kUngatedEvent, 0, 0);
}

uint32_t publishWin32Data(const PublishingSite& site) { return publish(site, win32Data); }

// Skips the registry index and the exported entry point, so the rows go to the bag the caller
// passes.
uint32_t publishWin32DataInto(BagFileRef& bag) { return win32Data.FillDMIInfo(kUngatedEvent, 0, 0, &bag); }

uint32_t publishSecurityInfo(const PublishingSite& site) { return publish(site, securityInfo); }

uint32_t publishSecurityInfoInto(BagFileRef& bag) { return securityInfo.FillDMIInfo(kUngatedEvent, 0, 0, &bag); }

// Thirteen row keys, then four index keys. The fault sweep expects every record not listed here to
// stay byte for byte the same, so a group the gatherer starts writing must be added.
std::vector<uint32_t> securityInfoKeys() {
    std::vector<uint32_t> keys;
    for (uint16_t group : kSecurityGroups) keys.push_back(rowBagKey(group, 1));
    for (uint16_t group : kSecurityIndexedGroups) keys.push_back(indexBagKey(group));
    return keys;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A failed write is recorded as a test failure, but the build carries on with the next record.
void store(BagFile& bag, uint32_t key, const Bytes& bytes) {
    if (!bag.write(key, bytes.data(), static_cast<uint32_t>(bytes.size())).ok()) ADD_FAILURE() << "storing " << key;
}

// Lengths run from 5 to 60 bytes and depend only on n, as the fill does: record 3 has 5 + 69 % 56
// = 18 bytes, counting up from 93.
Bytes foreignRecord(uint32_t n) {
    Bytes bytes(5 + (n * 23) % 56);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(n * 31 + i);
    return bytes;
}

// Groups 100 to 124, clear of the gatherers' own groups, which end at 34.
constexpr uint32_t kForeignCount = 25;
constexpr uint32_t kForeignGroupBase = 100;
// Removed again, leaving free extents between the records.
constexpr uint32_t kRemovedForeign[] = {3, 7, 8, 15};
// Rewritten longer, so that it moves to the end of the file.
constexpr uint32_t kGrownForeign = 11;

uint32_t foreignKey(uint32_t n) { return (kForeignGroupBase + n) << 16 | 1; }

bool removed(uint32_t n) {
    for (uint32_t r : kRemovedForeign) {
        if (r == n) return true;
    }
    return false;
}

}  // namespace

DmiDirectorySystem::DmiDirectorySystem(std::string directory, System& target)
    : testing::ForwardingSystem(target), directory_(std::move(directory)) {}

RegistryStatus DmiDirectorySystem::queryMachineValue(const char*, const char* valueName, char* buf, uint32_t size) {
    if (std::strcmp(valueName, "DMIPATH") != 0) return RegistryStatus::ValueMissing;
    if (directory_.size() + 1 > size) return RegistryStatus::ValueMissing;
    std::memcpy(buf, directory_.c_str(), directory_.size() + 1);
    return RegistryStatus::Ok;
}

const std::vector<PublishingCall>& publishingCalls() {
    static const std::vector<PublishingCall> calls = {
        {"Win32Data", publishWin32Data, publishWin32DataInto, {kWin32DataRow, kWin32DataIndex}},
        {"SecurityInfo", publishSecurityInfo, publishSecurityInfoInto, securityInfoKeys()},
    };
    return calls;
}

// The records are cleared first, so a failed read leaves none from an earlier image.
bool recordsOf(const Bytes& image, Records& records, std::string& problem) {
    BagRecords found;
    records.clear();
    if (!readBagRecords(std::string(image.begin(), image.end()), found, problem)) return false;
    for (const auto& [key, bytes] : found) records[key] = bytesOf(bytes);
    return true;
}

// An attribute is kept with its head, and a repeated id keeps the last one. On false, the map may
// hold the attributes read so far.
bool attributesOf(const Bytes& row, std::map<uint32_t, Bytes>& attributes) {
    attributes.clear();
    if (row.size() < kRowHeadSize) return false;
    // 64 bits wide, so that adding a damaged 32-bit size cannot wrap past the bounds checks.
    uint64_t offset = kRowHeadSize;
    uint32_t count = getU32(&row[kRowAttributeCountOffset]);
    for (uint32_t i = 0; i < count; ++i) {
        if (offset + kAttributeHeadSize > row.size()) return false;
        uint32_t size = getU32(&row[offset + kAttributeSizeOffset]);
        // The size counts the head, so a smaller one, such as 0, would leave the walk standing
        // still or inside the head.
        if (size < kAttributeHeadSize || offset + size > row.size()) return false;
        attributes[getU32(&row[offset + kAttributeIdOffset])] =
            Bytes(row.begin() + offset, row.begin() + offset + size);
        offset += size;
    }
    // Bytes left over after the last counted attribute also make the row malformed.
    return offset == row.size();
}

std::vector<uint32_t> foreignKeys() {
    std::vector<uint32_t> keys;
    for (uint32_t n = 0; n < kForeignCount; ++n) {
        if (!removed(n)) keys.push_back(foreignKey(n));
    }
    return keys;
}

void buildServedBagFile(FileSystem& fileSystem, const char* path) {
    BagFileOptions options;
    options.fileSystem = &fileSystem;
    BagFile bag(path, options);
    for (uint32_t n = 0; n < kForeignCount; ++n) store(bag, foreignKey(n), foreignRecord(n));
    // The operating-system row as the provider left it: the boot device (5 to
    // 7) and attribute 9 are its own, the rest the gatherer overwrites.
    store(bag, kWin32DataRow,
          bytesOf(rowRecord(
              kWin32DataRow, 0x12345678,
              {integerAttribute(1, kDmiInteger, 1), stringAttribute(2, kDmiDisplayString, "Earlier name"),
               stringAttribute(3, kDmiDisplayString, "3.51"), integerAttribute(4, kDmiInteger, 1),
               integerAttribute(5, kDmiInteger, 2), integerAttribute(6, kDmiInteger, 0),
               integerAttribute(7, kDmiInteger, 1), stringAttribute(8, kDmiDisplayString, "described by the provider"),
               integerAttribute(9, kDmiInteger, 99)})));
    // Group 3's index lists another row, instance 2 under row key 2.
    store(bag, kWin32DataIndex, bytesOf(indexRecord(2, 2, {{2, 2, 0xFFFF, 0xFFFF}})));
    // SecurityInfo's group 14 row with an attribute 9 another writer added, and
    // group 22's index listing another row.
    store(bag, kSecurityRow14,
          bytesOf(rowRecord(kSecurityRow14, 0xFFFFFFFF,
                            {integerAttribute(1, kDmiInteger, 1), integerAttribute(2, kDmiInteger, 7),
                             integerAttribute(3, kDmiInteger, -1), stringAttribute(4, kDmiDisplayString, "kept?"),
                             integerAttribute(9, kDmiInteger, 42)})));
    store(bag, kSecurityIndex22, bytesOf(indexRecord(77, 77, {{77, 2, 0xFFFF, 0xFFFF}})));
    for (uint32_t n : kRemovedForeign) EXPECT_TRUE(bag.remove(foreignKey(n)).ok()) << n;
    Bytes grown = foreignRecord(kGrownForeign);
    grown.resize(grown.size() + 40, 0x5A);
    store(bag, foreignKey(kGrownForeign), grown);
}

}  // namespace gadr::testing
