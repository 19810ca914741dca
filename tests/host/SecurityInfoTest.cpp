// SecurityInfo through the exports, with the module loading the DARORA32.DLL
// stand-in as it loads the real library. The stand-in's records come from
// environment variables, read on each call (a typical machine's where one is
// unset), and it logs its calls to a file.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "tests/host/ModuleFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {
namespace {

constexpr uint32_t kIndex = 3;
// The length, packet id and one more 32-bit word take 12 bytes, seven 16-bit words from the flags
// on take 14, and the four derived words take 8: 12 + 14 + 8 = 34.
constexpr uint32_t kBufferSize = 34;
constexpr uint32_t kFlagsOffset = 12;
constexpr uint32_t kDerivedOffset = 26;

// Environment variables outlive a test, so every one that a test may set is cleared both before
// and after it.
const char* const kSettings[] = {"DARORA32_INIT",      "DARORA32_CONFIGURATION", "DARORA32_CONFIGURATION_SIZE",
                                 "DARORA32_SYSTEM_ID", "DARORA32_CMOS",          "DARORA32_CMOS_SIZE",
                                 "DARORA32_LOG"};

std::string standinPath(const std::string& relative) {
#if defined(_WIN32)
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    // executableDirectory() is joined without a separator because it already ends in one.
    std::string path = hostside::executableDirectory() + ".." + separator + "standins";
    // The slash put in front of the relative path goes through the same conversion as those inside
    // it, so on Windows "without-cmos/DARORA32.DLL" becomes "\without-cmos\DARORA32.DLL".
    for (char c : "/" + relative) path += c == '/' ? separator : c;
    return path;
}

using Log = std::vector<std::string>;

class SecurityInfoHostTest : public ModuleFixture {
protected:
    // Each test loads the module itself, once the library's settings are made.
    void SetUp() override {
        for (const char* name : kSettings) unsetEnv(name);
        // Must follow the clearing loop, since the log variable is itself in kSettings and would
        // be wiped again.
        setEnv("DARORA32_LOG", logPath_);
    }

    void TearDown() override {
        // Unloading runs the module's teardown, which may still call the library, so the settings
        // and the log path have to be in place until it is done. Tests that have already unloaded
        // lose nothing: a second unload does nothing.
        unload();
        for (const char* name : kSettings) unsetEnv(name);
    }

    // Builds a 96-byte record that is zero except for the flags at offset 74, the selector word at
    // 78 and the selector byte at 27. Together the two selectors decide which CMOS byte the last
    // two derived values are read from.
    static void setConfiguration(uint16_t flags, uint16_t selectorWord = 0, uint8_t selectorByte = 0) {
        Bytes record(96, 0);
        putU16(&record[74], flags);
        putU16(&record[78], selectorWord);
        record[27] = selectorByte;
        setEnv("DARORA32_CONFIGURATION", toHex(record));
    }

    // Only these three bytes of the 64-byte image matter to the derived values: bits 0 and 1 of
    // byte 19 give the first two, and the same bits of byte 25 or byte 51 give the last two.
    static void setCmos(uint8_t byte19, uint8_t byte25, uint8_t byte51) {
        Bytes image(64, 0);
        image[19] = byte19;
        image[25] = byte25;
        image[51] = byte51;
        setEnv("DARORA32_CMOS", toHex(image));
    }

    // Bytes 1 and 2 are what the cases vary to make a machine excluded or not; the model follows
    // them at the odd offset 3.
    static void setSystemId(uint8_t byte1, uint8_t byte2, uint16_t model) {
        Bytes id(12, 0);
        id[1] = byte1;
        id[2] = byte2;
        putU16(&id[3], model);
        setEnv("DARORA32_SYSTEM_ID", toHex(id));
    }

