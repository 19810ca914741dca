// SecurityInfo's DMI groups through GADR_FillDMIInfo as a host calls it, the
// bag file located through the "DMIPATH" setting; with the DARORA32.DLL
// stand-in the security flags come from its settings, without it they are 0.
#include <cstdlib>
#include <map>
#include <string>

#include "common/LittleEndian.h"
#include "tests/host/PublishFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Environment.h"
#include "tests/support/ExclusiveHold.h"
#include "tests/support/SecurityInfoDmiRows.h"

namespace gadr::testing {
namespace {

constexpr uint32_t kSecurityInfo = 3;
constexpr uint32_t kGatedEvent = 20;
constexpr uint32_t kUngatedEvent = 1;
constexpr uint32_t kFlagsOffset = 74;  // in the stand-in's configuration record
// The stand-in's settings that shape a snapshot (defaults: init 1, size 96).
const char* const kSettings[] = {"DARORA32_INIT", "DARORA32_CONFIGURATION", "DARORA32_CONFIGURATION_SIZE"};

std::string hex(const std::string& bytes) {
    return toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A hex text with "#" comments, as bytes.
std::string bytesOfHexText(const std::string& text) {
    std::string hexOnly;
    bool comment = false;
    for (char c : text) {
        if (c == '#') comment = true;
        if (c == '\n') comment = false;
        if (!comment) hexOnly += c;
    }
    Bytes bytes = hexBytes(hexOnly);
    return std::string(bytes.begin(), bytes.end());
}

class PublishSecurityInfoTest : public PublishFixture {
protected:
    void SetUp() override {
        for (const char* name : kSettings) unsetEnv(name);
        PublishFixture::SetUp();
    }

    void TearDown() override {
        PublishFixture::TearDown();
        for (const char* name : kSettings) unsetEnv(name);
    }

    // The snapshot that GADR_Init takes with these flags; without the stand-in
    // there is none, and the flags stay 0.
    void snapshotWithFlags(uint16_t flags) {
        Bytes record(96, 0);
        putU16(&record[kFlagsOffset], flags);
        setEnv("DARORA32_CONFIGURATION", toHex(record));
        EXPECT_EQ(api.Init(kSecurityInfo), 1u);
    }

    static BagRecords expectedRecords(int32_t flagBit) {
        BagRecords expected;
        for (const auto& record : securityInfoDmiRecords(flagBit)) expected[record.first] = record.second;
        return expected;
    }

    // Every record, by key, with its bytes where they differ.
    void expectRecords(const BagRecords& expected, const std::string& label) {
        BagRecords stored = records();
        EXPECT_EQ(stored.size(), expected.size()) << label << ": thirteen rows and four indexes";
        for (const auto& [key, bytes] : expected) {
            EXPECT_EQ(hex(stored[key]), hex(bytes)) << label << ": record " << std::hex << key;
        }
    }
};

TEST_F(PublishSecurityInfoTest, AGatedEventWritesNothingUntilTheRefreshFlag) {
    EXPECT_EQ(api.FillDMIInfo(kSecurityInfo, kGatedEvent, 0, 0), 0u);
    EXPECT_EQ(hex(bag()), hex(buildBagImage({}))) << "only the new, empty file";
    api.FlagDMIRefresh(0);
    EXPECT_EQ(api.FillDMIInfo(kSecurityInfo, kGatedEvent, 0, 0), 1u);
    expectRecords(expectedRecords(0), "after the refresh flag");
    EXPECT_TRUE(canHoldExclusively(bagPath())) << "the file is still held open";
}

TEST_F(PublishSecurityInfoTest, AnUngatedEventWritesTheThirteenRowsAndASecondCallTheSame) {
    snapshotWithFlags(0x0037);
    int32_t flagBit = standinsExpected() ? 1 : 0;
    EXPECT_EQ(api.FillDMIInfo(kSecurityInfo, kUngatedEvent, 0, 0), 1u);
    expectRecords(expectedRecords(flagBit), "first call");
    EXPECT_EQ(api.FillDMIInfo(kSecurityInfo, kUngatedEvent, 0, 0), 1u);
    expectRecords(expectedRecords(flagBit), "second call");
}

// The same inputs leave the same file on both legs: each compares it whole
// with one checked-in image.
TEST_F(PublishSecurityInfoTest, OneCallLeavesTheGoldenBagFile) {
    if (!standinsExpected()) GTEST_SKIP() << "needs the DARORA32.DLL stand-in for its flags";
    std::string golden = bytesOfHexText(readFileBytes(hostside::executableDirectory() + "securityinfo.bag.hex"));
    ASSERT_FALSE(golden.empty()) << "the golden image beside the test program";
    snapshotWithFlags(0x0001);
    EXPECT_EQ(api.FillDMIInfo(kSecurityInfo, kUngatedEvent, 0, 0), 1u);
    EXPECT_EQ(hex(bag()), hex(golden));
}

}  // namespace
}  // namespace gadr::testing
