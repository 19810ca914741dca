// Each benchmark starts from a grown file (records put one after another into a
// new store) and keeps it in a steady state: after a window of operations the
// file is set back, untimed and uncounted, so that every timed operation finds
// the store as the first one did and the floor of flushes is the same for each.
#include "benchmarks/BagBenchmarks.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "benchmarks/BagFixture.h"
#include "benchmarks/IoMeter.h"
#include "benchmarks/Picker.h"
#include "tests/support/GrownBag.h"

namespace gadr::bench {

namespace {

using namespace bagformat;
using testing::Bytes;

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

void putNew(benchmark::State& state, BagFixture& bag, IoMeter& meter, uint32_t records) {
    Bytes payload = testing::grownRecordData(0, kRecordSize);
    uint32_t window = putNewWindow(records);
    uint32_t done = 0;
    double floor = 0;
    meter.start();
    for (auto _ : state) {
        if (done == window) {
            state.PauseTiming();
            meter.stop();
            bag.setBackAfterPutNew();
            meter.start();
            state.ResumeTiming();
            done = 0;
        }
        floor += kCommitFlushes;
        if (!bag.store().write(newKey(done), payload.data(), kRecordSize).ok() || !bag.store().commit().ok()) {
            return fail(state, "put failed");
        }
        ++done;
    }
    meter.stop();
    meter.report(state, floor);
}

// Each put writes bytes that no record held before it, so that each changes
// the file, also when a key comes up again.
void putReplace(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker) {
    Bytes payload = testing::grownRecordData(0, kRecordSize);
    uint32_t stamp = 0;
    uint32_t done = 0;
    double floor = 0;
    meter.start();
    for (auto _ : state) {
        if (done == kRemovalsPerStore) {
            state.PauseTiming();
            meter.stop();
            bag.reopen();
            meter.start();
            state.ResumeTiming();
            done = 0;
        }
        floor += kCommitFlushes;
        ++stamp;
        std::memcpy(payload.data(), &stamp, sizeof stamp);
        if (!bag.store().write(storedKey(picker.any()), payload.data(), kRecordSize).ok() ||
            !bag.store().commit().ok()) {
            return fail(state, "put failed");
        }
        ++done;
    }
    meter.stop();
    meter.report(state, floor);
}

void get(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker) {
    std::vector<uint8_t> buffer(kRecordSize);
    meter.start();
    for (auto _ : state) {
        uint32_t size = kRecordSize;
        if (bag.store().read(storedKey(picker.any()), buffer.data(), size) != BagRead::Done)
            return fail(state, "get failed");
    }
    meter.stop();
    meter.report(state, 0);
}

void exists(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker) {
    meter.start();
    for (auto _ : state) {
        if (!bag.store().exists(storedKey(picker.any()))) return fail(state, "exists failed");
    }
    meter.stop();
    meter.report(state, 0);
}

// Removed in ascending chain order and put back in it, each put-back takes the
// first free extent and the first empty slot, which its own removal left, and
// the file is as before.
void remove(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker, uint32_t records) {
    Bytes payload = testing::grownRecordData(0, kRecordSize);
    std::vector<uint32_t> picked = picker.distinctAscending(removalWindow(records));
    size_t next = 0;
    double floor = 0;
    meter.start();
    for (auto _ : state) {
        if (next == picked.size()) {
            state.PauseTiming();
            meter.stop();
            // A put-back that fails shows as a failed removal below.
            for (uint32_t i : picked) (void)bag.store().write(storedKey(i), payload.data(), kRecordSize);
            bag.reopen();
            picked = picker.distinctAscending(removalWindow(records));
            next = 0;
            meter.start();
            state.ResumeTiming();
        }
        floor += kCommitFlushes;
        if (!bag.store().remove(storedKey(picked[next++])).ok() || !bag.store().commit().ok()) {
            return fail(state, "remove failed");
        }
    }
    meter.stop();
    meter.report(state, floor);
}

void compact(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker, uint32_t records) {
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bag.writeImage();
        bag.reopen();
        // A removal that fails leaves less for the compaction, which is measured
        // against the file as it then is.
        for (uint32_t i : picker.distinctAscending(removalWindow(records))) (void)bag.store().remove(storedKey(i));
        (void)bag.store().commit();
        std::string before = bag.fileBytes();
        meter.start();
        state.ResumeTiming();
        (void)bag.store().compact();
        bool committed = bag.store().commit().ok();
        state.PauseTiming();
        meter.stop();
        if (!committed || !bag.isOpen()) return fail(state, "compaction closed the file");
        // A compaction that changed no byte commits nothing.
        floor += before != bag.fileBytes() ? kCommitFlushes : 0;
        state.ResumeTiming();
    }
    meter.report(state, floor);
}

// A commit and nothing else: the file's bytes written whole to a new file
// beside it, given the file's identity and flushed, put in its place, the
// directory flushed. The least a
// commit that changes the file costs on a file of this size.
void commitBare(benchmark::State& state, BagFixture& bag, IoMeter& meter) {
    bag.close();
    OsStatus status;
    std::unique_ptr<File> file =
        meteredFileSystem().openExisting(bag.path().c_str(), FileAccess::ReadWrite, FileShare::None, status);
    std::string prefix = bag.path() + ".new-";
    std::string temporary(prefix.size() + kTemporaryNameDigits + 1, '\0');
    if (!file) return fail(state, "cannot open the file");
    const Bytes& image = bag.image();
    uint32_t size = static_cast<uint32_t>(image.size());
    meter.start();
    for (auto _ : state) {
        std::unique_ptr<File> built = meteredFileSystem().createTemporary(
            prefix.c_str(), NewFileRights::Private, &temporary[0], static_cast<uint32_t>(temporary.size()), status);
        if (!built || !meteredFileSystem().giveIdentity(*built, *file).ok() ||
            !built->write(0, image.data(), size).ok() || !built->flush().ok()) {
            return fail(state, "the new file failed");
        }
        file = meteredFileSystem().putInPlace(std::move(built), temporary.c_str(), file, bag.path().c_str(), status);
        if (!file || !meteredFileSystem().flushDirectory(bag.path().c_str()).ok())
            return fail(state, "the replace failed");
    }
    meter.stop();
    meter.report(state, static_cast<double>(state.iterations()) * kCommitFlushes);
}

}  // namespace

void runBagBenchmark(benchmark::State& state, const Scenario& scenario) {
    BagFixture bag(scenario.records, scenario.flushing);
    if (!bag.isOpen()) return fail(state, "cannot open the grown file");
    IoMeter meter(scenario.flushing);
    Picker picker(scenario.records);
    switch (scenario.operation) {
        case Operation::PutNew:
            return putNew(state, bag, meter, scenario.records);
        case Operation::PutReplace:
            return putReplace(state, bag, meter, picker);
        case Operation::Get:
            return get(state, bag, meter, picker);
        case Operation::Exists:
            return exists(state, bag, meter, picker);
        case Operation::Remove:
            return remove(state, bag, meter, picker, scenario.records);
        case Operation::Compact:
            return compact(state, bag, meter, picker, scenario.records);
        case Operation::CommitBare:
            return commitBare(state, bag, meter);
        default:
            break;
    }
    fail(state, "no such operation on the store alone");
}

}  // namespace gadr::bench
