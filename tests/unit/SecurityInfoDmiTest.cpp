// SecurityInfo's DMI publication on a real bag file: the thirteen rows and four
// row indexes byte for byte, in the order in which the store receives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/SecurityInfo.h"
#include "host/GathererRegistry.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/DmiBag.h"
#include "tests/support/DmiRecords.h"
#include "tests/support/FakeHardwareInfoSystem.h"
#include "tests/support/SecurityInfoDmiRows.h"

namespace gadr {
namespace {

using namespace securityinfo;
using testing::AllocationFailure;
using testing::DmiBag;
using testing::StoredRecords;

constexpr uint32_t kNever = 0xFFFFFFFF;
constexpr uint32_t kGroup14Row = 0x000E0001;
constexpr uint32_t kGroup16Row = 0x00100001;
constexpr uint32_t kIndexInstance = 0xFFFF;

std::string hex(const std::string& bytes) {
    return testing::toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string recordOf(DmiBag& bag, uint32_t key) {
    testing::Bytes bytes = bag.record(key);
    return std::string(bytes.begin(), bytes.end());
}

std::string keyText(uint32_t key) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", key);
    return text;
}

// The written records against the expected ones: first the keys in order, then
// each record's bytes.
void expectWritten(const std::vector<std::pair<uint32_t, std::string>>& written, const StoredRecords& expected,
                   const std::string& label) {
    std::string writtenKeys, expectedKeys;
    for (const auto& record : written) writtenKeys += keyText(record.first) + " ";
    for (const auto& record : expected) expectedKeys += keyText(record.first) + " ";
    ASSERT_EQ(writtenKeys, expectedKeys) << label << ": the records written, in order";
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(hex(written[i].second), hex(expected[i].second)) << label << ": record " << keyText(written[i].first);
    }
}

class SecurityInfoDmiTest : public ::testing::Test {
protected:
    void setFlags(uint16_t flags) {
        fake.configuration.assign(kConfigRecordSize, 0);
        putU16(&fake.configuration[kConfigSecurityFlagsOffset], flags);
    }

    // What the store holds under each key the publication writes.
    void expectStored(DmiBag& bag, const StoredRecords& expected, const std::string& label) {
        for (const auto& record : expected) {
            EXPECT_EQ(hex(recordOf(bag, record.first)), hex(record.second))
                << label << ": record " << keyText(record.first);
        }
    }

    FakeHardwareInfoSystem fake;
    HardwareInfoLibrary library{fake, kHardwareInfoLibraryFileName};
    SecurityInfo gatherer{fake, library};
    DmiBag store;
};

TEST_F(SecurityInfoDmiTest, OneCallWritesThirteenRowsAndFourIndexesInTheirOrder) {
    setFlags(0x0001);
    gatherer.Init();
    EXPECT_EQ(gatherer.publishDmiGroups(store.bag()), 1u);
    ASSERT_TRUE(store.bag().commit().ok());
    // A new file: each record's bytes went to its end as it was stored.
    expectWritten(store.recordsInFileOrder(), testing::securityInfoDmiRecords(1), "one call");
    expectStored(store, testing::securityInfoDmiRecords(1), "one call");
}

TEST_F(SecurityInfoDmiTest, ASecondCallRewritesTheSameRecordsAndKeepsOneIndexEntryEach) {
    gatherer.publishDmiGroups(store.bag());
    ASSERT_TRUE(store.bag().commit().ok());
    size_t size = store.fileSize();
    EXPECT_EQ(gatherer.publishDmiGroups(store.bag()), 1u);
    ASSERT_TRUE(store.bag().commit().ok());
    // Each record freed and filed again in its own bytes.
    EXPECT_EQ(store.fileSize(), size);
    expectWritten(store.recordsInFileOrder(), testing::securityInfoDmiRecords(0), "second call");
    expectStored(store, testing::securityInfoDmiRecords(0), "second call");
}

TEST_F(SecurityInfoDmiTest, TheFlagsRowCarriesBit0OfTheSecurityFlags) {
    struct Case {
        const char* name;
        bool snapshot;
        uint16_t flags;
        int32_t expected;
    } cases[] = {
        {"before any snapshot", false, 0, 0}, {"flags 0x0001", true, 0x0001, 1}, {"flags 0x0002", true, 0x0002, 0},
        {"flags 0x0037", true, 0x0037, 1},    {"flags 0xFFFE", true, 0xFFFE, 0},
    };
    for (const Case& c : cases) {
        DmiBag bag;
        SecurityInfo g(fake, library);
        setFlags(c.flags);
        if (c.snapshot) g.Init();
        g.publishDmiGroups(bag.bag());
        EXPECT_EQ(hex(recordOf(bag, kGroup16Row)), hex(testing::securityInfoFlagsRow(c.expected))) << c.name;
    }
}

TEST_F(SecurityInfoDmiTest, AnotherWritersAttributeSurvivesWhileTheTableValuesAreReset) {
    using namespace testing;
    std::string stored = rowRecord(kGroup14Row, 0x12345678,
                                   {integerAttribute(1, 5, 7), integerAttribute(2, 5, 3), integerAttribute(3, 5, 4),
                                    stringAttribute(4, 8, "old"), stringAttribute(9, 8, "another writer's")});
    store.store(kGroup14Row, Bytes(stored.begin(), stored.end()));
    gatherer.publishDmiGroups(store.bag());
    // Values of the same size are replaced in place; the shorter text moves last.
    std::string expected = rowRecord(kGroup14Row, kNever,
                                     {integerAttribute(1, 5, 1), integerAttribute(2, 5, -1), integerAttribute(3, 5, -1),
                                      stringAttribute(9, 8, "another writer's"), stringAttribute(4, 8, "")});
    EXPECT_EQ(hex(recordOf(store, kGroup14Row)), hex(expected));
}

TEST_F(SecurityInfoDmiTest, TheRefreshGateAnswersZeroForGatedEvents) {
    ASSERT_FALSE(GathererRegistry::refreshFlag()) << "the unit tests never set the refresh flag";
    for (uint32_t code : {2u, 7u, 19u, 20u, 23u, 24u, 25u, 27u}) {
        EXPECT_EQ(gatherer.FillDMIInfo(code, 0, 0, nullptr), 0u) << "event code " << code;
    }
    // Past the gate a call without a store publishes nothing and succeeds.
    for (uint32_t code : {1u, 8u, 26u}) {
        EXPECT_EQ(gatherer.FillDMIInfo(code, 0, 0, nullptr), 1u) << "event code " << code;
    }
}

// The attribute records of a row image, in order; false when they do not fill
// the record exactly.
bool attributesOf(const std::string& row, std::vector<std::string>& attributes) {
    attributes.clear();
    const uint8_t* image = reinterpret_cast<const uint8_t*>(row.data());
    if (row.size() < 12) return false;
    size_t offset = 12;
    for (uint32_t i = 0; i < getU32(image + 8); ++i) {
        if (row.size() - offset < 10) return false;
        uint32_t size = getU32(image + offset + 4);
        if (size < 10 || size > row.size() - offset) return false;
        attributes.push_back(row.substr(offset, size));
        offset += size;
    }
    return offset == row.size();
}

// Whether `shorter` is `full` with exactly one record left out.
bool lacksOne(const std::vector<std::string>& shorter, const std::vector<std::string>& full) {
    for (size_t left = 0; left < full.size(); ++left) {
        std::vector<std::string> rest = full;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(left));
        if (rest == shorter) return true;
    }
    return false;
}