    // The data buffer as the host gets it, in a buffer with room to spare.
    Bytes fill() {
        uint32_t length = api.GetDataBufLen(kIndex, 0, 0);
        // Eight bytes more than the largest length, all 0xEE, so that a write past the reported
        // length shows. With a length of 0 all 42 bytes must stay as they are, and the result is
        // an empty buffer.
        Bytes buffer(kBufferSize + 8, 0xEE);
        EXPECT_EQ(api.FillDataBuf(kIndex, buffer.data(), 0, 0), 1u);
        for (size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "wrote past its length";
        buffer.resize(length);
        return buffer;
    }

    // Joins the four derived words into one text, so "1110" means that the first three are 1 and
    // the last is 0. It reads up to offset 34, so the buffer must hold a full snapshot.
    static std::string derived(const Bytes& buffer) {
        std::string out;
        for (uint32_t i = 0; i < 4; ++i) out += std::to_string(getU16(&buffer[kDerivedOffset + 2 * i]));
        return out;
    }

    // The stand-in's log so far, one entry per line.
    Log log() const { return readFileLines(logPath_); }

    void clearLog() const { writeFileBytes(logPath_, ""); }

    size_t logCount(const std::string& entry) const {
        size_t n = 0;
        // Counts whole lines that equal the entry; a comparison that holds adds 1.
        for (const std::string& line : log()) n += line == entry;
        return n;
    }

private:
    // Declared before logPath_, whose initializer uses it; members are initialized in order of
    // declaration.
    TempDir dir_;
    std::string logPath_ = dir_.file("darora32.log");
};

// The cases that need the stand-in found by name on the search path.
class SecurityInfoStandinTest : public SecurityInfoHostTest {
protected:
    void SetUp() override {
        SecurityInfoHostTest::SetUp();
        // A skip in SetUp keeps the test body from running, but TearDown still runs and clears the
        // settings made above.
        if (!standinsExpected()) GTEST_SKIP() << "needs the DARORA32.DLL stand-in on the search path";
    }
};

TEST_F(SecurityInfoHostTest, WithoutTheLibraryThereIsNoData) {
    if (standinsExpected()) GTEST_SKIP() << "the stand-in is on the search path";
    // The settings would give flags if the library were found, so the missing data below can only
    // come from its absence.
    setConfiguration(0x0016);
    load();
    EXPECT_EQ(api.Init(kIndex), 1u);
    EXPECT_EQ(api.DMIInit(kIndex, 0x4000), 1u);
    EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), 0u);
    Bytes buffer(kBufferSize, 0xEE);
    EXPECT_EQ(api.FillDataBuf(kIndex, buffer.data(), 0, 0), 1u);
    EXPECT_EQ(buffer, Bytes(kBufferSize, 0xEE)) << "nothing written without data";
    // Unloading first lets a library call made during teardown reach the log as well.
    unload();
    EXPECT_TRUE(log().empty());
}

TEST_F(SecurityInfoStandinTest, TheInitResultDecidesWhetherTheLibraryIsUsedAndClosed) {
    // Any nonzero result counts as success, here 5; after 0 the library is neither asked for data
    // nor closed. A snapshot takes two configuration calls, two CMOS calls and three
    // identification calls, and later tests count on these numbers.
    struct Case {
        const char* init;
        uint32_t length;
        Log expected;
    } cases[] = {
        {"0", 0, {"load", "HWIQ_Init", "unload"}},
        {"5",
         kBufferSize,
         {"load", "HWIQ_Init", "HWIQ_GetSystemConfiguration", "HWIQ_GetSystemConfiguration",
          "HWIQ_GetCMOSConfiguration", "HWIQ_GetCMOSConfiguration", "HWIQ_GetSystemIDField", "HWIQ_GetSystemIDField",
          "HWIQ_GetSystemIDField", "HWIQ_Close", "unload"}},
    };
    for (const Case& c : cases) {
        // The log file is shared by the cases, so the entries of the one before have to go.
        clearLog();
        setEnv("DARORA32_INIT", c.init);
        setConfiguration(0x0016);
        setCmos(3, 3, 0);
        load();
        EXPECT_EQ(api.Init(kIndex), 1u);
        EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), c.length) << "init result " << c.init;
        Bytes buffer = fill();
        // An empty buffer has no derived words to read.
        if (c.length != 0) {
            EXPECT_EQ(derived(buffer), "1111") << "init result " << c.init;
        }
        // HWIQ_Close and "unload" are logged only when the module goes, so the log is complete
        // only after this.
        unload();
        EXPECT_EQ(log(), c.expected) << "init result " << c.init;
    }
}

