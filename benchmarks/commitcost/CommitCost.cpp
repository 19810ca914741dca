// What a commit costs by the size of the bag file: publishing calls that change
// the file, and puts of the op scripts of "gadr bag run", each committed on its
// own and in batches, on files of about 1.5 KB (a publication alone), 100 KiB,
// 1 MiB and 4 MiB. scripts/commit-cost.sh builds this program in this tree and
// in a copy of the last tree whose store committed through a journal, and sets
// the two side by side, so it uses only what both stores offer: the nested
// open, write, remove and commit, the module's exports, and the seam's meter.
//
// Prints one line per measurement:
//
//   CASE FILE-BYTES TIME-US CPU-US FLUSHES BYTES-WRITTEN
//
// the median of kRepetitions runs: per call or put, the time on the wall, the
// process's CPU time and the bytes it handed to write calls (wchar of
// /proc/self/io); per commit (a call, a batch of puts), the flushes counted in
// the seam, of files and of directories.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagFileRef.h"
#include "bagfile/BagFormat.h"
#include "dmi/DmiFormat.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "host/Exports.h"
#include "platform/HardwareInfoLibrary.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/ForwardingOs.h"
#include "tests/support/GrownBag.h"
#include "tests/support/TempDir.h"

namespace gadr::commitcost {

namespace {

using namespace bagformat;

constexpr const char* kBagFileName = "TRDXDMI.BAG";
constexpr uint32_t kWin32DataIndex = 0;
constexpr uint32_t kSecurityInfoIndex = 3;
// An event code that no refresh gate holds back.
constexpr uint32_t kEventCode = 1;
// Both gatherers publish this often before a file is in its steady state.
constexpr int kSettlingRounds = 2;

// The files: the records of another owner (a group the module never uses, so
// that its rows and row indexes are left alone) under the publication, enough
// of them for the file to reach the size named.
constexpr uint32_t kRecordSize = 200;
constexpr uint32_t kForeignKeyBase = 0x10000000;
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
constexpr uint32_t kFileSizes[] = {0, 100 * kKiB, kMiB, 4 * kMiB};  // 0: the publication alone

// Puts committed together: one at a time (gadr bag run --batch 1), and the
// batch that gadr bag run makes by default.
constexpr uint32_t kBatches[] = {1, 1000};

constexpr int kRepetitions = 5;
constexpr uint32_t kCallsPerRepetition = 10;
// A put that replaces a record counts as a removal, and every hundredth
// removal through one store compacts the file: each repetition of puts holds
// a hundred of them, so that it carries one compaction, as a run of puts does.
constexpr uint32_t kPutsPerRepetition = 100;
constexpr uint32_t kBatchesPerRepetition = 2;

// Status types differ between the two stores: one says true, the other ok().
inline bool succeeded(bool done) { return done; }
template <class Status>
bool succeeded(const Status& status) {
    return status.ok();
}

testing::FaultInjectingOs& meter() {
    static testing::FaultInjectingOs counted;
    return counted;
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "commit-cost: %s\n", what.c_str());
    std::exit(1);
}

double cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double wallMicroseconds() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bytes the process handed to write calls so far.
uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "wchar:") return value;
    }
    return 0;
}

// What the timed parts cost, summed over a repetition.
struct Cost {
    double wall = 0;
    double cpu = 0;
    double flushes = 0;
    double written = 0;
};

class Timed {
public:
    Timed()
        : wall_(wallMicroseconds()),
          cpu_(cpuMicroseconds()),
          flushes_(meter().count(testing::kIoFlush)),
          written_(bytesWritten()) {}

