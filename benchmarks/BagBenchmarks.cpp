// Each benchmark starts from a grown file (records put one after another into a
// new store) and keeps it in a steady state: after a window of operations the
// file is set back, untimed and uncounted, so that every timed operation finds
// the store as the first one did and the floor of flushes is the same for each.
#include "benchmarks/BagBenchmarks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "bagfile/BagFile.h"
#include "benchmarks/IoMeter.h"
#include "benchmarks/Picker.h"
#include "tests/support/GrownBag.h"
#include "tests/support/TempDir.h"

namespace gadr::bench {

namespace {

using namespace bagformat;
using testing::Bytes;

constexpr uint32_t kBlockSize = blockSizeFor(kEntriesPerBlock);

// The floor of an operation that changes the file, committed on its own (see
// docs/performance.md): the new file, its directory.
constexpr double kCommitFloor = 2;

const Bytes& grownImage(uint32_t records) {
    static std::map<uint32_t, Bytes> images;
    auto found = images.find(records);
    if (found != images.end()) return found->second;
    std::vector<uint32_t> keys(records);
    for (uint32_t i = 0; i < records; ++i) keys[i] = storedKey(i);
    return images.emplace(records, testing::grownBagImage(keys, kRecordSize)).first->second;
}

// With flushing a no-op the file lies in memory (tmpfs), where nothing is
// flushed anyway: on a disk's file system, writes to the pages of a large file
// that no flush settles cost the kernel more than the store's own work, and
// they grow with the file.
std::string directoryFor(Flushing flushing) {
    const char* inMemory = "/dev/shm";
    std::error_code error;
    if (flushing == Flushing::NoOp && std::filesystem::is_directory(inMemory, error)) return inMemory;
    return std::filesystem::temp_directory_path().string();
}

// The offsets of the chain's blocks in a file image.
std::vector<uint32_t> chainOffsets(const Bytes& image) {
    std::vector<uint32_t> offsets;
    for (uint32_t at = getHeader(image.data()).firstBlockOffset; at != kNoOffset;
         at = getNextBlockOffset(image.data() + at)) {
        offsets.push_back(at);
    }
    return offsets;
}

// A grown file and a writable store on it, opened without the compaction that
// a store opened at construction makes, and held open like a publishing call's;
// each timed operation is committed on its own, as through a store without
// open now, so that it pays its own commit.
class BagFixture {
public:
    BagFixture(uint32_t records, Flushing flushing)
        : records_(records),
          image_(grownImage(records)),
          directory_(directoryFor(flushing)),
          path_(directory_.file("TRDXDMI.BAG")) {
        writeImage();
        reopen();
    }

    BagFile& store() { return *store_; }
    const Bytes& image() const { return image_; }
    bool isOpen() const { return store_ && store_->isOpen(); }
    const std::string& path() const { return path_; }

    void close() { store_.reset(); }

    void reopen() {
        store_.reset();
        BagFileOptions options;
        options.entriesPerBlock = kEntriesPerBlock;
        options.opening = BagOpening::Deferred;
        store_ = std::make_unique<BagFile>(path_.c_str(), options);
        // Held open without the compaction of construction; a store that does
        // not open fails the benchmark at its first operation.
        (void)store_->open();
    }

    void writeImage() {
        close();
        testing::writeFileBytes(path_, std::string(image_.begin(), image_.end()));
        settle();
    }

    // Puts of new keys change only the last block of the chain and append.
    void setBackAfterPutNew() {
        close();
        std::filesystem::resize_file(path_, image_.size());
        uint32_t last = testing::grownLastBlockOffset(records_, kRecordSize);
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(last);
        file.write(reinterpret_cast<const char*>(image_.data()) + last,
                   static_cast<std::streamsize>(image_.size() - last));
        file.close();
        settle();
        reopen();
    }

    std::string fileBytes() const { return testing::readFileBytes(path_); }

private:
    // Flushes what was written around the store, past the meter, so that no
    // timed flush carries it.
    void settle() {
        OsStatus status;
        std::unique_ptr<File> file =
            platformOs().openExisting(path_.c_str(), FileAccess::ReadWrite, FileShare::None, status);
        if (file) (void)file->flush();
    }

    uint32_t records_;
    const Bytes& image_;
    testing::TempDir directory_;
    std::string path_;
    std::unique_ptr<BagFile> store_;
};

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
        floor += kCommitFloor;
        if (!bag.store().write(newKey(done), payload.data(), kRecordSize).ok() || !bag.store().commit().ok()) {
            return fail(state, "put failed");
        }
        ++done;
    }
    meter.stop();
    meter.report(state, floor);
}

void putReplace(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker) {
    Bytes payload = testing::grownRecordData(0, kRecordSize);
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
        floor += kCommitFloor;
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
        floor += kCommitFloor;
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
        floor += before != bag.fileBytes() ? kCommitFloor : 0;
        state.ResumeTiming();
    }
    meter.report(state, floor);
}

// The cost of one flush as the store makes it on a file of this size: an
// index block of the chain, picked at random, written in place and flushed. Or
// the two flushes of a commit and nothing else: the file's bytes written whole
// to a new file beside it and flushed, put in its place, the directory flushed.
void flush(benchmark::State& state, BagFixture& bag, IoMeter& meter, Picker& picker, bool commit) {
    std::vector<uint32_t> blocks = chainOffsets(bag.image());
    bag.close();
    OsStatus status;
    std::unique_ptr<File> file = os().openExisting(bag.path().c_str(), FileAccess::ReadWrite, FileShare::None, status);
    std::string temporary = bag.path() + ".new";
    if (!file) return fail(state, "cannot open the file");
    const Bytes& image = bag.image();
    uint32_t size = static_cast<uint32_t>(image.size());
    meter.start();
    for (auto _ : state) {
        if (commit) {
            std::unique_ptr<File> built = os().createNew(temporary.c_str(), status);
            if (!built || !built->write(0, image.data(), size).ok() || !built->flush().ok()) {
                return fail(state, "the new file failed");
            }
            file = os().putInPlace(std::move(built), temporary.c_str(), std::move(file), bag.path().c_str(), status);
            if (!file || !os().flushDirectory(bag.path().c_str()).ok()) return fail(state, "the replace failed");
            continue;
        }
        uint32_t at = blocks[picker.any() % blocks.size()];
        if (!file->write(at, image.data() + at, kBlockSize).ok() || !file->flush().ok()) {
            return fail(state, "flush failed");
        }
    }
    meter.stop();
    meter.report(state, static_cast<double>(state.iterations()) * (commit ? kCommitFloor : 1));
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
        case Operation::Flush:
            return flush(state, bag, meter, picker, false);
        case Operation::FlushCommit:
            return flush(state, bag, meter, picker, true);
        case Operation::PublishWin32Data:
        case Operation::PublishSecurityInfo:
            break;
    }
    fail(state, "no such operation on the store alone");
}

}  // namespace gadr::bench
