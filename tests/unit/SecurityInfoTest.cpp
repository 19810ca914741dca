#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/SecurityInfo.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/Bytes.h"
#include "tests/support/FakeHardwareInfoSystem.h"

namespace gadr {
namespace {

using namespace securityinfo;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

struct Derived {
    uint16_t d1, d2, d3, d4;
};

class SecurityInfoTest : public ::testing::Test {
protected:
    // Clears the record first, so leaving out the selectors sets them back to 0, under which CMOS
    // byte 25 is read. A gatherer sees the change at its next snapshot.
    void setConfiguration(uint16_t flags, uint16_t selectorWord = 0, uint8_t selectorByte = 0) {
        fake.configuration.assign(kConfigRecordSize, 0);
        putU16(&fake.configuration[kConfigSecurityFlagsOffset], flags);
        putU16(&fake.configuration[kConfigSelectorWordOffset], selectorWord);
        fake.configuration[kConfigSelectorByteOffset] = selectorByte;
    }

    void setSystemId(uint8_t byte1, uint8_t byte2, uint16_t model) {
        fake.systemId.assign(kSystemIdSize, 0);
        fake.systemId[kSystemIdByte1Offset] = byte1;
        fake.systemId[kSystemIdByte2Offset] = byte2;
        putU16(&fake.systemId[kSystemIdModelOffset], model);
    }

    // Sets the image and its reported size together. Tests that need a short image, or a size that
    // differs from the image, set cmos and cmosSize themselves.
    void setCmos(uint8_t byte19, uint8_t byte25, uint8_t byte51) {
        fake.cmos.assign(64, 0);
        fake.cmos[kCmosPrimaryByte] = byte19;
        fake.cmos[kCmosSelectedByte] = byte25;
        fake.cmos[kCmosAlternativeByte] = byte51;
        fake.cmosSize = 64;
    }

    // The data buffer, with room to spare that must stay untouched.
    Bytes fill(SecurityInfo& g) {
        // The 0xEE filler makes a stray write visible. With no data the length is 0, so the loop
        // then checks the entire buffer.
        Bytes buffer(kBufferSize + 8, 0xEE);
        EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
        for (size_t i = g.GetDataBufLen(); i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], 0xEE) << "wrote past its length at byte " << i;
        }
        buffer.resize(g.GetDataBufLen());
        return buffer;
    }

    // Needs a full packet: the offsets are not checked, and the empty result of a gatherer without
    // data would be read out of bounds.
    static Derived derived(const Bytes& b) {
        return {getU16(&b[kDerived1Offset]), getU16(&b[kDerived2Offset]), getU16(&b[kDerived3Offset]),
                getU16(&b[kDerived4Offset])};
    }

    size_t callCount(const std::string& name) const { return fake.callsTo(name).size(); }

    FakeHardwareInfoSystem fake;
    HardwareInfoLibrary library{fake, kHardwareInfoLibraryFileName};
};

// Joins the values without separators, so {1, 0, 0, 1} becomes "1001". This is unambiguous only
// while each value is a single digit, as the 0 and 1 expected here are.
std::string show(const Derived& d) {
    return std::to_string(d.d1) + std::to_string(d.d2) + std::to_string(d.d3) + std::to_string(d.d4);
}

TEST_F(SecurityInfoTest, BeforeAnySnapshotThereIsNoDataAndNothingIsWritten) {
    SecurityInfo g(fake, library);
    EXPECT_EQ(g.GetUniquePacketID(), 6u);
    EXPECT_EQ(g.GetDataBufLen(), 0u);
    Bytes buffer(kBufferSize, 0xEE);
    EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
    EXPECT_EQ(buffer, Bytes(kBufferSize, 0xEE));
    EXPECT_EQ(g.Update(), 1u);
    EXPECT_EQ(g.GetDataBufLen(), 0u);
    EXPECT_TRUE(fake.calls.size() == 1 && fake.calls[0].name == hwiq::kInit) << "no query before a snapshot";
}