// Nothing set: the stand-in's typical machine, which the README's run shows.
TEST_F(SecurityInfoStandinTest, TheStandinsTypicalMachineHasFlagsAndSettings) {
    load();
    EXPECT_EQ(api.Init(kIndex), 1u);
    Bytes buffer = fill();
    ASSERT_EQ(buffer.size(), kBufferSize);
    EXPECT_EQ(getU16(&buffer[kFlagsOffset]), 0x0017u);
    EXPECT_EQ(derived(buffer), "1110");
    // A fresh module is needed here: once a snapshot is held, an Init without flags keeps the old
    // image and the length would stay 34.
    unload();
    setEnv("DARORA32_CONFIGURATION", "00");
    load();
    EXPECT_EQ(api.Init(kIndex), 1u);
    EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), 0u) << "a variable that is set gives its bytes and zeros: no flags";
}

TEST_F(SecurityInfoStandinTest, FlagsAndCmosBitsOfTheExamples) {
    // With selector word 0 the last two digits come from byte 25. With 0xFFFF and selector byte 1
    // they come from byte 51: its value 1 has bit 0 set and bit 1 clear, hence "1110". With 0xFFFF
    // and selector byte 0 neither byte is used, hence "1100". An excluded machine, identification
    // bytes 0 and 4, keeps only the second digit.
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t byte19, byte25, byte51;
        uint16_t selectorWord;
        uint8_t selectorByte;
        uint8_t idByte1, idByte2;
        const char* expected;
    } cases[] = {
        {"flags 0x0037, bytes 19 and 25 clear", 0x0037, 0, 0, 0, 0, 0, 0, 0, "0000"},
        {"flags 0x0016, not excluded", 0x0016, 3, 3, 0, 0, 0, 0, 0, "1111"},
        {"flags 0x0016, excluded machine", 0x0016, 3, 3, 0, 0, 0, 0, 4, "0100"},
        {"identification byte 2 = 6", 0x0016, 3, 3, 0, 0, 0, 0, 6, "1111"},
        {"identification byte 1 = 1", 0x0016, 3, 3, 0, 0, 0, 1, 4, "1111"},
        {"selector 0xFFFF, selector byte 0", 0x0016, 3, 3, 3, 0xFFFF, 0, 0, 0, "1100"},
        {"selector 0xFFFF, selector byte 1", 0x0016, 3, 0, 1, 0xFFFF, 1, 0, 0, "1110"},
    };
    for (const Case& c : cases) {
        setConfiguration(c.flags, c.selectorWord, c.selectorByte);
        setCmos(c.byte19, c.byte25, c.byte51);
        setSystemId(c.idByte1, c.idByte2, 0x2335);
        load();
        EXPECT_EQ(api.Init(kIndex), 1u);
        Bytes buffer = fill();
        ASSERT_EQ(buffer.size(), kBufferSize) << c.name;
        EXPECT_EQ(getU16(&buffer[kFlagsOffset]), c.flags) << c.name;
        EXPECT_EQ(derived(buffer), c.expected) << c.name;
    }
    // The module of the last case is still loaded, so it can be filled again. The six words after
    // the flags are 0x0016 taken apart bit by bit from 0x01 to 0x20: 0, 2, 4, 0, 0x10, 0.
    EXPECT_EQ(toHex(fill()), toHex(hexBytes("22000000 06000000 00000000 1600 0000 0200 0400 0000 1000 0000"
                                            "0100 0100 0100 0000")))
        << "the whole buffer of the last case";
}

