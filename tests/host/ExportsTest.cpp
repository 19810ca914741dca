/*
 * Calls the module's exports the way a host does and checks how the gatherer index, the
 * extended-form argument and the refresh flag steer them. The fixture loads the module anew before
 * each test, so no snapshot or flag carries over from one test to the next. Tests that read data
 * ask for the length first, size a buffer from it and then fill it, because the fill call is given
 * no buffer size. On Windows the exports are also looked up by ordinal and compared with the same
 * functions found by name.
 */
#include <cstring>
#include <vector>

#include "common/LittleEndian.h"
#include "tests/host/ModuleFixture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gadr::testing {
namespace {

using ExportsTest = ModuleFixture;

TEST_F(ExportsTest, FourGatherersWithTheirNamesAndPacketIds) {
    EXPECT_EQ(api.NumGatherers(), 4);
    struct Expected {
        const char* name;
        uint32_t packetId;
    } expected[] = {{"Win32Data", 0x10203067},
                    {"Win32WindowListInfo", 0x10203068},
                    {"Win32EnvListInfo", 0x10203069},
                    {"SecurityInfo", 6}};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(api.Name(i), nullptr) << "index " << i;
        EXPECT_STREQ(api.Name(i), expected[i].name);
        EXPECT_EQ(api.GetUniquePacketID(i), expected[i].packetId) << "index " << i;
    }
}

TEST_F(ExportsTest, OnlyTheLow16BitsOfTheIndexCount) {
    for (uint32_t k : {1u, 2u, 0x7FFFu, 0xFFFFu}) {
        // Adding 65536 * k leaves the low half at 2: k = 1 gives 0x00010002 and k = 0xFFFF gives
        // 0xFFFF0002. The index must therefore be cut to 16 bits before it is checked against the
        // number of gatherers.
        uint32_t index = 2 + 65536 * k;
        ASSERT_NE(api.Name(index), nullptr);
        EXPECT_STREQ(api.Name(index), "Win32EnvListInfo");
        EXPECT_EQ(api.GetUniquePacketID(index), 0x10203069u);
    }
}

TEST_F(ExportsTest, AnIndexWithNoGathererAnswersZero) {
    // 4 is the first index past the last gatherer and 65535 the largest that 16 bits hold.
    for (uint32_t index : {4u, 19u, 20u, 65535u}) {
        // Nonzero start values, so that a write of zeros shows as well as any other.
        uint32_t word = 0x55;
        uint8_t buffer[4] = {1, 2, 3, 4};
        EXPECT_EQ(api.Init(index), 0u);
        EXPECT_EQ(api.Update(index, 0, 0), 0u);
        EXPECT_EQ(api.GetDataBufLen(index, 0, 0), 0u);
        EXPECT_EQ(api.FillDataBuf(index, buffer, 0, 0), 0u);
        EXPECT_EQ(api.GetUniquePacketID(index), 0u);
        // Code 1 is not held back by the refresh gate, so an unchanged word comes from the index
        // and not from the gate.
        EXPECT_EQ(api.FlagDMIInits(index, 1, 0, &word), 0u);
        EXPECT_EQ(api.FlagDMIUpdates(index, 1, 0, &word), 0u);
        EXPECT_EQ(api.DMIInit(index, 0xFFFF), 0u);
        EXPECT_EQ(api.DMIUpdate(index, 0xFFFF), 0u);
        EXPECT_EQ(api.Name(index), nullptr);
        // These two give no result to check; they run before the last two checks so that a write
        // by them would be noticed too.
        api.Close(index);
        api.PRINT(index);
        EXPECT_EQ(word, 0x55u);
        EXPECT_EQ(buffer[0], 1);
    }
}

TEST_F(ExportsTest, ExtendedFormsReportNothingAndWriteNothing) {
    for (uint32_t index = 0; index < 4; ++index) {
        std::vector<uint8_t> buffer(64, 0xCD);
        // A nonzero second argument selects the extended form. Gatherer 0 reports 71 bytes in the
        // plain form even before an update, so its 0 here comes from that argument.
        EXPECT_EQ(api.GetDataBufLen(index, 1, 0), 0u) << "index " << index;
        EXPECT_EQ(api.FillDataBuf(index, buffer.data(), 1, 0), 0u) << "index " << index;
        EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xCD)) << "index " << index;
    }
}

TEST_F(ExportsTest, ExtendedUpdateRefreshesLikeThePlainOne) {
    EXPECT_EQ(api.Update(0, 5, 0), api.Update(0, 0, 0));
    uint32_t length = api.GetDataBufLen(0, 0, 0);
    std::vector<uint8_t> viaExtended(length), viaPlain(length);
    api.Update(0, 5, 9);
    api.FillDataBuf(0, viaExtended.data(), 0, 0);
    api.Update(0, 0, 0);
    api.FillDataBuf(0, viaPlain.data(), 0, 7);  // the extra value alone does not select the extended form
    EXPECT_EQ(viaExtended, viaPlain);
}

