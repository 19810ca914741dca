// The module's objects are made here in the order the module makes them, so
// that the gatherers take their indexes 0 to 3, and the exports are called as
// a host calls them; the publishing call is GADR_FillDMIInfo's work on the
// metered file system. The bag file lies in a directory of its own, named by
// the "DMIPATH" setting (on the Linux leg the environment variable).
#include "benchmarks/PublishBenchmarks.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagFileRef.h"
#include "bagfile/BagFormat.h"
#include "benchmarks/IoMeter.h"
#include "dmi/DmiFormat.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "host/BagLocation.h"
#include "host/Exports.h"
#include "host/GathererRegistry.h"
#include "host/Publication.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/TempDir.h"

namespace gadr::bench {

namespace {

using namespace bagformat;

constexpr uint32_t kWin32DataIndex = 0;
constexpr uint32_t kSecurityInfoIndex = 3;
// An event code that no refresh gate holds back.
constexpr uint32_t kEventCode = 1;

struct ModuleObjects {
    HardwareInfoLibrary hardwareInfoLibrary{platformSystem(), kHardwareInfoLibraryFileName};
    Win32Data win32Data{platformSystem()};
    Win32WindowListInfo win32WindowList{platformSystem()};
    Win32EnvListInfo win32EnvList{platformSystem()};
    SecurityInfo securityInfo{platformSystem(), hardwareInfoLibrary};
};

void makeModuleObjects() {
    static ModuleObjects objects;
    for (uint32_t index : {kWin32DataIndex, kSecurityInfoIndex}) {
        GADR_Init(index);
        GADR_Update(index, 0, 0);
    }
}

uint32_t indexOf(Operation operation) {
    return operation == Operation::PublishWin32Data || operation == Operation::PublishWin32DataChanging
               ? kWin32DataIndex
               : kSecurityInfoIndex;
}

// The module looks for its bag file in this directory while the setting lives.
class DmiPath {
public:
    explicit DmiPath(const std::string& directory) { setenv(baglocation::kPathValueName, directory.c_str(), 1); }
    ~DmiPath() { unsetenv(baglocation::kPathValueName); }
    DmiPath(const DmiPath&) = delete;
    DmiPath& operator=(const DmiPath&) = delete;
};

bool publish(uint32_t index) {
    static PublicationReporter reporter(platformSystem());
    return fillDmiInfo(platformSystem(), meteredFileSystem(), reporter, GathererRegistry::lookup(index), kEventCode, 0,
                       0) == 1;
}

BagFileOptions deferred() {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    options.fileSystem = &meteredFileSystem();
    return options;
}

bool holds(const std::string& path, uint32_t key) {
    BagFile store(path.c_str(), deferred());
    return store.exists(key);
}

bool removeRecord(const std::string& path, uint32_t key) {
    BagFile store(path.c_str(), deferred());
    return store.open().ok() && store.remove(key).ok() && store.close().ok();
}

// The keys of the records in a file, in chain order.
std::vector<uint32_t> recordKeys(const std::string& file) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    uint32_t entries = getHeader(bytes).entriesPerBlock;
    std::vector<uint32_t> keys;
    for (uint32_t at = getHeader(bytes).firstBlockOffset; at != kNoOffset; at = getNextBlockOffset(bytes + at)) {
        for (uint32_t m = 0; m < entries; ++m) {
            IndexEntry e = getEntry(entryAt(bytes + at, m));
            if (e.isRecord()) keys.push_back(e.key);
        }
    }
    return keys;
}

// A row that the call writes: removed before it, the call puts it back. The
// first such row in chain order, found by trying each row (not row index) of
// the steady-state file; kFreeKey when none is. The file is steady again after.
uint32_t rowOfCall(const std::string& path, uint32_t index) {
    std::string steady = testing::readFileBytes(path);
    for (uint32_t key : recordKeys(steady)) {
        if (dmiformat::instanceOfBagKey(key) == dmiformat::kIndexInstance) continue;
        bool written = removeRecord(path, key) && publish(index) && holds(path, key);
        testing::writeFileBytes(path, steady);
        if (written) return key;
    }
    return kFreeKey;
}

}  // namespace

// Steady state: both gatherers have published twice, and a further call
// leaves the file as it found it; each call then rewrites its records with the
// same bytes, the compaction at its start finds nothing to change, and the
// commit writes nothing. The changing calls find a row of theirs removed
// (untimed, uncounted) and write it again: one commit of the whole file.
void runPublishBenchmark(benchmark::State& state, const Scenario& scenario) {
    makeModuleObjects();
    testing::TempDir directory;
    DmiPath setting(directory.path());
    std::string path = directory.file("TRDXDMI.BAG");
    uint32_t index = indexOf(scenario.operation);
    bool changing = changesTheFile(scenario.operation);
    for (int round = 0; round < 2; ++round) {
        for (uint32_t g : {kWin32DataIndex, kSecurityInfoIndex}) publish(g);
    }
    std::string before = testing::readFileBytes(path);
    publish(index);
    if (before.empty() || testing::readFileBytes(path) != before) {
        state.SkipWithError("the bag file is in no steady state");
        return;
    }
    uint32_t row = changing ? rowOfCall(path, index) : kFreeKey;
    if (changing && row == kFreeKey) {
        state.SkipWithError("no row that the call writes");
        return;
    }

    IoMeter meter(scenario.flushing);
    meter.start();
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            meter.stop();
            bool removed = removeRecord(path, row);
            meter.start();
            state.ResumeTiming();
            if (!removed) return state.SkipWithError("cannot remove the row before the call");
        }
        if (!publish(index)) return state.SkipWithError("the call failed");
    }
    meter.stop();
    if (changing ? !holds(path, row) : testing::readFileBytes(path) != before) {
        return state.SkipWithError(changing ? "the call did not write its row" : "the call changed the file");
    }
    double calls = static_cast<double>(state.iterations());
    meter.report(state, changing ? calls * kCommitFlushes : 0);
    state.counters["fileBytes"] = static_cast<double>(before.size());
}

}  // namespace gadr::bench
