#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32Data.h"
#include "tests/support/Bytes.h"
#include "tests/support/FakeSystem.h"

namespace gadr {
namespace {

using namespace win32data;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

class Win32DataTest : public ::testing::Test {
protected:
    std::vector<uint8_t> fill(Win32Data& g) {
        // The 16 extra bytes stay in the result, so tests can look for writes past the end; a
        // comparison of the whole packet has to cut them off first.
        std::vector<uint8_t> buffer(g.GetDataBufLen() + 16, 0xEE);
        EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
        return buffer;
    }

    FakeSystem fake;
};

TEST_F(Win32DataTest, BeforeAnyUpdateTheBufferIs71Bytes) {
    Win32Data g{fake};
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
    Win32Data g{fake};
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

// Every field a value of its own, so that two fields that trade places, or a
// field written in the wrong byte order or width, show in the bytes.
TEST_F(Win32DataTest, TheWholeBufferByteForByte) {
    fake.version.major = 0x0A000005;
    fake.version.minor = 0x0B000001;
    fake.version.build = 0x0C000A28;
    fake.version.platformId = 0x0D000002;
    fake.setServicePack("SP6");
    fake.pageFile = {0x11223344, 0x01020304};
    fake.parameters = {{16, 0x2101}, {25, 0x2202}, {35, 0x2606}, {14, 0x10000384}};
    fake.metrics = {{22, 0x2303}, {42, 0x2404}, {41, 0x2505}, {1, 0x0E000300}, {0, 0x0F000400}};
    fake.systemDir = "C:\\S";
    fake.windowsDir = "C:\\W";
    Win32Data g{fake};
    g.Update();
    ASSERT_EQ(g.GetDataBufLen(), 0x52u);
    Bytes b = fill(g);
    b.resize(0x52);
    // The host library code comes from this process's VIREVI32.dll, if it
    // finds one; the host tests pin it with the stand-in.
    Bytes hostCode(b.begin() + 0x3C, b.begin() + 0x3E);
    Bytes expected = hexBytes(
        "52 00 00 00  67 30 20 10  00 00 00 00"               // length, packet id, 0
        "05 00 00 0A  01 00 00 0B  28 0A 00 0C  02 00 00 0D"  // major, minor, build, platform
        "44 33 22 11  04 03 02 01"                            // total and available page file
        "00 03 00 0E  00 04 00 0F  84 03 00 10"               // screen height, width, saver timeout
        "01 21  02 22  03 23  04 24  05 25  06 26");          // saver active, icon title wrap, debug,
                                                              // DBCS, pen, fast task switching
    expected.insert(expected.end(), hostCode.begin(), hostCode.end());
    Bytes tail = hexBytes(
        "00 00  05 00  0A 00"                            // 0, Windows directory and service pack starts
        "43 3A 5C 53 00  43 3A 5C 57 00  53 50 36 00");  // "C:\S", "C:\W", "SP6"
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(toHex(b), toHex(expected));
}

TEST_F(Win32DataTest, AFailedParameterQueryKeepsTheWordOfTheOneBefore) {
    fake.parameters = {{35, 5}, {14, 600}};  // icon title wrap and screen saver active fail
    Win32Data g{fake};
    g.Update();
    std::vector<uint8_t> b = fill(g);
    EXPECT_EQ(getU16(&b[kFastTaskSwitchingOffset]), 5u);
    EXPECT_EQ(getU16(&b[kIconTitleWrapOffset]), 5u);
    EXPECT_EQ(getU16(&b[kScreenSaverActiveOffset]), 5u);
    EXPECT_EQ(getU32(&b[kScreenSaverTimeoutOffset]), 600u);
}

TEST_F(Win32DataTest, TextsFollowTheFixedPartWithTheirOffsets) {
    fake.systemDir = "C:\\WINNT\\SYSTEM32";  // 17 characters
    fake.windowsDir = "C:\\WINDOWS";         // 10 characters
    Win32Data g{fake};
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
        Win32Data g{fake};
        g.Update();
        EXPECT_EQ(g.GetDataBufLen(), 71u + c.reported) << "service pack of " << c.length;
        std::vector<uint8_t> b = fill(g);
        std::string text(reinterpret_cast<const char*>(&b[0x44 + 2]));
        EXPECT_EQ(text, std::string(c.reported, 'S')) << "service pack of " << c.length;
    }
}

// A system that fills the whole directory buffer and leaves no terminator.
class UnterminatedDirectoryOs : public FakeSystem {
public:
    uint32_t systemDirectory(char* buf, uint32_t size) override {
        std::memset(buf, 'D', size);
        return size;
    }
};

TEST(Win32DataDirectoryTest, AnUnterminatedDirectoryStaysInsideItsField) {
    UnterminatedDirectoryOs fake;
    Win32Data g{fake};
    g.Update();
    ASSERT_EQ(g.GetDataBufLen(), 71u + kDirectorySize);
    std::vector<uint8_t> b(g.GetDataBufLen());
    g.FillDataBuf(b.data());
    EXPECT_EQ(getU16(&b[kWindowsDirectoryStartOffset]), kDirectorySize + 1);
    EXPECT_EQ(b[0x44 + kDirectorySize], 0);
}

TEST_F(Win32DataTest, DmiUpdateTakesASnapshotOnlyForItsBit) {
    Win32Data g{fake};
    fake.version.major = 5;
    EXPECT_EQ(g.DMIUpdate(kDmiRequestSecurityInfo), 1u);
    EXPECT_EQ(g.majorVersion(), 0u);
    EXPECT_EQ(g.DMIUpdate(kDmiRequestWin32Data), 1u);
    EXPECT_EQ(g.majorVersion(), 5u);
}

TEST_F(Win32DataTest, FlagDmiUpdatesSetsItsBitForUngatedCodesAndKeepsOthers) {
    Win32Data g{fake};
    for (uint32_t code : {1u, 3u, 8u, 26u}) {
        uint32_t word = 0x8001;
        EXPECT_EQ(g.FlagDMIUpdates(code, 0, &word), 1u);
        EXPECT_EQ(word, 0x8001u | kDmiRequestWin32Data) << "event code " << code;
    }
}

}  // namespace
}  // namespace gadr
