#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32Data.h"
#include "tests/support/FakeSystemOs.h"

namespace gadr {
namespace {

using namespace win32data;

class Win32DataTest : public ::testing::Test {
protected:
    std::vector<uint8_t> fill(Win32Data& g) {
        std::vector<uint8_t> buffer(g.GetDataBufLen() + 16, 0xEE);
        EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
        return buffer;
    }

    FakeSystemOs fake;
    ScopedOs scoped{fake};
};

TEST_F(Win32DataTest, BeforeAnyUpdateTheBufferIs71Bytes) {
    Win32Data g;
    ASSERT_EQ(g.GetDataBufLen(), 71u);
    std::vector<uint8_t> b = fill(g);
    EXPECT_EQ(getU32(&b[0]), 71u);
    EXPECT_EQ(getU32(&b[4]), kPacketId);
    EXPECT_EQ(getU32(&b[8]), 0u);
    for (uint32_t i = 12; i < kWindowsDirectoryStartOffset; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(getU16(&b[kWindowsDirectoryStartOffset]), 1u);
    EXPECT_EQ(getU16(&b[kServicePackStartOffset]), 2u);
    EXPECT_EQ(b[0x44], 0);
    EXPECT_EQ(b[0x45], 0);
    EXPECT_EQ(b[0x46], 0);
    EXPECT_EQ(b[0x47], 0xEE) << "wrote past its length";
}

TEST_F(Win32DataTest, SnapshotFieldsLandAtTheirOffsets) {
    fake.version.major = 4;
    fake.version.minor = 10;
    fake.version.build = 0x040A0888;
    fake.version.platformId = 1;
    fake.pageFile = {0x11223344, 0x01020304};
    fake.parameters = {{35, 0x00010001}, {25, 1}, {16, 0}, {14, 900}};
    fake.metrics = {{41, 0x20002}, {22, 1}, {42, 3}, {1, 768}, {0, 1024}};
    Win32Data g;
    ASSERT_EQ(g.Update(), 1u);
    std::vector<uint8_t> b = fill(g);
    EXPECT_EQ(getU32(&b[kMajorVersionOffset]), 4u);
    EXPECT_EQ(getU32(&b[kMinorVersionOffset]), 10u);
    EXPECT_EQ(getU32(&b[kBuildNumberOffset]), 0x040A0888u);
    EXPECT_EQ(getU32(&b[kPlatformIdOffset]), 1u);
    EXPECT_EQ(getU32(&b[kTotalPageFileOffset]), 0x11223344u);
    EXPECT_EQ(getU32(&b[kAvailablePageFileOffset]), 0x01020304u);
    EXPECT_EQ(getU32(&b[kScreenHeightOffset]), 768u);
    EXPECT_EQ(getU32(&b[kScreenWidthOffset]), 1024u);
    EXPECT_EQ(getU32(&b[kScreenSaverTimeoutOffset]), 900u);
    EXPECT_EQ(getU16(&b[kScreenSaverActiveOffset]), 0u);
    EXPECT_EQ(getU16(&b[kIconTitleWrapOffset]), 1u);
    EXPECT_EQ(getU16(&b[kDebugSystemOffset]), 1u);
    EXPECT_EQ(getU16(&b[kDbcsEnabledOffset]), 3u);
    EXPECT_EQ(getU16(&b[kPenExtensionsOffset]), 2u) << "low 16 bits of the metric";
    EXPECT_EQ(getU16(&b[kFastTaskSwitchingOffset]), 1u) << "low 16 bits of the parameter";
    EXPECT_EQ(getU16(&b[kPaddingOffset]), 0u);
}

TEST_F(Win32DataTest, AFailedParameterQueryKeepsTheWordOfTheOneBefore) {
    fake.parameters = {{35, 5}, {14, 600}};  // icon title wrap and screen saver active fail
    Win32Data g;
    g.Update();
    std::vector<uint8_t> b = fill(g);
    EXPECT_EQ(getU16(&b[kFastTaskSwitchingOffset]), 5u);
    EXPECT_EQ(getU16(&b[kIconTitleWrapOffset]), 5u);
    EXPECT_EQ(getU16(&b[kScreenSaverActiveOffset]), 5u);
    EXPECT_EQ(getU32(&b[kScreenSaverTimeoutOffset]), 600u);
}

TEST_F(Win32DataTest, TextsFollowTheFixedPartWithTheirOffsets) {
    fake.systemDir = "C:\\WINNT\\SYSTEM32";  // 17 characters
    fake.windowsDir = "C:\\WINDOWS";        // 10 characters
    Win32Data g;
    g.Update();
    ASSERT_EQ(g.GetDataBufLen(), 98u);
    std::vector<uint8_t> b = fill(g);
    EXPECT_EQ(getU32(&b[0]), 98u);
    EXPECT_EQ(getU16(&b[kWindowsDirectoryStartOffset]), 18u);
    EXPECT_EQ(getU16(&b[kServicePackStartOffset]), 29u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x44])), fake.systemDir);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x56])), fake.windowsDir);
    EXPECT_EQ(b[0x61], 0) << "the empty service pack text is a lone NUL";
    EXPECT_EQ(b[98], 0xEE);
}