TEST_F(SecurityInfoTest, TheBufferCarriesTheFlagsAndTheirMaskedBits) {
    setConfiguration(0x0037);
    setCmos(0, 0, 0);
    SecurityInfo g(fake, library);
    EXPECT_EQ(g.Init(), 1u);
    ASSERT_EQ(g.GetDataBufLen(), 34u);
    EXPECT_EQ(toHex(fill(g)), toHex(hexBytes("22000000 06000000 00000000 3700"
                                             "0100 0200 0400 0000 1000 2000"
                                             "0000 0000 0000 0000")));
}

// Two snapshots whose derived settings differ between every two of the four
// fields in one of them, written out byte by byte.
TEST_F(SecurityInfoTest, TheWholeBufferByteForByte) {
    struct Case {
        uint16_t flags;
        uint8_t byte19, byte25;
        const char* expected;
    } cases[] = {
        {0x0016, 1, 2, "22000000 06000000 00000000 1600  0000 0200 0400 0000 1000 0000  0100 0000 0000 0100"},
        {0x0037, 3, 0, "22000000 06000000 00000000 3700  0100 0200 0400 0000 1000 2000  0100 0100 0000 0000"},
    };
    for (const Case& c : cases) {
        setConfiguration(c.flags);
        setCmos(c.byte19, c.byte25, 0);
        SecurityInfo g(fake, library);
        g.Init();
        EXPECT_EQ(toHex(fill(g)), toHex(hexBytes(c.expected))) << "flags " << c.flags;
    }
}

TEST_F(SecurityInfoTest, DerivedSettings) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t byte19, byte25, byte51;
        uint16_t selectorWord;
        uint8_t selectorByte;
        uint8_t idByte1, idByte2;
        uint16_t model;
        Derived expected;
    } cases[] = {
        {"all four set", 0x0016, 3, 3, 0, 0, 0, 0, 0, 0x2335, {1, 1, 1, 1}},
        {"excluded machine, byte 2 = 4", 0x0016, 3, 3, 0, 0, 0, 0, 4, 0x2335, {0, 1, 0, 0}},
        {"excluded machine, byte 2 = 5", 0x0016, 3, 3, 0, 0, 0, 0, 5, 0x2335, {0, 1, 0, 0}},
        {"byte 2 = 6 is not excluded", 0x0016, 3, 3, 0, 0, 0, 0, 6, 0x2335, {1, 1, 1, 1}},
        {"byte 1 = 1 is not excluded", 0x0016, 3, 3, 0, 0, 0, 1, 4, 0x2335, {1, 1, 1, 1}},
        {"another model is not excluded", 0x0016, 3, 3, 0, 0, 0, 0, 4, 0x2336, {1, 1, 1, 1}},
        {"bit 0 and bit 1 apart", 0x0016, 1, 2, 0, 0, 0, 0, 0, 0, {1, 0, 0, 1}},
        {"flag 0x0002 alone", 0x0002, 3, 3, 3, 0, 0, 0, 0, 0, {1, 0, 0, 0}},
        {"flag 0x0004 alone", 0x0004, 3, 3, 3, 0, 0, 0, 0, 0, {0, 1, 0, 0}},
        {"flag 0x0010 alone", 0x0010, 3, 3, 3, 0, 0, 0, 0, 0, {0, 0, 1, 1}},
        {"no gating flag", 0x0029, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"selector 0xFFFF, selector byte 0", 0x0016, 3, 3, 3, 0xFFFF, 0, 0, 0, 0, {1, 1, 0, 0}},
        {"selector 0xFFFF, selector byte 2", 0x0016, 3, 3, 3, 0xFFFF, 2, 0, 0, 0, {1, 1, 0, 0}},
        {"selector 0xFFFF, selector byte 1 reads byte 51", 0x0016, 0, 0, 3, 0xFFFF, 1, 0, 0, 0, {0, 0, 1, 1}},
        {"selector 0xFFFF, selector byte 1 ignores byte 25", 0x0016, 0, 3, 1, 0xFFFF, 1, 0, 0, 0, {0, 0, 1, 0}},
        {"selector byte 1 alone keeps byte 25", 0x0016, 0, 2, 3, 0, 1, 0, 0, 0, {0, 0, 0, 1}},
        {"excluded machine with the alternative byte", 0x0016, 3, 0, 3, 0xFFFF, 1, 0, 5, 0x2335, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        setConfiguration(c.flags, c.selectorWord, c.selectorByte);
        setCmos(c.byte19, c.byte25, c.byte51);
        setSystemId(c.idByte1, c.idByte2, c.model);
        SecurityInfo g(fake, library);
        g.Init();
        Bytes b = fill(g);
        ASSERT_EQ(b.size(), kBufferSize) << c.name;
        EXPECT_EQ(show(derived(b)), show(c.expected)) << c.name;
        EXPECT_EQ(getU16(&b[kSecurityFlagsOffset]), c.flags) << c.name;
    }
}

