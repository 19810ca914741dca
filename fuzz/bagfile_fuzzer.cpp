// A bag file image and an op script run through BagFile on the in-memory file
// double. Beyond crashes, hangs, leaks and undefined behaviour it checks the
// store against a model: when the run starts from a sound file (or none) and
// no fault is injected, every answer matches the model and the file ends sound
// holding exactly the model's records; after one injected fault a file that was
// sound still has no overlap, no extent past its end, no key twice and no
// looping chain. (A file being created is another matter: a fault between its
// creation and its first block leaves it short, as the order of creation must.)
//
// Input: flags, a size limit, the image (u16 length), then ops to the end:
//   flags  bit 0 start from the image (else there is no file), bits 1-2 the
//          entries per block of a file the store creates (1, 2, 3 or 20),
//          bit 3 a read-only store, bit 4 open at construction
//   ops    0 write KEY LEN DATA, 1 read KEY, 2 read KEY CAPACITY, 3 exists
//          KEY, 4 remove KEY, 5 compact, 6 reopen, 7 fault K KIND, 8 disk
//          room N
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/ImageFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tools/baginspect/BagInspector.h"

namespace gadr::fuzz {
namespace {

using testing::Bytes;
using testing::ImageFile;

constexpr char kPath[] = "FUZZ.BAG";
constexpr size_t kMaxImage = 8192;
constexpr uint32_t kKeys[] = {0, 1, 2, 3, 0x00030001, 0x0003FFFF, 0xFFFFFFFF, 0x7FFFFFFF};
constexpr uint32_t kEntryChoices[] = {1, 2, 3, 20};

// The problems the inspector finds, and the records, of an image that reads as
// a bag file; false when it does not.
bool inspect(const Bytes& image, std::vector<std::string>& problems, std::map<uint32_t, Bytes>& records) {
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) return false;
    problems = baginspect::checkBag(view);
    records.clear();
    for (const bagformat::IndexEntry& e : baginspect::recordsByKey(view)) {
        // A record of no bytes may point anywhere, past the end too.
        if (e.size == 0) {
            records[e.key] = Bytes();
        } else if (uint64_t(e.dataOffset) + e.size <= image.size()) {
            records[e.key] = Bytes(image.begin() + e.dataOffset, image.begin() + e.dataOffset + e.size);
        }
    }
    return true;
}

// What a single fault may leave: anything but lost space accounting.
bool structurallySound(const std::vector<std::string>& problems) {
    for (const std::string& p : problems) {
        if (p.find("but no extent") == std::string::npos) return false;
    }
    return true;
}

void fail(const char* what) {
    std::fprintf(stderr, "bagfile fuzzer: %s\n", what);
    __builtin_trap();
}

struct Run {
    testing::MemoryFileSystemOs fs;
    testing::FaultInjectingOs faults{fs};
    std::unique_ptr<BagFile> store;
    BagFileOptions options;