    void addTo(Cost& cost) const {
        cost.wall += wallMicroseconds() - wall_;
        cost.cpu += cpuMicroseconds() - cpu_;
        cost.flushes += meter().count(testing::kIoFlush) - flushes_;
        cost.written += static_cast<double>(bytesWritten() - written_);
    }

private:
    double wall_;
    double cpu_;
    uint32_t flushes_;
    uint64_t written_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the repetitions' costs, per operation and per commit.
void report(const char* what, uint64_t fileBytes, const std::vector<Cost>& runs, uint32_t operations,
            uint32_t commits) {
    std::vector<double> wall, cpu, flushes, written;
    for (const Cost& c : runs) {
        wall.push_back(c.wall / operations);
        cpu.push_back(c.cpu / operations);
        flushes.push_back(c.flushes / commits);
        written.push_back(c.written / operations);
    }
    std::printf("%s %llu %.1f %.1f %.3f %.0f\n", what, static_cast<unsigned long long>(fileBytes), median(wall),
                median(cpu), median(flushes), median(written));
    std::fflush(stdout);
}

struct ModuleObjects {
    HardwareInfoLibrary hardwareInfoLibrary{kHardwareInfoLibraryFileName};
    Win32Data win32Data;
    Win32WindowListInfo win32WindowList;
    Win32EnvListInfo win32EnvList;
    SecurityInfo securityInfo{hardwareInfoLibrary};
};

// Made in the module's order, so that the gatherers take their indexes 0 to 3.
void makeModuleObjects() {
    static ModuleObjects objects;
    for (uint32_t index : {kWin32DataIndex, kSecurityInfoIndex}) {
        GADR_Init(index);
        GADR_Update(index, 0, 0);
    }
}

void publish(uint32_t index) {
    if (GADR_FillDMIInfo(index, kEventCode, 0, 0) != 1) die("a publishing call failed");
}

BagFileOptions deferred() {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    return options;
}

std::vector<uint32_t> foreignKeys(uint32_t count) {
    std::vector<uint32_t> keys(count);
    for (uint32_t i = 0; i < count; ++i) keys[i] = kForeignKeyBase + i;
    return keys;
}

// Records of another owner that bring a file with the publication to about
// `size` bytes: each takes its bytes and its entry.
uint32_t foreignRecordsFor(uint32_t size, uint32_t publication) {
    if (size <= publication) return 0;
    double perRecord =
        kRecordSize + static_cast<double>(blockSizeFor(kDefaultEntriesPerBlock)) / kDefaultEntriesPerBlock;
    return static_cast<uint32_t>((size - publication) / perRecord);
}

// A bag file in a directory of its own, which the module is pointed at.
class BagDirectory {
public:
    BagDirectory() : path_(directory_.file(kBagFileName)) {
        setenv(bagfileref::kPathValueName, directory_.path().c_str(), 1);
    }
    ~BagDirectory() { unsetenv(bagfileref::kPathValueName); }

    const std::string& path() const { return path_; }
    std::string bytes() const { return testing::readFileBytes(path_); }
    void setBytes(const std::string& bytes) const { testing::writeFileBytes(path_, bytes); }

    // The foreign records, then both gatherers' publications until a further
    // call changes nothing.
    void fill(uint32_t foreignRecords) const {
        if (foreignRecords > 0) {
            testing::Bytes image = testing::grownBagImage(foreignKeys(foreignRecords), kRecordSize);
            setBytes(std::string(image.begin(), image.end()));
        }
        for (int round = 0; round < kSettlingRounds; ++round) {
            for (uint32_t index : {kWin32DataIndex, kSecurityInfoIndex}) publish(index);
        }
    }

    bool holds(uint32_t key) const {
        BagFile store(path_.c_str(), deferred());
        return store.exists(key);
    }