TEST_F(SecurityInfoStandinTest, ASecondInitTakesANewImageOrKeepsTheOld) {
    setConfiguration(0x0016);
    setCmos(3, 3, 0);
    load();
    api.Init(kIndex);
    EXPECT_EQ(derived(fill()), "1111");

    // Only bit 0 of byte 19 is left, which gives the first digit alone.
    setCmos(1, 0, 0);
    api.Init(kIndex);
    EXPECT_EQ(derived(fill()), "1000") << "the new image";

    setConfiguration(0);
    setCmos(3, 3, 3);
    api.Init(kIndex);
    // Two calls for each of the first two Inits make four; the third Init, with flags 0, adds
    // none.
    EXPECT_EQ(logCount("HWIQ_GetCMOSConfiguration"), 4u) << "no image is taken without flags";
    Bytes buffer = fill();
    ASSERT_EQ(buffer.size(), kBufferSize) << "the old image is kept";
    // The image keeps the buffer at its full length, but the flags were read anew as 0, so all 22
    // bytes from offset 12 on are zero.
    EXPECT_EQ(toHex(Bytes(buffer.begin() + kFlagsOffset, buffer.end())), toHex(Bytes(kBufferSize - 12, 0)));
}

// Natively these run under AddressSanitizer too: no fetch may write past its
// buffer, and no CMOS byte is read past the image.
TEST_F(SecurityInfoStandinTest, ReportedSizesNeverOverrunABuffer) {
    // The 10-byte image ends before byte 19, so nothing is derived although every byte is 0xFF. Of
    // the size 0x10014 only the low 16 bits count, 0x14 = 20: byte 19 is the last one inside, byte
    // 25 is outside, and the result is "1100".
    struct Case {
        const char* name;
        const char* configurationSize;
        const char* cmosSize;
        uint8_t cmosFill;
        const char* expected;
    } cases[] = {
        {"configuration size 4096", "4096", "64", 0x03, "1111"},
        {"configuration size 0xFFFFFFFF", "0xFFFFFFFF", "64", 0x03, "1111"},
        {"a 10-byte image", "96", "10", 0xFF, "0000"},
        {"an image size above 16 bits", "96", "0x10014", 0xFF, "1100"},
    };
    for (const Case& c : cases) {
        Bytes record(4096, 0xFF);
        putU16(&record[74], 0x0016);
        // The record is filled with 0xFF, so the selector word has to be cleared or it would turn
        // the last two digits away from byte 25.
        putU16(&record[78], 0);
        setEnv("DARORA32_CONFIGURATION", toHex(record));
        setEnv("DARORA32_CONFIGURATION_SIZE", c.configurationSize);
        setEnv("DARORA32_CMOS", toHex(Bytes(64, c.cmosFill)));
        setEnv("DARORA32_CMOS_SIZE", c.cmosSize);
        load();
        EXPECT_EQ(api.Init(kIndex), 1u);
        Bytes buffer = fill();
        ASSERT_EQ(buffer.size(), kBufferSize) << c.name;
        EXPECT_EQ(getU16(&buffer[kFlagsOffset]), 0x0016u) << c.name;
        EXPECT_EQ(derived(buffer), c.expected) << c.name;
    }
}