// Each allocation of a publishing call fails in turn. A group whose row gets
// no memory is skipped whole, row and index; any other failure loses one
// value or one registration; every other group is published as ever.
TEST_F(SecurityInfoDmiTest, EveryFailedAllocationSkipsOneGroupOrLosesOneValue) {
    setFlags(0x0001);
    gatherer.Init();
    std::map<uint32_t, std::string> expected;
    for (const auto& record : testing::securityInfoDmiRecords(1)) expected[record.first] = record.second;
    bool skippedAGroup = false;
    uint32_t k = 1;
    for (;; ++k) {
        DmiBag bag;
        bool fired;
        {
            AllocationFailure failure(k);
            EXPECT_EQ(gatherer.publishDmiGroups(bag.bag()), 1u);
            fired = failure.fired();
        }
        std::string label = "k = " + std::to_string(k);
        int affectedGroups = 0;
        for (const auto& [key, bytes] : expected) {
            if ((key & 0xFFFF) == kIndexInstance) continue;
            std::string row = recordOf(bag, key);
            uint32_t indexKey = (key & 0xFFFF0000) | kIndexInstance;
            bool indexed = expected.count(indexKey) != 0;
            std::string index = recordOf(bag, indexKey);
            if (!index.empty()) {
                EXPECT_EQ(hex(index), hex(indexed ? expected[indexKey] : std::string()))
                    << label << ": the index of " << keyText(key);
            }
            if (row == bytes && (!indexed || !index.empty())) continue;
            ++affectedGroups;
            if (row.empty()) {
                EXPECT_TRUE(index.empty()) << label << ": a skipped row of " << keyText(key) << " was registered";
                skippedAGroup = true;
                continue;
            }
            std::vector<std::string> got, full;
            ASSERT_TRUE(attributesOf(row, got) && !got.empty()) << label << ": row " << keyText(key) << " " << hex(row);
            attributesOf(bytes, full);
            EXPECT_TRUE(row == bytes || lacksOne(got, full)) << label << ": row " << keyText(key) << " " << hex(row);
            EXPECT_EQ(got.front(), full.front()) << label << ": row " << keyText(key) << " lost its first value";
        }
        if (!fired) {
            EXPECT_EQ(affectedGroups, 0) << label;
            break;
        }
        EXPECT_EQ(affectedGroups, 1) << label;
    }
    EXPECT_TRUE(skippedAGroup) << "no failure hit a row's own memory";
    EXPECT_GT(k, 55u) << "each of the 55 values allocates";
}

}  // namespace
}  // namespace gadr