    void remove(uint32_t key) const {
        BagFile store(path_.c_str(), deferred());
        if (!succeeded(store.open()) || !succeeded(store.remove(key)) || !succeeded(store.close())) {
            die("cannot remove a row before a call");
        }
    }

private:
    testing::TempDir directory_;
    std::string path_;
};

// The keys of the records in the file, in chain order.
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
// first such row in chain order, found by trying each row of the publication.
uint32_t rowOfCall(const BagDirectory& bag, uint32_t index) {
    std::string steady = bag.bytes();
    for (uint32_t key : recordKeys(steady)) {
        bool moduleRow = key < kForeignKeyBase && dmiformat::instanceOfBagKey(key) != dmiformat::kIndexInstance;
        if (!moduleRow) continue;
        bag.remove(key);
        publish(index);
        bool written = bag.holds(key);
        bag.setBytes(steady);
        if (written) return key;
    }
    die("no row of the call found");
}

// The publication alone: its size, and for each publishing call a row of its own.
struct Publication {
    uint32_t size = 0;
    uint32_t win32DataRow = 0;
    uint32_t securityInfoRow = 0;
};

Publication probePublication() {
    BagDirectory bag;
    bag.fill(0);
    Publication p;
    p.size = static_cast<uint32_t>(bag.bytes().size());
    p.win32DataRow = rowOfCall(bag, kWin32DataIndex);
    p.securityInfoRow = rowOfCall(bag, kSecurityInfoIndex);
    return p;
}

// Each call finds a row of its own removed, so that it changes the file.
void measurePublishing(const Publication& publication, uint32_t index, uint32_t size) {
    uint32_t row = index == kWin32DataIndex ? publication.win32DataRow : publication.securityInfoRow;
    BagDirectory bag;
    bag.fill(foreignRecordsFor(size, publication.size));
    std::vector<Cost> runs;
    for (int r = 0; r < kRepetitions; ++r) {
        Cost cost;
        for (uint32_t n = 0; n < kCallsPerRepetition; ++n) {
            bag.remove(row);
            Timed timed;
            publish(index);
            timed.addTo(cost);
            if (!bag.holds(row)) die("the call did not write its row");
        }
        runs.push_back(cost);
    }
    report(index == kWin32DataIndex ? "publish-index-0" : "publish-index-3", bag.bytes().size(), runs,
           kCallsPerRepetition, kCallsPerRepetition);
}

// Puts as gadr bag run makes them: one store held open for the whole run, the
// ops of a batch written into it, then committed. Each put replaces a record
// of the same length with bytes it never held, so every batch changes the
// file; on the publication alone, a record of its own put first.
void measurePuts(const Publication& publication, uint32_t batch, uint32_t size) {
    BagDirectory bag;
    uint32_t foreign = foreignRecordsFor(size, publication.size);
    bag.fill(foreign);
    BagFile store(bag.path().c_str(), deferred());
    if (!succeeded(store.open())) die("cannot open the file for the puts");
    testing::Bytes payload = testing::grownRecordData(0, kRecordSize);
    std::vector<uint32_t> keys = foreignKeys(std::max<uint32_t>(foreign, 1));
    if (foreign == 0 && (!succeeded(store.write(keys[0], payload.data(), kRecordSize)) || !succeeded(store.commit()))) {
        die("cannot put the record the puts replace");
    }
    std::mt19937 random(size + batch);
    uint32_t stamp = 0;
    uint32_t batches = batch == 1 ? kPutsPerRepetition : kBatchesPerRepetition;
    std::vector<Cost> runs;
    for (int r = 0; r < kRepetitions; ++r) {
        Cost cost;
        for (uint32_t b = 0; b < batches; ++b) {
            Timed timed;
            for (uint32_t n = 0; n < batch; ++n) {
                ++stamp;
                std::memcpy(payload.data(), &stamp, sizeof stamp);
                uint32_t key = keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)];
                if (!succeeded(store.write(key, payload.data(), kRecordSize))) die("a put failed");
            }
            if (!succeeded(store.commit())) die("a batch's commit failed");
            timed.addTo(cost);
        }
        runs.push_back(cost);
    }
    if (!succeeded(store.close())) die("the store did not close");
    std::string what = "put-batch-" + std::to_string(batch);
    report(what.c_str(), bag.bytes().size(), runs, batches * batch, batches);
}

}  // namespace

}  // namespace gadr::commitcost

int main() {
    using namespace gadr::commitcost;
    gadr::ScopedOs counted(meter());
    makeModuleObjects();
    Publication publication = probePublication();
    for (uint32_t size : kFileSizes) {
        for (uint32_t index : {kWin32DataIndex, kSecurityInfoIndex}) measurePublishing(publication, index, size);
        for (uint32_t batch : kBatches) measurePuts(publication, batch, size);
    }
    return 0;
}
