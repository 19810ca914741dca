// A bag file image and an op script run through BagFile on the in-memory file
// double. Beyond crashes, hangs, leaks and undefined behaviour it checks the
// store against a model, also on images from another writer, damaged as they
// may be. Until a fault is injected, after every operation that answers
// success: every key the model tracks reads as the model says; no two live
// extents (the header, the blocks of the chain, the records) share a byte;
// and the file is not shorter than the last byte they hold. The model tracks
// the keys written or removed in the run and the records the image held
// intact (once, inside the file, over nobody's bytes); another writer's
// damaged records and their bytes are nobody's. A key the image files more
// than once is tracked from its first write or removal on, which frees every
// record of it: from then on the file holds at most one record of the key,
// and a write that answered ok reads back, wherever its entry landed beside
// the old copies; a write that failed leaves the key as it was. When the run
// starts from a
// sound file (or none) the file must end sound, holding exactly the model's
// records; after one injected fault a file that was sound, once the next
// writer has opened it, still has no overlap, no extent past its end, no key
// twice and no looping chain. A file the store creates is whole from the
// moment it has its name. The store's changes reach the file when it commits
// them, as a whole new file: each success is committed before the file is
// looked at, and a full disk, which fails some later commit and leaves the
// changes before it or after it, leaves the model as unsure as a fault.
//
// Input: flags, a size limit, the image (u16 length), then ops to the end:
//   flags  bit 0 start from the image (else there is no file), bits 1-2 the
//          entries per block of a file the store creates (1, 2, 3 or 20),
//          bit 3 a read-only store, bit 4 open at construction
//   ops    0 write KEY LEN DATA, 1 read KEY, 2 read KEY CAPACITY, 3 exists
//          KEY, 4 remove KEY, 5 compact, 6 reopen, 7 fault K KIND, 8 disk
//          room N
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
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

using Extent = std::tuple<uint32_t, uint32_t, uint32_t>;  // key, dataOffset, size

struct Span {
    uint64_t start;
    uint64_t end;
};

struct Model {
    std::map<uint32_t, Bytes> records;  // the tracked keys that have a record
    std::set<uint32_t> untracked;       // keys whose records the model does not know
    std::set<Extent> damaged;           // the image's records that were nobody's to keep
    bool holds = false;                 // no fault injected, and the store could use the file

    bool tracks(uint32_t key) const { return untracked.count(key) == 0; }
    // A write or removal of the key freed every record it had.
    void known(uint32_t key) { untracked.erase(key); }
};

// The header (with what lies before it), every block of the chain and every
// record with bytes.
std::vector<Span> spansOf(const baginspect::BagView& view, bool withRecords) {
    std::vector<Span> spans{{0, uint64_t(view.baseOffset) + bagformat::kHeaderSize}};
    for (const baginspect::BlockView& b : view.chain) spans.push_back({b.offset, uint64_t(b.offset) + view.blockSize});
    if (!withRecords) return spans;
    for (const baginspect::BlockView& b : view.chain) {
        for (const bagformat::IndexEntry& e : b.entries) {
            if (e.isRecord() && e.size > 0) spans.push_back({e.dataOffset, uint64_t(e.dataOffset) + e.size});
        }
    }
    return spans;
}

