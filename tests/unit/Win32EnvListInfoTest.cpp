#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32EnvListInfo.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/Bytes.h"
#include "tests/support/FakeEnvironment.h"

#if defined(_WIN32)
#include <windows.h>
#else
// POSIX leaves it to the program to declare environ itself.
extern char** environ;
#endif

namespace gadr {
namespace {

using testing::AllocationFailure;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

constexpr uint8_t kUnwritten = 0xEE;

// The buffer as FillDataBuf writes it, with unwritten bytes behind its length.
Bytes fill(Win32EnvListInfo& g) {
    // Eight guard bytes follow the reported length. expectBuffer looks at the first of them, so a
    // write only one byte too long already shows.
    Bytes buffer(g.GetDataBufLen() + 8, kUnwritten);
    EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
    return buffer;
}

// Checks the header words and that exactly `strings` follow them.
void expectBuffer(const Bytes& b, uint32_t count, const std::string& strings) {
    // Derived from the expected strings, not read from the buffer: "A=1" and "BC=xy" take 4 + 6 =
    // 10 bytes with their NULs, so the length is 34. The size is asserted before the reads below,
    // which index as far as b[length].
    uint32_t length = static_cast<uint32_t>(strings.size()) + 24;
    ASSERT_EQ(b.size(), length + 8);
    EXPECT_EQ(getU32(&b[0]), length);
    EXPECT_EQ(getU32(&b[4]), 0x10203069u);
    EXPECT_EQ(getU32(&b[8]), 0u);
    EXPECT_EQ(getU32(&b[12]), count);
    EXPECT_EQ(getU32(&b[16]), 24u);
    EXPECT_EQ(getU32(&b[20]), static_cast<uint32_t>(strings.size()));
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + length), strings);
    EXPECT_EQ(b[length], kUnwritten) << "wrote past its length";
}

class Win32EnvListInfoTest : public ::testing::Test {
protected:
    FakeEnvironment fake;
    Win32EnvListInfo g{fake};
};

TEST_F(Win32EnvListInfoTest, BeforeAnyUpdateOnlyTheHeaderWords) {
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectBuffer(fill(g), 0, "");
}

// Lengths count one NUL per string: "A=1" and "PATH=/b" give 24 + 4 + 8 = 36. One gatherer serves
// all the cases, so each Update must also replace the strings of the case before.
TEST_F(Win32EnvListInfoTest, TheStringsInBlockOrderWithoutTheFinalEmptyOne) {
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        uint32_t length;
    } cases[] = {
        {"empty block", {}, 24},
        {"3 and 7 characters", {"A=1", "PATH=/b"}, 36},
        {"any bytes", {"=C:=C:\\dir", "X=\xE9\xFF\x01", "Y=", "LONG=" + std::string(300, 'v')}, 24 + 11 + 6 + 3 + 306},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setStrings(c.strings);
        EXPECT_EQ(g.Update(), 1u);
        EXPECT_EQ(fake.outstanding, 0) << "the block is released";
        ASSERT_EQ(g.GetDataBufLen(), c.length);
        expectBuffer(fill(g), static_cast<uint32_t>(c.strings.size()), fake.copiedBytes());
    }
}

TEST_F(Win32EnvListInfoTest, TheWholeBufferByteForByte) {
    fake.setStrings({"A=1", "BC=xy"});
    ASSERT_EQ(g.Update(), 1u);
    Bytes b = fill(g);
    ASSERT_EQ(b.size(), 34u + 8);
    b.resize(34);
    EXPECT_EQ(toHex(b), toHex(hexBytes("22 00 00 00  69 30 20 10  00 00 00 00"  // length, packet id, 0
                                       "02 00 00 00  18 00 00 00  0A 00 00 00"  // count, first offset, size
                                       "41 3D 31 00  42 43 3D 78 79 00")));     // "A=1", "BC=xy"
}

TEST_F(Win32EnvListInfoTest, AFailedAllocationReleasesTheBlockAndLeavesNoStrings) {
    fake.setStrings({"A=1", "B=2"});
    // A successful snapshot first, so that the failing one has strings to discard.
    ASSERT_EQ(g.Update(), 1u);
    {
        // The inner scope ends the failure before fill allocates its own buffer.
        AllocationFailure failure(1);
        EXPECT_EQ(g.Update(), 0u);
        ASSERT_TRUE(failure.fired());
    }
    EXPECT_EQ(fake.outstanding, 0);
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectBuffer(fill(g), 0, "");
}

TEST_F(Win32EnvListInfoTest, NoBlockFromTheSystemIsAFailureWithNoStrings) {
    fake.setStrings({"A=1"});
    ASSERT_EQ(g.Update(), 1u);
    fake.blockFails = true;
    EXPECT_EQ(g.Update(), 0u);
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectBuffer(fill(g), 0, "");
}

// The platform's own block: the process environment, in its order.
TEST(Win32EnvListInfoPlatformTest, ReportsTheProcessEnvironmentByteForByte) {
    const char* value = "a value; with spaces, =signs and \\back\\slashes";
#if defined(_WIN32)
    ASSERT_NE(SetEnvironmentVariableA("GADR_ENV_TEST", value), 0);
#else
    ASSERT_EQ(setenv("GADR_ENV_TEST", value, 1), 0);
#endif
    Win32EnvListInfo g{platformSystem()};
    ASSERT_EQ(g.Update(), 1u);

    std::string expected;
    uint32_t count = 0;
#if defined(_WIN32)
    char* block = GetEnvironmentStrings();
    ASSERT_NE(block, nullptr);
    for (const char* at = block; *at != '\0'; at += std::strlen(at) + 1, ++count) {
        expected.append(at, std::strlen(at) + 1);
    }
    FreeEnvironmentStringsA(block);
#else
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (**entry == '\0') continue;
        expected.append(*entry, std::strlen(*entry) + 1);
        ++count;
    }
#endif
    Bytes b = fill(g);
    expectBuffer(b, count, expected);
    // Preceded by a NUL, as every string is but the first, so that only a whole string matches.
    std::string area = std::string(1, '\0') + std::string(b.begin() + 24, b.end());
    std::string ours = std::string(1, '\0') + "GADR_ENV_TEST=" + value + '\0';
    EXPECT_NE(area.find(ours), std::string::npos) << "the variable set, as one whole string";
}

}  // namespace
}  // namespace gadr