TEST_F(SecurityInfoTest, TheIdentificationIsReadAfreshForEachExcludableSetting) {
    setConfiguration(0x0016);
    SecurityInfo g(fake, library);
    g.Init();
    fill(g);
    EXPECT_EQ(callCount(hwiq::kGetSystemIDField), 3u);
    fill(g);
    EXPECT_EQ(callCount(hwiq::kGetSystemIDField), 6u);
}

// The fetch is offered the size the library reported, at least the record's 96
// bytes and at most 64 KiB, in a buffer that holds it; a library that fills
// nothing when offered less than its record still yields the flags.
TEST_F(SecurityInfoTest, TheConfigurationFetchIsOfferedTheReportedSizeWithinBounds) {
    struct Case {
        uint32_t reported;
        bool wholeOnly;
        uint32_t fetchCapacity;
        uint16_t flags;
    } cases[] = {
        {0, false, 0, 0},
        {80, false, 80, 0x0016},
        {96, false, 96, 0x0016},
        {97, false, 97, 0x0016},
        {97, true, 97, 0x0016},
        {4096, true, 4096, 0x0016},
        {0x10000, true, 0x10000, 0x0016},
        {0x10001, false, 0x10000, 0x0016},
        {0x10001, true, 0x10000, 0},
        {0xFFFFFFFF, false, 0x10000, 0x0016},
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        setConfiguration(0x0016);
        fake.configuration.resize(0x20000, 0xCC);
        fake.configurationSize = c.reported;
        fake.configurationWholeOnly = c.wholeOnly;
        SecurityInfo g(fake, library);
        g.Init();
        auto calls = fake.callsTo(hwiq::kGetSystemConfiguration);
        ASSERT_EQ(calls.size(), 2u) << "reported " << c.reported;
        EXPECT_EQ(calls[0].capacity, 0u) << "the size query";
        EXPECT_EQ(calls[1].capacity, c.fetchCapacity) << "reported " << c.reported;
        EXPECT_EQ(g.securityFlags(), c.flags) << "reported " << c.reported << (c.wholeOnly ? ", whole only" : "");
    }
}

// Without memory for a larger buffer the fetch is offered the record's 96 bytes.
TEST_F(SecurityInfoTest, WithoutMemoryForALargerConfigurationTheFetchIsOffered96Bytes) {
    setConfiguration(0x0016);
    fake.configuration.resize(200, 0xCC);
    fake.configurationSize = 200;
    SecurityInfo g(fake, library);
    testing::AllocationFailure failure(1);
    g.Init();
    ASSERT_TRUE(failure.fired());
    auto calls = fake.callsTo(hwiq::kGetSystemConfiguration);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].capacity, kConfigRecordSize);
    EXPECT_EQ(calls[1].buffer, calls[0].buffer) << "the record's own buffer";
    EXPECT_EQ(g.securityFlags(), 0x0016);
}