bool overlap(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

// The image's model: the first record of each key in chain order, as the
// store finds it, tracked when it is the key's only record, lies inside the
// file and shares no byte with the header, a block or another record. A key
// filed more than once is left to its first write or removal.
void modelImage(const Bytes& image, Model& model) {
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    model.holds =
        baginspect::readBag(file, 0, view, reason) && !view.chain.empty() && view.header.magic == bagformat::kDmiMagic;
    if (!model.holds) return;
    std::vector<Span> fixed = spansOf(view, false);
    std::vector<bagformat::IndexEntry> records;
    for (const baginspect::BlockView& b : view.chain) {
        for (const bagformat::IndexEntry& e : b.entries) {
            if (e.isRecord()) records.push_back(e);
        }
    }
    std::map<uint32_t, int> count;
    for (const bagformat::IndexEntry& e : records) ++count[e.key];
    for (size_t i = 0; i < records.size(); ++i) {
        const bagformat::IndexEntry& e = records[i];
        Span span{e.dataOffset, uint64_t(e.dataOffset) + e.size};
        bool intact = e.size == 0 || span.end <= image.size();
        for (const Span& f : fixed) intact = intact && (e.size == 0 || !overlap(span, f));
        for (size_t j = 0; j < records.size() && intact && e.size > 0; ++j) {
            const bagformat::IndexEntry& o = records[j];
            if (j != i && o.size > 0 && overlap(span, {o.dataOffset, uint64_t(o.dataOffset) + o.size})) intact = false;
        }
        if (!intact) model.damaged.insert({e.key, e.dataOffset, e.size});
        if (count[e.key] > 1 || !intact) {
            model.untracked.insert(e.key);
        } else {
            model.records[e.key] =
                e.size == 0 ? Bytes() : Bytes(image.begin() + e.dataOffset, image.begin() + span.end);
        }
    }
}

struct Run {
    testing::MemoryFileSystem fs;
    testing::FaultInjectingFileSystem faults{fs};
    std::unique_ptr<BagFile> store;
    BagFileOptions options;

    bool readOnly() const { return options.access == BagAccess::ReadOnly; }
    bool openNow() const { return options.opening == BagOpening::Now; }
    void open() {
        store.reset();
        store = std::make_unique<BagFile>(kPath, options);
    }
};

// The first record of each key in chain order, as the store finds it, and
// how many records each key has.
std::map<uint32_t, bagformat::IndexEntry> firstRecords(const baginspect::BagView& view,
                                                       std::map<uint32_t, int>& count) {
    std::map<uint32_t, bagformat::IndexEntry> first;
    count.clear();
    for (const baginspect::BlockView& b : view.chain) {
        for (const bagformat::IndexEntry& e : b.entries) {
            if (!e.isRecord()) continue;
            first.emplace(e.key, e);
            ++count[e.key];
        }
    }
    return first;
}

// After an operation that answered success, committed: the tracked keys read
// as the model says, from the store and from the file, and the live extents of
// the file share no byte and lie inside it. The store is asked only for keys it
// holds: a search for a key that is not filed fails on a damaged chain.
void checkAfterSuccess(Run& run, const Model& model) {
    if (!model.holds) return;
    if (!run.store->commit().ok()) fail("a commit failed with no fault and room on the disk");
    for (const auto& [key, value] : model.records) {
        if (!model.tracks(key)) continue;
        uint32_t size = 0;
        if (run.store->read(key, nullptr, size) != BagRead::Done) fail("a record the model holds cannot be read");
        if (size != value.size()) fail("a read gives another size than was written");
        Bytes bytes(size);
        uint32_t capacity = size;
        if (run.store->read(key, bytes.data(), capacity) != BagRead::Done || bytes != value) {
            fail("a read gives other bytes than were written");
        }
    }
    Bytes image = run.fs.fileBytes(kPath);
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) fail("a file the store used stopped being a bag file");
    std::map<uint32_t, int> count;
    std::map<uint32_t, bagformat::IndexEntry> first = firstRecords(view, count);
    for (uint32_t key : kKeys) {
        if (key == bagformat::kFreeKey || !model.tracks(key)) continue;
        auto held = model.records.find(key);
        auto filed = first.find(key);
        if ((held != model.records.end()) != (filed != first.end()))
            fail("the file disagrees with the model about a key");
        if (filed == first.end()) continue;
        if (count[key] > 1) fail("a key the model tracks is filed more than once");
        const bagformat::IndexEntry& e = filed->second;
        // A record of no bytes may point anywhere, past the end too.
        if (e.size != held->second.size() ||
            (e.size > 0 &&
             (uint64_t(e.dataOffset) + e.size > image.size() ||
              Bytes(image.begin() + e.dataOffset, image.begin() + e.dataOffset + e.size) != held->second))) {
            fail("the file holds other bytes for a key than were written");
        }
    }
    std::vector<Span> live = spansOf(view, false);
    for (const baginspect::BlockView& b : view.chain) {
        for (const bagformat::IndexEntry& e : b.entries) {
            if (!e.isRecord() || e.size == 0 || model.damaged.count({e.key, e.dataOffset, e.size})) continue;
            live.push_back({e.dataOffset, uint64_t(e.dataOffset) + e.size});
        }
    }
    std::sort(live.begin(), live.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    uint64_t reach = 0;
    for (const Span& s : live) {
        if (s.start < reach) fail("two live extents share bytes");
        reach = std::max(reach, s.end);
    }
    if (reach > image.size()) fail("the file is shorter than the bytes in use");
}

void runOps(FuzzInput& in, Run& run, Model& model, int& faultsArmed) {
    while (!in.done()) {
        uint8_t op = in.byte() % 9;
        uint32_t key = kKeys[in.byte() % 8];
        BagFile& store = *run.store;
        bool succeeded = false;
        switch (op) {
            case 0: {
                Bytes data = in.take(in.byte());
                succeeded = store.write(key, data.data(), static_cast<uint32_t>(data.size())).ok();
                if (run.readOnly() || key == bagformat::kFreeKey) {
                    if (succeeded) fail("a write a store must refuse succeeded");
                    break;
                }
                // A failed write leaves the key's records as they were.
                if (succeeded) {
                    model.known(key);
                    model.records[key] = data;
                }
                break;
            }
            case 1: {
                uint32_t size = 0;
                bool found = store.read(key, nullptr, size) == BagRead::Done;
                // A record another writer sized past the file is not worth a
                // buffer of its size: its read fails either way. (The file
                // itself may not hold yet what the store's image does.)
                if (size > kMaxImage) size = 0;
                Bytes bytes(size);
                uint32_t capacity = size;
                succeeded = found && store.read(key, bytes.data(), capacity) == BagRead::Done;
                if (model.holds && model.tracks(key) && succeeded != (model.records.count(key) != 0)) {
                    fail("a read disagrees with the model about a key");
                }
                break;
            }
            case 2: {
                uint32_t capacity = in.byte();
                Bytes bytes(capacity + 1, 0xA5);
                uint32_t size = capacity;
                succeeded = store.read(key, bytes.data(), size) == BagRead::Done;
                if (bytes[capacity] != 0xA5) fail("read wrote past the capacity it was given");
                break;
            }
            case 3:
                succeeded = store.exists(key);
                if (model.holds && model.tracks(key) && succeeded != (model.records.count(key) != 0)) {
                    fail("exists disagrees with the model");
                }
                break;
            case 4: {
                bool tracked = model.holds && model.tracks(key);
                bool filed = model.records.count(key) != 0;
                succeeded = store.remove(key).ok();
                if (tracked && !run.readOnly() && succeeded != filed) fail("remove disagrees with the model");
                if (succeeded) {
                    model.known(key);
                    model.records.erase(key);
                }
                break;
            }
            case 5:
                // Compaction answers nothing: it counts as a success when it
                // ran, on a file the store can open.
                (void)store.compact();
                succeeded = !run.readOnly() && store.open().ok();
                if (succeeded) (void)store.close();
                break;
            case 6:
                run.options.opening = (in.byte() & 1) != 0 ? BagOpening::Now : BagOpening::Deferred;
                run.open();
                break;
            case 7:
                run.faults.failAt(1 + in.byte() % 24,
                                  (in.byte() & 1) != 0 ? testing::FaultKind::Short : testing::FaultKind::Fail);
                model.holds = false;
                ++faultsArmed;
                break;
            case 8:
                run.fs.setCapacity(static_cast<uint32_t>(run.fs.fileBytes(kPath).size()) + in.byte() * 8u);
                model.holds = false;
                break;
        }
        if (succeeded && run.fs.hasFile(kPath)) checkAfterSuccess(run, model);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.byte();
    uint8_t limit = in.byte();
    Bytes image = in.take(in.u16() % kMaxImage);

    Run run;
    run.options.fileSystem = &run.faults;
    run.options.entriesPerBlock = kEntryChoices[(flags >> 1) & 3];
    run.options.access = (flags & 8) != 0 ? BagAccess::ReadOnly : BagAccess::ReadWrite;
    run.options.opening = (flags & 16) != 0 ? BagOpening::Now : BagOpening::Deferred;
    if (limit != 0) run.options.maxSize = 200 + 16u * limit;

    Model model;
    std::vector<std::string> problems;
    std::map<uint32_t, Bytes> stored;
    bool startsSound = true;
    if ((flags & 1) != 0) {
        run.fs.setFile(kPath, image);
        startsSound = inspect(image, problems, stored) && problems.empty() && image.size() >= bagformat::kHeaderSize &&
                      getU32(image.data()) == bagformat::kDmiMagic;
        modelImage(image, model);
    } else {
        model.holds = true;
    }
    run.open();
    // A file the store may use that it refuses would make every answer differ:
    // only a header out of range or a first block past the end can be refused.
    if (run.openNow() && !run.store->isOpen()) model.holds = false;
    int faultsArmed = 0;
    runOps(in, run, model, faultsArmed);
    run.store.reset();
    run.faults.resetCount();
    if (!run.fs.hasFile(kPath) || !startsSound) return 0;
    // What the next writer sees: a commit that a fault or a full disk cut
    // short left the file as it was, and the writable open removes what it
    // left beside it.
    run.fs.setCapacity(testing::MemoryFileSystem::kDefaultCapacity);
    if (!run.readOnly()) {
        BagFileOptions next = run.options;
        next.opening = BagOpening::Deferred;
        BagFile writer(kPath, next);
        if (writer.open().ok()) (void)writer.close();
    }

    Bytes end = run.fs.fileBytes(kPath);
    if (!inspect(end, problems, stored)) {
        if (model.holds || faultsArmed == 1) fail("a sound file stopped being a bag file");
        return 0;
    }
    if (model.holds && (!problems.empty() || stored != model.records))
        fail("the file does not hold what the model does");
    if (faultsArmed == 1 && !structurallySound(problems)) fail("one fault left the file unsound");
    return 0;
}

}  // namespace gadr::fuzz