TEST_F(Win32DataTest, ServicePackTextLengths) {
    struct Case {
        size_t length;
        size_t reported;
    } cases[] = {{0, 0}, {1, 1}, {127, 127}, {128, 128}};
    for (const Case& c : cases) {
        fake.setServicePack(std::string(c.length, 'S'));
        Win32Data g;
        g.Update();
        EXPECT_EQ(g.GetDataBufLen(), 71u + c.reported) << "service pack of " << c.length;
        std::vector<uint8_t> b = fill(g);
        std::string text(reinterpret_cast<const char*>(&b[0x44 + 2]));
        EXPECT_EQ(text, std::string(c.reported, 'S')) << "service pack of " << c.length;
    }
}

// A system that fills the whole directory buffer and leaves no terminator.
class UnterminatedDirectoryOs : public FakeSystemOs {
public:
    uint32_t systemDirectory(char* buf, uint32_t size) override {
        std::memset(buf, 'D', size);
        return size;
    }
};

TEST(Win32DataDirectoryTest, AnUnterminatedDirectoryStaysInsideItsField) {
    UnterminatedDirectoryOs fake;
    ScopedOs scoped(fake);
    Win32Data g;
    g.Update();
    ASSERT_EQ(g.GetDataBufLen(), 71u + kDirectorySize);
    std::vector<uint8_t> b(g.GetDataBufLen());
    g.FillDataBuf(b.data());
    EXPECT_EQ(getU16(&b[kWindowsDirectoryStartOffset]), kDirectorySize + 1);
    EXPECT_EQ(b[0x44 + kDirectorySize], 0);
}

TEST_F(Win32DataTest, DmiUpdateTakesASnapshotOnlyForItsBit) {
    Win32Data g;
    fake.version.major = 5;
    EXPECT_EQ(g.DMIUpdate(kDmiRequestSecurityInfo), 1u);
    EXPECT_EQ(g.majorVersion(), 0u);
    EXPECT_EQ(g.DMIUpdate(kDmiRequestWin32Data), 1u);
    EXPECT_EQ(g.majorVersion(), 5u);
}

TEST_F(Win32DataTest, FlagDmiUpdatesSetsItsBitForUngatedCodesAndKeepsOthers) {
    Win32Data g;
    for (uint32_t code : {1u, 3u, 8u, 26u}) {
        uint32_t word = 0x8001;
        EXPECT_EQ(g.FlagDMIUpdates(code, 0, &word), 1u);
        EXPECT_EQ(word, 0x8001u | kDmiRequestWin32Data) << "event code " << code;
    }
}

}  // namespace
}  // namespace gadr
