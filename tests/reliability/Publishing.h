// What the reliability sweeps and the contention run share: the publishing
// calls made as the host makes them (GADR_FillDMIInfo's work, linked from the
// module's core, on gatherers registered as the module registers them, on the
// services a test gives), a stand-in for the "DMIPATH" registry value, an
// existing bag file to publish into, and independent readings of the records
// it holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bagfile/BagFileRef.h"
#include "os/FileSystem.h"
#include "tests/support/Bytes.h"
#include "tests/support/ForwardingSystem.h"

namespace gadr::testing {

// Answers the "DMIPATH" value with a directory of the test's choosing, so that
// no registry (or environment) is touched; forwards everything else.
class DmiDirectorySystem : public testing::ForwardingSystem {
public:
    explicit DmiDirectorySystem(std::string directory, System& target = platformSystem());
    RegistryStatus queryMachineValue(const char* subKey, const char* valueName, char* buf, uint32_t size) override;

private:
    std::string directory_;
};

// Where a publishing call publishes: the system that answers the "DMIPATH"
// value (a DmiDirectorySystem), and the file system the store uses.
struct PublishingSite {
    System& system;
    FileSystem& fileSystem;
};

// One gatherer's publishing call and the bag keys it writes.
struct PublishingCall {
    const char* name;
    // The call itself: GADR_FillDMIInfo's work for the gatherer, with an
    // ungated event.
    uint32_t (*publish)(const PublishingSite& site);
    // The gatherer's part of it alone, into a store the caller holds.
    uint32_t (*publishInto)(BagFileRef& bag);
    std::vector<uint32_t> writtenKeys;
};

// The calls of every publishing gatherer of the module.
const std::vector<PublishingCall>& publishingCalls();

using Records = std::map<uint32_t, Bytes>;

// The records of a bag file image by key (an independent reader), or false with
// the reason when the image is not a sound bag file.
bool recordsOf(const Bytes& image, Records& records, std::string& problem);

// A row record's attribute records by id, or false when the row is not well
// formed (its attribute records do not fill it exactly).
bool attributesOf(const Bytes& row, std::map<uint32_t, Bytes>& attributes);

// A bag file as one that has served a while: two index blocks of records of
// other groups, free extents between them, and the rows and indexes that the
// publishing gatherers write, as another writer left them: with values the
// gatherers do not set and entries for rows they do not publish. Built through
// the store on `fileSystem`, at `path`.
void buildServedBagFile(FileSystem& fileSystem, const char* path);

// The keys of buildServedBagFile's records of other groups.
std::vector<uint32_t> foreignKeys();

}  // namespace gadr::testing
