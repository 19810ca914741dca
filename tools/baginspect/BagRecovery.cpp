#include "tools/baginspect/BagRecovery.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "bagfile/BagFile.h"
#include "tools/baginspect/BytesFile.h"
#include "tools/gadr/output/Format.h"

namespace gadr::baginspect {

using namespace bagformat;
using tool::format;

namespace {

constexpr size_t kNoRecord = SIZE_MAX;

// An entry with a key, where it is filed, whether the store reads it, and why
// it goes (empty: it stays).
struct Candidate {
    IndexEntry entry;
    uint32_t blockOffset;
    uint32_t slot;
    bool read;
    DropCause cause;
    std::string reason;

    bool dropped() const { return !reason.empty(); }
    void drop(DropCause why, const std::string& text) {
        if (dropped()) return;
        cause = why;
        reason = text;
    }
};

// Bytes the file gives to one purpose: the header, a block of the chain, or
// the extent of a record (by its place among the candidates).
struct Region {
    uint64_t start;
    uint64_t end;
    size_t record;
    std::string name;
};

std::vector<Candidate> candidatesOf(const BagView& view) {
    std::vector<Candidate> candidates;
    for (const BlockView& b : view.chain) {
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            if (!e.isFree())
                candidates.push_back({e, b.offset, static_cast<uint32_t>(m), true, DropCause::Malformed, ""});
        }
    }
    return candidates;
}

// The first record of each key in chain order is the one the store reads;
// an entry with a key but no extent is never read.
void dropUnread(std::vector<Candidate>& candidates) {
    std::set<uint32_t> seen;
    for (Candidate& c : candidates) {
        if (!c.entry.isRecord()) {
            c.read = false;
            c.drop(DropCause::NoExtent, "has no extent (offset 0): the store passes over it");
        } else if (!seen.insert(c.entry.key).second) {
            c.read = false;
            c.drop(DropCause::LaterRecordOfKey, "comes after the key's first record, the one the store reads");
        }
    }
}

void dropPastEnd(std::vector<Candidate>& candidates, const BagView& view) {
    for (Candidate& c : candidates) {
        if (reachesPastEnd(c.entry, view.fileSize)) {
            c.drop(DropCause::PastEndOfFile, format("runs past the end of the file (%llu bytes)",
                                                    static_cast<unsigned long long>(view.fileSize)));
        }
    }
}

// The records the store reads take part with their extents, even those the
// file lacks: two entries that claim the same bytes cannot both be right.
// Sorted by start, a region overlaps one before it exactly when it starts
// before the end of the one reaching furthest among those, and then overlaps
// that one; every region that overlaps any is met in such a pair. Each record
// dropped names one region it overlaps.
void dropOverlapping(std::vector<Candidate>& candidates, const BagView& view) {
    std::vector<Region> regions;
    regions.push_back({view.baseOffset, uint64_t(view.baseOffset) + kHeaderSize, kNoRecord, "the header"});
    for (const BlockView& b : view.chain) {
        regions.push_back(
            {b.offset, uint64_t(b.offset) + view.blockSize, kNoRecord, format("index block at %u", b.offset)});
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        const IndexEntry& e = candidates[i].entry;
        if (candidates[i].read && e.size > 0) {
            regions.push_back({e.dataOffset, uint64_t(e.dataOffset) + e.size, i, entryName(e)});
        }
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    auto drop = [&candidates](const Region& r, const Region& other) {
        if (r.record != kNoRecord) candidates[r.record].drop(DropCause::Overlaps, "overlaps " + other.name);
    };
    const Region* furthest = nullptr;
    for (const Region& r : regions) {
        if (furthest != nullptr && r.start < furthest->end) {
            drop(r, *furthest);
            drop(*furthest, r);
        }
        if (furthest == nullptr || r.end > furthest->end) furthest = &r;
    }
}

void dropMalformed(std::vector<Candidate>& candidates, const uint8_t* bytes, const RecordCheck& check) {
    if (!check) return;
    for (Candidate& c : candidates) {
        if (c.dropped()) continue;
        // A record of no bytes may point past them.
        const uint8_t* at = c.entry.size == 0 ? nullptr : bytes + c.entry.dataOffset;
        std::vector<std::string> problems = check(c.entry.key, at, c.entry.size);
        if (problems.empty()) continue;
        std::string text = "does not decode: ";
        for (size_t i = 0; i < problems.size(); ++i) text += (i > 0 ? "; " : "") + problems[i];
        c.drop(DropCause::Malformed, text);
    }
}

}  // namespace

Planned planRecovery(const uint8_t* bytes, uint32_t size, const RecoveryStore& store, const RecordCheck& check,
                     Recovery& recovery, std::string& reason) {
    recovery = Recovery();
    BytesFile file(bytes, size);
    if (!readBag(file, 0, recovery.view, reason)) return Planned::NotABagFile;
    if (!store.anyMagic && recovery.view.header.magic != store.magic) {
        reason = "magic " + tool::hex32(recovery.view.header.magic) + ", not " + tool::hex32(store.magic);
        return Planned::OtherMagic;
    }
    std::vector<Candidate> candidates = candidatesOf(recovery.view);
    dropUnread(candidates);
    dropPastEnd(candidates, recovery.view);
    dropOverlapping(candidates, recovery.view);
    dropMalformed(candidates, bytes, check);
    for (const Candidate& c : candidates) {
        if (c.dropped()) {
            recovery.dropped.push_back({c.entry, c.blockOffset, c.slot, c.cause, c.reason});
        } else {
            recovery.kept.push_back(c.entry);
        }
    }
    std::sort(recovery.kept.begin(), recovery.kept.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    return Planned::Made;
}

std::string chainNote(const BagView& view) {
    std::string problem = chainProblem(view);
    if (problem.empty()) return problem;
    if (view.chainEnd == ChainEnd::Loops) return problem + ": every block on the chain was read";
    return problem + ": the records filed in it and after it are lost";
}

// A write can only run out of memory, and the commit fail: what it made is
// then removed, so that nothing is left that looks like a recovery.
BagStatus writeRecovered(const Recovery& recovery, const uint8_t* bytes, const char* path, FileSystem& fileSystem) {
    BagFileOptions options;
    options.fileSystem = &fileSystem;
    options.magic = recovery.view.header.magic;
    options.entriesPerBlock = recovery.view.header.entriesPerBlock;
    options.opening = BagOpening::Deferred;
    BagStatus status;
    {
        BagFile store(path, options);
        // One open around every write: they are one transaction, which the
        // close commits.
        status = store.open();
        if (!status.ok()) return status;
        for (const IndexEntry& e : recovery.kept) {
            status = store.write(e.key, e.size == 0 ? nullptr : bytes + e.dataOffset, e.size);
            if (!status.ok()) break;
        }
        BagStatus closed = store.close();
        if (status.ok()) status = closed;
    }
    if (!status.ok()) (void)fileSystem.removeName(path);
    return status;
}

}  // namespace gadr::baginspect
