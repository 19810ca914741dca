// The module's teardown at unload, as the host-library stand-ins see it. The
// hardware-information library's stand-in logs every call with the module's
// count of gatherers at that moment: HWIQ_Close comes once all four gatherers
// are gone, and the library is unloaded after it. The message library, loaded
// by the first text the module looks up, is unloaded with the module. A
// library that the module frees while it is being unloaded itself goes only
// once the loader is done with the module (on both legs), so where among the
// module's own teardown steps the message library was freed does not show
// here; the unit tests of the registry and of the message library cover that.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/PublishFixture.h"
#include "tests/support/Environment.h"

namespace gadr::testing {
namespace {

const char* const kSettings[] = {"DARORA32_LOG", "QTXMSG32_LOG", "STANDIN_GATHERER_COUNT"};

using Log = std::vector<std::string>;

class TeardownTest : public PublishFixture {
protected:
    void SetUp() override {
        if (!standinsExpected()) GTEST_SKIP() << "needs the host-library stand-ins on the search path";
        for (const char* name : kSettings) unsetEnv(name);
        // One file for both, so that it holds their lines in the order they came.
        setEnv("DARORA32_LOG", logPath_);
        setEnv("QTXMSG32_LOG", logPath_);
        PublishFixture::SetUp();
    }

    void TearDown() override {
        PublishFixture::TearDown();
        for (const char* name : kSettings) unsetEnv(name);
    }

    // Loads the module afresh, lets the stand-in ask it for its count and
    // starts the log.
    void loadCounted() {
        load();
        char address[32];
        std::snprintf(address, sizeof address, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(api.NumGatherers)));
        setEnv("STANDIN_GATHERER_COUNT", address);
        writeFileBytes(logPath_, "");
    }

    // What the stand-ins logged since loadCounted, the unload included.
    Log unloadedLog() {
        unload();
        unsetEnv("STANDIN_GATHERER_COUNT");
        return readFileLines(logPath_);
    }

private:
    std::string logPath_ = dir.file("standins.log");
};

TEST_F(TeardownTest, TheHardwareLibraryIsClosedOnceTheGatherersAreGoneAndBothLibrariesUnloaded) {
    struct Case {
        const char* name;
        std::function<void(hostside::ModuleApi&)> calls;
        Log inOrder;  // the log's first lines
        Log unloads;  // then these, in the order the loader takes them
    } cases[] = {
        {"nothing looked up: the message library is never loaded",
         [](hostside::ModuleApi& api) { EXPECT_EQ(api.NumGatherers(), 4); },
         {"HWIQ_Close, 0 gatherers"},
         {"unload"}},
        // The stand-in's typical machine has security flags: the snapshot
        // takes the CMOS image too.
        {"a snapshot of the security settings, while all four are there",
         [](hostside::ModuleApi& api) { EXPECT_EQ(api.Init(3), 1u); },
         {"HWIQ_GetSystemConfiguration, 4 gatherers", "HWIQ_GetSystemConfiguration, 4 gatherers",
          "HWIQ_GetCMOSConfiguration, 4 gatherers", "HWIQ_GetCMOSConfiguration, 4 gatherers",
          "HWIQ_Close, 0 gatherers"},
         {"unload"}},
        {"publishing the operating system loads the message library",
         [](hostside::ModuleApi& api) {
             EXPECT_EQ(api.Update(0, 0, 0), 1u);
             EXPECT_EQ(api.FillDMIInfo(0, 1, 0, 0), 1u);
         },
         {"QTXMSG32 load", "HWIQ_Close, 0 gatherers"},
         {"QTXMSG32 unload", "unload"}},
    };
    for (const Case& c : cases) {
        loadCounted();
        c.calls(api);
        Log log = unloadedLog();
        ASSERT_EQ(log.size(), c.inOrder.size() + c.unloads.size()) << c.name << ": " << ::testing::PrintToString(log);
        EXPECT_EQ(Log(log.begin(), log.begin() + c.inOrder.size()), c.inOrder) << c.name;
        Log unloads(log.begin() + c.inOrder.size(), log.end());
        Log expected = c.unloads;
        std::sort(unloads.begin(), unloads.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(unloads, expected) << c.name;
    }
}

}  // namespace
}  // namespace gadr::testing
