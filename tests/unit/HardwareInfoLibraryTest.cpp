#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/HardwareInfoLibrary.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/FakeHardwareInfoSystem.h"

namespace gadr {
namespace {

using Log = std::vector<std::string>;

// Nonzero, so that putting the earlier mode back can be told from resetting it to zero.
constexpr uint32_t kPreviousMode = 4;
constexpr uint8_t kPattern = 0xA7;
constexpr uint32_t kSizePattern = 0x5A5A5A5A;

// With these flags a load that fails reports it through its return value and shows no system
// message box.
const std::string kLoadMode = std::to_string(kSemFailCriticalErrors | kSemNoOpenFileErrorBox);

// The log of a construction that loaded the library and looked up its five
// entry points.
Log loadAndLookupLog() {
    // The earlier mode is back before the first lookup. All five lookups are expected even when a
    // symbol is missing, so one absent entry point does not stop the search for the rest.
    return {"setErrorMode " + kLoadMode,
            "loadLibrary DARORA32.DLL in mode " + kLoadMode,
            "setErrorMode " + std::to_string(kPreviousMode),
            "findSymbol HWIQ_Init",
            "findSymbol HWIQ_Close",
            "findSymbol HWIQ_GetSystemIDField",
            "findSymbol HWIQ_GetSystemConfiguration",
            "findSymbol HWIQ_GetCMOSConfiguration"};
}

Log withoutLookups(Log log) {
    // The first three entries set the mode, try the load and restore the mode; a failed load must
    // go no further.
    log.resize(3);
    return log;
}

class HardwareInfoLibraryTest : public ::testing::Test {
protected:
    HardwareInfoLibraryTest() { fake.errorMode = kPreviousMode; }

    // The three queries with buffers and counts filled with a pattern; true
    // for each that was answered by the library (with the fake's result 7).
    struct Answers {
        bool systemId, configuration, cmos;
        bool untouched;  // every query that answered 0 left its arguments alone
    };
    Answers query(HardwareInfoLibrary& library) {
        Answers answers{};
        answers.untouched = true;
        uint8_t buffer[96];
        uint32_t size = kSizePattern;
        auto answered = [&](uint32_t result, bool withSize) {
            // 7 has to match the fake's queryResult. A result of 0 marks a query that was not
            // forwarded, and any other value fails the test.
            if (result == 7) return true;
            EXPECT_EQ(result, 0u);
            for (uint8_t b : buffer) answers.untouched = answers.untouched && b == kPattern;
            answers.untouched = answers.untouched && (!withSize || size == kSizePattern);
            return false;
        };
        std::memset(buffer, kPattern, sizeof buffer);
        answers.systemId = answered(library.GetSystemIDField(buffer), false);
        // Refilled before each query, so that what one call wrote is not held against the next.
        std::memset(buffer, kPattern, sizeof buffer);
        size = kSizePattern;
        answers.configuration = answered(library.GetSystemConfiguration(buffer, &size), true);
        std::memset(buffer, kPattern, sizeof buffer);
        size = kSizePattern;
        answers.cmos = answered(library.GetCMOSConfiguration(buffer, &size), true);
        return answers;
    }

