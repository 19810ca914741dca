// "gadr bag recover" on any bytes as the damaged file, recovered once for the
// DMI store (its records judged as DMI rows and row indexes) and once for any
// store, the new file written through BagFile on the in-memory file double.
// Beyond crashes, hangs and reads outside the input it checks, read apart
// from the recovery with the inspector: every entry with a key in the chain
// walked is kept or dropped, once; the records kept are the first of their
// key in chain order, one a key, inside the file and apart from the header,
// the blocks and each other. Whenever the new file is written it is sound by
// the inspector's check, has the old file's magic and entries per block,
// files exactly the records kept, each of which reads back through the store
// byte for byte, and for the DMI store its records decode.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/ImageFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tools/baginspect/BagInspector.h"
#include "tools/baginspect/BagRecovery.h"
#include "tools/gadr/decoders/DmiView.h"

namespace gadr::fuzz {
namespace {

using bagformat::IndexEntry;
using testing::Bytes;
using testing::ImageFile;

constexpr char kNewPath[] = "NEW.BAG";

void fail(const char* what) {
    std::fprintf(stderr, "bag recover fuzzer: %s\n", what);
    __builtin_trap();
}

using Extent = std::tuple<uint32_t, uint32_t, uint32_t>;  // key, dataOffset, size

Extent extentOf(const IndexEntry& e) { return {e.key, e.dataOffset, e.size}; }

std::vector<std::string> dmiProblems(uint32_t key, const uint8_t* bytes, uint32_t size) {
    return tool::dmiRecordProblems(tool::DmiRecord{key, std::vector<uint8_t>(bytes, bytes + size)});
}

struct Span {
    uint64_t start;
    uint64_t end;
};

// The entries with a key decided on are those of the chain walked, each once;
// the records kept are each key's first in chain order, inside the file, and
// share no byte with the header, a block or each other.
void checkDecisions(const Bytes& image, const baginspect::Recovery& recovery) {
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) fail("the recovery read a file the inspector does not");
    std::vector<Extent> filed;
    std::map<uint32_t, Extent> first;
    std::vector<Span> taken{{0, bagformat::kHeaderSize}};
    for (const baginspect::BlockView& b : view.chain) {
        taken.push_back({b.offset, uint64_t(b.offset) + view.blockSize});
        for (const IndexEntry& e : b.entries) {
            if (e.isFree()) continue;
            filed.push_back(extentOf(e));
            if (e.isRecord()) first.emplace(e.key, extentOf(e));
        }
    }
    std::vector<Extent> decided;
    for (const IndexEntry& e : recovery.kept) decided.push_back(extentOf(e));
    for (const baginspect::DroppedRecord& d : recovery.dropped) {
        if (d.reason.empty()) fail("a record was dropped without a reason");
        decided.push_back(extentOf(d.entry));
    }
    std::sort(filed.begin(), filed.end());
    std::sort(decided.begin(), decided.end());
    if (decided != filed) fail("the records kept and dropped are not the entries of the chain");

    for (size_t i = 0; i < recovery.kept.size(); ++i) {
        const IndexEntry& e = recovery.kept[i];
        if (i > 0 && recovery.kept[i - 1].key >= e.key) fail("the records kept are not one a key, in key order");
        if (first[e.key] != extentOf(e)) fail("a record kept is not its key's first in chain order");
        if (e.size == 0) continue;
        Span span{e.dataOffset, uint64_t(e.dataOffset) + e.size};
        if (span.end > image.size()) fail("a record kept runs past the end of the file");
        taken.push_back(span);
    }
    std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < taken.size(); ++i) {
        if (taken[i].start < taken[i - 1].end) fail("a record kept shares bytes with the header, a block or another");
    }
}

// The new file is sound, made like the old one, and holds exactly the
// records kept, byte for byte, read through the store.
void checkNewFile(testing::MemoryFileSystem& fs, const Bytes& image, const baginspect::Recovery& recovery, bool dmi) {
    Bytes made = fs.fileBytes(kNewPath);
    ImageFile file(made);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) fail("the new file is not a bag file");
    if (!baginspect::checkBag(view).empty()) fail("the new file is not sound");
    if (view.header.magic != recovery.view.header.magic ||
        view.header.entriesPerBlock != recovery.view.header.entriesPerBlock) {
        fail("the new file has another magic or entries per block than the old one");
    }
    std::vector<IndexEntry> records = baginspect::recordsByKey(view);
    if (records.size() != recovery.kept.size()) fail("the new file files another number of records");
    std::vector<tool::DmiRecord> decoded;
    BagFileOptions options;
    options.magic = view.header.magic;
    options.access = BagAccess::ReadOnly;
    options.opening = BagOpening::Deferred;
    options.fileSystem = &fs;
    BagFile store(kNewPath, options);
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexEntry& kept = recovery.kept[i];
        if (records[i].key != kept.key) fail("the new file files other keys than were kept");
        Bytes expected(image.begin() + (kept.size == 0 ? 0 : kept.dataOffset),
                       image.begin() + (kept.size == 0 ? 0 : kept.dataOffset + kept.size));
        uint32_t size = kept.size;
        Bytes bytes(size);
        if (store.read(kept.key, bytes.data(), size) != BagRead::Done || size != kept.size || bytes != expected) {
            fail("a record kept does not read back from the new file as it was");
        }
        decoded.push_back({kept.key, bytes});
    }
    if (dmi && !tool::dmiGroupsSound(tool::decodeDmiRecords(decoded))) fail("a DMI record kept does not decode");
}

void recover(const Bytes& image, bool dmi) {
    baginspect::RecoveryStore store;
    store.anyMagic = !dmi;
    baginspect::Recovery recovery;
    std::string reason;
    baginspect::Planned planned = baginspect::planRecovery(image.data(), static_cast<uint32_t>(image.size()), store,
                                                           dmi ? dmiProblems : nullptr, recovery, reason);
    if (planned != baginspect::Planned::Made) return;
    checkDecisions(image, recovery);
    testing::MemoryFileSystem fs;
    if (!baginspect::writeRecovered(recovery, image.data(), kNewPath, fs).ok())
        fail("the new file could not be written");
    checkNewFile(fs, image, recovery, dmi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's bytes, as the command reads the file, so
    // that a read past them is a read past a heap block.
    Bytes image(data, data + size);
    if (image.size() > 0xFFFFFFFFu) return 0;
    for (bool dmi : {true, false}) recover(image, dmi);
    return 0;
}

}  // namespace gadr::fuzz