TEST_F(SecurityInfoHostTest, ALibraryWithoutTheCmosEntryPoint) {
    // Loaded by path first, the module's load by name finds it already loaded.
    hostside::LoadedModule partial(standinPath("without-cmos/DARORA32.DLL"));
    ASSERT_TRUE(partial.loaded()) << partial.error();
    // Makes sure that this variant really lacks the entry point; otherwise the test would prove
    // nothing.
    ASSERT_EQ(partial.symbol("HWIQ_GetCMOSConfiguration"), nullptr);
    setConfiguration(0x0016);
    // These bytes would give "1111" if an image were read.
    setCmos(3, 3, 3);
    load();
    EXPECT_EQ(api.Init(kIndex), 1u);
    Bytes buffer = fill();
    ASSERT_EQ(buffer.size(), kBufferSize) << "the flags still make a snapshot";
    EXPECT_EQ(getU16(&buffer[kFlagsOffset]), 0x0016u);
    EXPECT_EQ(derived(buffer), "0000") << "no image, nothing derived";
    unload();
    // There is no "unload" at the end: partial still holds the library when the module lets go of
    // it, so only the close is logged.
    EXPECT_EQ(log(), (Log{"load", "HWIQ_Init", "HWIQ_GetSystemConfiguration", "HWIQ_GetSystemConfiguration",
                          "HWIQ_GetSystemIDField", "HWIQ_GetSystemIDField", "HWIQ_GetSystemIDField", "HWIQ_Close"}));
}

TEST_F(SecurityInfoStandinTest, DmiInitTakesASnapshotOnlyWhileHoldingNone) {
    setConfiguration(0);
    load();
    EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), 0u) << "before any snapshot";
    EXPECT_EQ(api.DMIInit(kIndex, 0x4000), 1u);
    EXPECT_EQ(api.DMIInit(kIndex, 0x4000), 1u);
    // Two configuration calls for each of the two tries; with flags 0 no snapshot is kept, so each
    // DMIInit starts over.
    EXPECT_EQ(logCount("HWIQ_GetSystemConfiguration"), 4u) << "flags 0: every DMIInit tries again";
    EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), 0u);

    setConfiguration(0x0001);
    // 0x0400 is the bit that Win32Data sets in its update word; here the call returns 1 without
    // asking the library.
    EXPECT_EQ(api.DMIInit(kIndex, 0x0400), 1u);
    EXPECT_EQ(logCount("HWIQ_GetSystemConfiguration"), 4u) << "not its bit";
    // The word is tested for the 0x4000 bit and not for an exact value, so other bits beside it do
    // no harm.
    EXPECT_EQ(api.DMIInit(kIndex, 0x4400), 1u);
    EXPECT_EQ(api.GetDataBufLen(kIndex, 0, 0), kBufferSize);
    size_t calls = log().size();
    EXPECT_EQ(api.DMIInit(kIndex, 0x4000), 1u);
    EXPECT_EQ(log().size(), calls) << "holding data: no library call";

    Bytes before = fill();
    EXPECT_EQ(api.Update(kIndex, 0, 0), 1u);
    EXPECT_EQ(fill(), before) << "an update changes nothing";
    EXPECT_EQ(api.GetUniquePacketID(kIndex), 6u);
    EXPECT_EQ(getU32(&before[4]), 6u);
}

TEST_F(SecurityInfoHostTest, FlaggingDmiInitsWaitsForTheRefreshFlagOnGatedCodes) {
    load();
    struct Case {
        uint32_t code;
        bool setsBeforeRefresh;
    } cases[] = {{7, false}, {20, false}, {25, false}, {1, true}, {8, true}};
    for (const Case& c : cases) {
        // The word already carries other bits, which must survive: 0x0401 | 0x4000 = 0x4401. The
        // added bit is the one DMIInit looks for.
        uint32_t word = 0x0401;
        EXPECT_EQ(api.FlagDMIInits(kIndex, c.code, 0, &word), 1u);
        EXPECT_EQ(word, c.setsBeforeRefresh ? 0x4401u : 0x0401u) << "event code " << c.code;
    }
    // The flag is raised through index 0 and yet opens the gate of gatherer 3: it is shared by the
    // whole module.
    api.FlagDMIRefresh(0);
    for (const Case& c : cases) {
        uint32_t word = 0x0401;
        EXPECT_EQ(api.FlagDMIInits(kIndex, c.code, 0, &word), 1u);
        EXPECT_EQ(word, 0x4401u) << "event code " << c.code << " after refresh";
    }
}

}  // namespace
}  // namespace gadr::testing