    FakeHardwareInfoSystem fake;
};

TEST_F(HardwareInfoLibraryTest, WithoutTheLibraryNothingIsCalledAndTheQueriesAnswerZero) {
    fake.present = false;
    {
        HardwareInfoLibrary library(fake, kHardwareInfoLibraryFileName);
        EXPECT_FALSE(library.loaded());
        EXPECT_EQ(library.initialised(), 0u);
        EXPECT_EQ(library.loadCount(), 0u);
        Answers answers = query(library);
        EXPECT_FALSE(answers.systemId || answers.configuration || answers.cmos);
        EXPECT_TRUE(answers.untouched);
    }
    EXPECT_EQ(fake.log, withoutLookups(loadAndLookupLog())) << "the error mode is restored, nothing is unloaded";
    EXPECT_EQ(fake.errorMode, kPreviousMode);
}

TEST_F(HardwareInfoLibraryTest, TheStatesOfTheBinding) {
    struct Case {
        const char* name;
        uint32_t initResult;
        std::set<std::string> missing;
        uint32_t initialised;
        bool systemId, configuration, cmos;  // forwarded
        bool closed;
    } cases[] = {
        {"initialised with 5", 5, {}, 5, true, true, true, true},
        {"HWIQ_Init returns 0", 0, {}, 0, false, false, false, false},
        {"HWIQ_Init missing", 5, {hwiq::kInit}, 0, false, false, false, false},
        {"HWIQ_GetCMOSConfiguration missing", 1, {hwiq::kGetCMOSConfiguration}, 1, true, true, false, true},
        {"HWIQ_GetSystemIDField missing", 1, {hwiq::kGetSystemIDField}, 1, false, true, true, true},
        {"HWIQ_Close missing", 1, {hwiq::kClose}, 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.log.clear();
        fake.calls.clear();
        fake.initResult = c.initResult;
        fake.missing = c.missing;
        fake.queryResult = 7;
        {
            HardwareInfoLibrary library(fake, kHardwareInfoLibraryFileName);
            EXPECT_TRUE(library.loaded());
            EXPECT_EQ(library.initialised(), c.initialised);
            EXPECT_EQ(library.loadCount(), 1u);
            Answers answers = query(library);
            EXPECT_EQ(answers.systemId, c.systemId);
            EXPECT_EQ(answers.configuration, c.configuration);
            EXPECT_EQ(answers.cmos, c.cmos);
            EXPECT_TRUE(answers.untouched);
        }
        Log expected = loadAndLookupLog();
        if (c.missing.count(hwiq::kInit) == 0) expected.push_back(hwiq::kInit);
        if (c.systemId) expected.push_back(hwiq::kGetSystemIDField);
        if (c.configuration) expected.push_back(hwiq::kGetSystemConfiguration);
        if (c.cmos) expected.push_back(hwiq::kGetCMOSConfiguration);
        if (c.closed) expected.push_back(hwiq::kClose);
        expected.push_back("freeLibrary");
        EXPECT_EQ(fake.log, expected);
    }
}

TEST_F(HardwareInfoLibraryTest, QueryArgumentsArriveUnchangedAndTheResultComesBack) {
    fake.queryResult = 7;
    HardwareInfoLibrary library(fake, kHardwareInfoLibraryFileName);
    uint8_t buffer[96] = {};
    uint32_t size = 40;
    EXPECT_EQ(library.GetSystemIDField(buffer), 7u);
    EXPECT_EQ(library.GetSystemConfiguration(buffer + 1, &size), 7u);
    size = 12;
    EXPECT_EQ(library.GetCMOSConfiguration(buffer + 2, &size), 7u);
    ASSERT_EQ(fake.calls.size(), 4u);
    EXPECT_EQ(fake.calls[1].buffer, buffer);
    EXPECT_EQ(fake.calls[2].buffer, buffer + 1);
    EXPECT_EQ(fake.calls[2].size, &size);
    EXPECT_EQ(fake.calls[2].capacity, 40u);
    EXPECT_EQ(fake.calls[3].buffer, buffer + 2);
    EXPECT_EQ(fake.calls[3].size, &size);
    EXPECT_EQ(fake.calls[3].capacity, 12u);
}

TEST_F(HardwareInfoLibraryTest, ASecondLoadRequestOnlyCountsAndTeardownUnloadsOnce) {
    {
        HardwareInfoLibrary library(fake, kHardwareInfoLibraryFileName);
        EXPECT_TRUE(library.load());
        EXPECT_EQ(library.loadCount(), 2u);
    }
    Log loads, frees;
    for (const std::string& entry : fake.log) {
        if (entry.rfind("loadLibrary", 0) == 0) loads.push_back(entry);
        if (entry == "freeLibrary") frees.push_back(entry);
    }
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(frees.size(), 1u);
}

TEST_F(HardwareInfoLibraryTest, ANullFileNameLoadsNothing) {
    {
        HardwareInfoLibrary library(fake, nullptr);
        EXPECT_FALSE(library.loaded());
        EXPECT_EQ(library.initialised(), 0u);
        EXPECT_FALSE(library.load());
    }
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(HardwareInfoLibraryTest, WithoutMemoryForTheFileNameNothingIsLoaded) {
    {
        testing::AllocationFailure failure(1);
        HardwareInfoLibrary library(fake, kHardwareInfoLibraryFileName);
        ASSERT_TRUE(failure.fired());
        EXPECT_FALSE(library.loaded());
        EXPECT_EQ(query(library).systemId, false);
    }
    EXPECT_TRUE(fake.log.empty());
}

}  // namespace
}  // namespace gadr
