// The module's objects are made here in the order the module makes them, so
// that the gatherers take their indexes 0 to 3, and the exports are called as
// a host calls them. The bag file lies in a directory of its own, named by the
// "DMIPATH" setting (on the Linux leg the environment variable).
#include "benchmarks/PublishBenchmarks.h"

#include <cstdlib>
#include <string>

#include "bagfile/BagFileRef.h"
#include "bagfile/BagFormat.h"
#include "benchmarks/IoMeter.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "host/Exports.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/TempDir.h"

namespace gadr::bench {

namespace {

using namespace bagformat;

constexpr uint32_t kWin32DataIndex = 0;
constexpr uint32_t kSecurityInfoIndex = 3;
// An event code that no refresh gate holds back.
constexpr uint32_t kEventCode = 1;
// One call is one transaction: the journal, its directory, the bag file.
constexpr uint32_t kFlushesPerCall = 3;
// Win32Data: group 3's row and its row index. SecurityInfo: thirteen rows and
// four row indexes.
constexpr uint32_t kWin32DataRecords = 2;
constexpr uint32_t kSecurityInfoRecords = 17;

struct ModuleObjects {
    HardwareInfoLibrary hardwareInfoLibrary{kHardwareInfoLibraryFileName};
    Win32Data win32Data;
    Win32WindowListInfo win32WindowList;
    Win32EnvListInfo win32EnvList;
    SecurityInfo securityInfo{hardwareInfoLibrary};
};

void makeModuleObjects() {
    static ModuleObjects objects;
    for (uint32_t index : {kWin32DataIndex, kSecurityInfoIndex}) {
        GADR_Init(index);
        GADR_Update(index, 0, 0);
    }
}

uint32_t chainBlocks(const std::string& file) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    uint32_t blocks = 0;
    for (uint32_t at = getHeader(bytes).firstBlockOffset; at != kNoOffset; at = getNextBlockOffset(bytes + at)) {
        ++blocks;
    }
    return blocks;
}

}  // namespace

uint32_t recordsPublished(Operation operation) {
    return operation == Operation::PublishWin32Data ? kWin32DataRecords : kSecurityInfoRecords;
}

// Steady state: both gatherers have published twice, and a further call
// leaves the file as it found it; each call then rewrites its records with the
// same bytes, and the compaction at its start finds nothing to change.
void runPublishBenchmark(benchmark::State& state, const Scenario& scenario) {
    makeModuleObjects();
    testing::TempDir directory;
    setenv(bagfileref::kPathValueName, directory.path().c_str(), 1);
    std::string path = directory.file("TRDXDMI.BAG");
    uint32_t index = scenario.operation == Operation::PublishWin32Data ? kWin32DataIndex : kSecurityInfoIndex;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t g : {kWin32DataIndex, kSecurityInfoIndex}) GADR_FillDMIInfo(g, kEventCode, 0, 0);
    }
    std::string before = testing::readFileBytes(path);
    GADR_FillDMIInfo(index, kEventCode, 0, 0);
    if (before.empty() || testing::readFileBytes(path) != before) {
        state.SkipWithError("the bag file is in no steady state");
        return;
    }

    IoMeter meter(scenario.flushing);
    meter.start();
    for (auto _ : state) {
        if (GADR_FillDMIInfo(index, kEventCode, 0, 0) != 1) {
            state.SkipWithError("the call failed");
            return;
        }
    }
    meter.stop();
    double calls = static_cast<double>(state.iterations());
    meter.report(state, calls * kFlushesPerCall);
    state.counters["chainBlocks"] = chainBlocks(before);
    unsetenv(bagfileref::kPathValueName);
}

}  // namespace gadr::bench