TEST_F(ExportsTest, Win32DataBeforeAnyUpdate) {
    ASSERT_EQ(api.GetDataBufLen(0, 0, 0), 71u);
    std::vector<uint8_t> buffer(71);
    EXPECT_EQ(api.FillDataBuf(0, buffer.data(), 0, 0), 1u);
    // The buffer starts with its own length, followed by the packet id that GetUniquePacketID
    // reports.
    EXPECT_EQ(getU32(&buffer[0]), 71u);
    EXPECT_EQ(getU32(&buffer[4]), 0x10203067u);
}

TEST_F(ExportsTest, Win32DataReportsTheHostLibraryCodeWhenTheLibraryIsThere) {
    api.Update(0, 0, 0);
    std::vector<uint8_t> buffer(api.GetDataBufLen(0, 0, 0));
    api.FillDataBuf(0, buffer.data(), 0, 0);
    // The stand-in answers 0x00010005; only its low 16 bits are reported.
    EXPECT_EQ(getU16(&buffer[0x3C]), standinsExpected() ? 5u : 0u);
}

TEST_F(ExportsTest, RefreshGateOfWin32Data) {
    struct Case {
        uint32_t code;
        bool setsBeforeRefresh;
    } cases[] = {{2, false}, {7, false}, {19, false}, {27, false}, {3, true}, {8, true}, {1, true}};
    for (const Case& c : cases) {
        // Bit 0 is set beforehand to show that the call adds its bit and keeps the others: 0x0001
        // | 0x0400 = 0x0401. A gated code leaves the word alone but still returns 1.
        uint32_t word = 0x0001;
        EXPECT_EQ(api.FlagDMIUpdates(0, c.code, 0, &word), 1u);
        EXPECT_EQ(word, c.setsBeforeRefresh ? 0x0401u : 0x0001u) << "event code " << c.code;
    }
    // One call opens the gate for good: all seven codes that follow set the bit, so using the flag
    // does not clear it.
    api.FlagDMIRefresh(0);
    for (const Case& c : cases) {
        uint32_t word = 0x0001;
        EXPECT_EQ(api.FlagDMIUpdates(0, c.code, 0, &word), 1u);
        EXPECT_EQ(word, 0x0401u) << "event code " << c.code << " after refresh";
    }
}

TEST_F(ExportsTest, ANewlyLoadedModuleHasTheRefreshFlagClear) {
    api.FlagDMIRefresh(0);
    // load() drops the old module before it loads again; with the old one still loaded, the loader
    // would hand back the same instance, its flag still set.
    load();
    uint32_t word = 0;
    api.FlagDMIUpdates(0, 2, 0, &word);
    EXPECT_EQ(word, 0u);
}

#if defined(_WIN32)

// A host may bind the exports by ordinal: each ordinal names the function of
// its name, in the byte order of the names.
TEST_F(ExportsTest, EachOrdinalNamesItsExport) {
    const struct {
        unsigned ordinal;
        const char* name;
    } exports[] = {
        {1, "GADR_Close"},          {2, "GADR_DMIInit"},
        {3, "GADR_DMIUpdate"},      {4, "GADR_FillDMIInfo"},
        {5, "GADR_FillDataBuf"},    {6, "GADR_FlagDMIInits"},
        {7, "GADR_FlagDMIRefresh"}, {8, "GADR_FlagDMIUpdates"},
        {9, "GADR_GetDataBufLen"},  {10, "GADR_GetUniquePacketID"},
        {11, "GADR_Init"},          {12, "GADR_Name"},
        {13, "GADR_NumGatherers"},  {14, "GADR_PRINT"},
        {15, "GADR_Update"},
    };
    // Finds the copy that the fixture has already loaded; the call neither loads the module nor
    // adds a reference to it.
    HMODULE module = GetModuleHandleA("GADROSYS.DLL");
    ASSERT_NE(module, nullptr);
    for (const auto& e : exports) {
        FARPROC byName = GetProcAddress(module, e.name);
        ASSERT_NE(byName, nullptr) << e.name;
        // GetProcAddress takes a name pointer whose high part is zero as an ordinal, which is what
        // MAKEINTRESOURCEA builds.
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)), byName) << "ordinal " << e.ordinal;
    }
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(16)), nullptr) << "no sixteenth export";
}

#endif

}  // namespace
}  // namespace gadr::testing