TEST_F(SecurityInfoTest, TheCmosFetchIsOfferedTheLow16BitsOfTheReportedSize) {
    struct Case {
        uint32_t reported;
        uint32_t imageSize;
    } cases[] = {{64, 64}, {0x10014, 0x14}, {0x10000, 0}, {0, 0}};
    for (const Case& c : cases) {
        fake.calls.clear();
        setConfiguration(0x0016);
        setCmos(3, 3, 3);
        fake.cmos.resize(0x20000, 0xFF);
        fake.cmosSize = c.reported;
        SecurityInfo g(fake, library);
        g.Init();
        auto calls = fake.callsTo(hwiq::kGetCMOSConfiguration);
        ASSERT_EQ(calls.size(), 2u) << "reported " << c.reported;
        EXPECT_EQ(calls[0].capacity, 0u) << "the size query";
        EXPECT_EQ(calls[1].capacity, c.imageSize) << "reported " << c.reported;
        EXPECT_EQ(g.GetDataBufLen(), 34u) << "reported " << c.reported;
    }
}

TEST_F(SecurityInfoTest, BytesBeyondAShortImageReadAsZero) {
    struct Case {
        uint32_t imageSize;
        uint16_t selectorWord;
        uint8_t selectorByte;
        Derived expected;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 0}},       {10, 0, 0, {0, 0, 0, 0}},      {19, 0, 0, {0, 0, 0, 0}},
        {20, 0, 0, {1, 1, 0, 0}},      {25, 0, 0, {1, 1, 0, 0}},      {26, 0, 0, {1, 1, 1, 1}},
        {51, 0xFFFF, 1, {1, 1, 0, 0}}, {52, 0xFFFF, 1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        setConfiguration(0x0016, c.selectorWord, c.selectorByte);
        fake.cmos.assign(c.imageSize, 0xFF);
        fake.cmosSize = c.imageSize;
        SecurityInfo g(fake, library);
        g.Init();
        EXPECT_EQ(show(derived(fill(g))), show(c.expected)) << "image of " << c.imageSize << " bytes";
    }
}

TEST_F(SecurityInfoTest, ZeroFlagsTakeNoImageAndEveryDmiInitTriesAgain) {
    setConfiguration(0);
    SecurityInfo g(fake, library);
    g.Init();
    EXPECT_EQ(callCount(hwiq::kGetSystemConfiguration), 2u);
    EXPECT_EQ(callCount(hwiq::kGetCMOSConfiguration), 0u);
    EXPECT_EQ(g.GetDataBufLen(), 0u);
    EXPECT_EQ(g.DMIInit(kDmiRequestWin32Data), 1u);
    EXPECT_EQ(callCount(hwiq::kGetSystemConfiguration), 2u) << "not its bit";
    EXPECT_EQ(g.DMIInit(kDmiRequestSecurityInfo), 1u);
    EXPECT_EQ(g.DMIInit(kDmiRequestSecurityInfo | kDmiRequestWin32Data), 1u);
    EXPECT_EQ(callCount(hwiq::kGetSystemConfiguration), 6u);
    EXPECT_EQ(g.GetDataBufLen(), 0u);

    setConfiguration(0x0001);
    EXPECT_EQ(g.DMIInit(kDmiRequestSecurityInfo), 1u);
    EXPECT_EQ(g.GetDataBufLen(), 34u);
    size_t before = fake.calls.size();
    EXPECT_EQ(g.DMIInit(kDmiRequestSecurityInfo), 1u);
    EXPECT_EQ(fake.calls.size(), before) << "holding data, no library call";
}