    bool readOnly() const { return options.access == BagAccess::ReadOnly; }
    bool openNow() const { return options.opening == BagOpening::Now; }
    void open() {
        store.reset();
        store = std::make_unique<BagFile>(kPath, options);
    }
};

void runOps(FuzzInput& in, Run& run, std::map<uint32_t, Bytes>& model, bool& modelHolds, int& faultsArmed) {
    while (!in.done()) {
        uint8_t op = in.byte() % 9;
        uint32_t key = kKeys[in.byte() % 8];
        BagFile& store = *run.store;
        switch (op) {
            case 0: {
                Bytes data = in.take(in.byte());
                bool written = store.write(key, data.data(), static_cast<uint32_t>(data.size()));
                if (run.readOnly() || key == bagformat::kFreeKey) {
                    if (written) fail("a write a store must refuse succeeded");
                } else if (written) {
                    model[key] = data;
                } else {
                    // The old record is freed before the new one is placed.
                    model.erase(key);
                }
                break;
            }
            case 1: {
                uint32_t size = 0;
                bool found = store.read(key, nullptr, size) == BagRead::Done;
                // A record another writer sized past the file is not worth a
                // buffer of its size: its read fails either way.
                if (size > run.fs.fileBytes(kPath).size()) size = 0;
                Bytes bytes(size);
                uint32_t capacity = size;
                bool read = found && store.read(key, bytes.data(), capacity) == BagRead::Done;
                if (modelHolds) {
                    auto it = model.find(key);
                    if ((it != model.end()) != read) fail("read disagrees with the model about a key");
                    if (read && it->second != bytes) fail("read gives other bytes than were written");
                }
                break;
            }
            case 2: {
                uint32_t capacity = in.byte();
                Bytes bytes(capacity + 1, 0xA5);
                uint32_t size = capacity;
                bool read = store.read(key, bytes.data(), size) == BagRead::Done;
                if (bytes[capacity] != 0xA5) fail("read wrote past the capacity it was given");
                if (modelHolds && read && model.count(key) && size != model[key].size()) fail("wrong size");
                break;
            }
            case 3:
                if (modelHolds && store.exists(key) != (model.count(key) != 0)) fail("exists disagrees");
                break;
            case 4: {
                bool removed = store.remove(key);
                if (modelHolds && !run.readOnly() && removed != (model.count(key) != 0)) fail("remove disagrees");
                if (removed) model.erase(key);
                break;
            }
            case 5:
                store.compact();
                break;
            case 6:
                run.options.opening = (in.byte() & 1) != 0 ? BagOpening::Now : BagOpening::Deferred;
                run.open();
                break;
            case 7:
                run.faults.failAt(1 + in.byte() % 24,
                                  (in.byte() & 1) != 0 ? testing::FaultKind::Short : testing::FaultKind::Fail);
                modelHolds = false;
                ++faultsArmed;
                break;
            case 8:
                run.fs.setCapacity(static_cast<uint32_t>(run.fs.fileBytes(kPath).size()) + in.byte() * 8u);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.byte();
    uint8_t limit = in.byte();
    Bytes image = in.take(in.u16() % kMaxImage);

    Run run;
    ScopedOs scoped(run.faults);
    run.options.entriesPerBlock = kEntryChoices[(flags >> 1) & 3];
    run.options.access = (flags & 8) != 0 ? BagAccess::ReadOnly : BagAccess::ReadWrite;
    run.options.opening = (flags & 16) != 0 ? BagOpening::Now : BagOpening::Deferred;
    if (limit != 0) run.options.maxSize = 200 + 16u * limit;

    std::map<uint32_t, Bytes> model;
    std::vector<std::string> problems;
    bool startsSound = true;
    if ((flags & 1) != 0) {
        run.fs.setFile(kPath, image);
        startsSound = inspect(image, problems, model) && problems.empty() &&
                      image.size() >= bagformat::kHeaderSize &&
                      getU32(image.data()) == bagformat::kDmiMagic;
    }
    run.open();
    // A sound file the store refuses would make every answer differ: only a
    // header out of range or a first block past the end can be refused.
    bool modelHolds = startsSound && (run.store->isOpen() || !run.openNow());
    int faultsArmed = 0;
    runOps(in, run, model, modelHolds, faultsArmed);
    run.store.reset();
    run.faults.resetCount();

    Bytes end = run.fs.fileBytes(kPath);
    if (!run.fs.hasFile(kPath) || !startsSound) return 0;
    // Created here, and cut short by a full disk or a fault: refused from then on.
    if ((flags & 1) == 0 && end.size() < bagformat::kHeaderSize + bagformat::blockSizeFor(run.options.entriesPerBlock)) return 0;
    std::map<uint32_t, Bytes> stored;
    if (!inspect(end, problems, stored)) {
        // A file the store was creating when the disk ran full or a fault
        // struck stays short of a header: that is the one window the order of
        // creation leaves.
        if ((flags & 1) != 0 && (modelHolds || faultsArmed == 1)) fail("a sound file stopped being a bag file");
        return 0;
    }
    if (modelHolds && (!problems.empty() || stored != model)) fail("the file does not hold what the model does");
    if ((flags & 1) != 0 && faultsArmed == 1 && !structurallySound(problems)) fail("one fault left the file unsound");
    return 0;
}

}  // namespace gadr::fuzz