TEST_F(SecurityInfoTest, ASecondSnapshotReplacesTheImageOrKeepsIt) {
    setConfiguration(0x0016);
    setCmos(3, 3, 0);
    SecurityInfo g(fake, library);
    g.Init();
    EXPECT_EQ(show(derived(fill(g))), "1111");

    setConfiguration(0x0016);
    setCmos(1, 0, 0);
    g.Init();
    EXPECT_EQ(callCount(hwiq::kGetCMOSConfiguration), 4u);
    EXPECT_EQ(show(derived(fill(g))), "1000") << "the new image";

    setConfiguration(0);
    setCmos(3, 3, 3);
    g.Init();
    EXPECT_EQ(callCount(hwiq::kGetCMOSConfiguration), 4u) << "no image without flags";
    ASSERT_EQ(g.GetDataBufLen(), 34u) << "still holding data";
    Bytes b = fill(g);
    EXPECT_EQ(toHex(Bytes(b.begin() + kSecurityFlagsOffset, b.end())), toHex(Bytes(kBufferSize - 12, 0)));
}

TEST_F(SecurityInfoTest, WithoutMemoryForTheImageNoImageIsHeld) {
    setConfiguration(0x0016);
    setCmos(3, 3, 3);
    SecurityInfo g(fake, library);
    uint32_t k = 1;
    for (;; ++k) {
        testing::AllocationFailure failure(k);
        g.Init();
        if (!failure.fired()) break;
        EXPECT_EQ(g.GetDataBufLen(), 0u) << "a first snapshot without its image holds no data, k = " << k;
    }
    EXPECT_EQ(k, 2u) << "the image is the snapshot's one allocation";
    ASSERT_EQ(show(derived(fill(g))), "1111");

    testing::AllocationFailure failure(1);
    g.Init();
    ASSERT_TRUE(failure.fired());
    ASSERT_EQ(g.GetDataBufLen(), 34u) << "still holding data";
    EXPECT_EQ(show(derived(fill(g))), "0000") << "the old image is not read for the new flags";
}

TEST_F(SecurityInfoTest, WithoutAnImageEntryPointTheFlagsAreReportedAndNothingDerived) {
    // The fixture's library was bound with every entry point; bind another.
    fake.missing = {hwiq::kGetCMOSConfiguration};
    HardwareInfoLibrary partial(fake, kHardwareInfoLibraryFileName);
    setConfiguration(0x0016);
    setCmos(3, 3, 3);
    SecurityInfo g(fake, partial);
    g.Init();
    ASSERT_EQ(g.GetDataBufLen(), 34u);
    Bytes b = fill(g);
    EXPECT_EQ(getU16(&b[kSecurityFlagsOffset]), 0x0016u);
    EXPECT_EQ(show(derived(b)), "0000");
}

TEST_F(SecurityInfoTest, AnUninitialisedLibraryLeavesTheGathererEmpty) {
    fake.initResult = 0;
    HardwareInfoLibrary uninitialised(fake, kHardwareInfoLibraryFileName);
    setConfiguration(0x0016);
    SecurityInfo g(fake, uninitialised);
    g.Init();
    g.DMIInit(kDmiRequestSecurityInfo);
    EXPECT_EQ(g.GetDataBufLen(), 0u);
    EXPECT_EQ(callCount(hwiq::kGetSystemConfiguration), 0u);
}

TEST_F(SecurityInfoTest, FlaggingBeforeTheRefreshFlagSkipsGatedCodes) {
    SecurityInfo g(fake, library);
    struct Case {
        uint32_t code;
        uint32_t expected;
    } cases[] = {{7, 0x0001}, {2, 0x0001}, {27, 0x0001}, {1, 0x4001}, {8, 0x4001}, {26, 0x4001}};
    for (const Case& c : cases) {
        uint32_t word = 0x0001;
        EXPECT_EQ(g.FlagDMIInits(c.code, 0, &word), 1u);
        EXPECT_EQ(word, c.expected) << "event code " << c.code;
    }
}

}  // namespace
}  // namespace gadr
