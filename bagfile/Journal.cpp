/*
 * Encodes a set of region writes to a bag file as a journal image, and brings a bag file to the
 * journalled state from a journal found beside it. The image carries the new bytes of each region
 * and a CRC of the old bytes per touched sector, so encodeJournal must run while the bag still
 * holds its old content. recoverJournal reads the journal, decodes it, compares its regions with
 * the bag and, when they fit, writes them through applyRegions. The journal is removed only after
 * that has flushed the bag, so an interrupted recovery can start again.
 */
#include "bagfile/Journal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/Crc32.h"
#include "common/LittleEndian.h"

namespace gadr {

using namespace journalformat;

namespace {

// The part of a region that lies in one sector, and the part of that within
// `length` bytes of the file.
struct SectorPart {
    // An absolute file offset; partCrc subtracts the region's start to find the part in a buffer.
    uint32_t offset;
    uint32_t size;
};

// Sector 0 is the one the region starts in, so the first and last parts may be short. Were sectors
// 512 bytes, a region of 600 bytes at 500 would give 500 to 512, 512 to 1024 and 1024 to 1100. The
// sums are 64-bit because a region's end can pass the 32-bit range.
SectorPart sectorPart(const JournalRegion& r, uint32_t sector) {
    uint64_t start = std::max<uint64_t>(r.offset, (uint64_t{r.offset} / kSectorSize + sector) * kSectorSize);
    uint64_t end = std::min<uint64_t>(uint64_t{r.offset} + r.size, (start / kSectorSize + 1) * kSectorSize);
    return {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
}

uint32_t cutAt(const SectorPart& part, uint32_t length) {
    // Keeps the unsigned subtraction below from wrapping. With length 1030, a part of 76 bytes at
    // 1024 is cut to 6, and one at 1100 to 0.
    if (part.offset >= length) return 0;
    return std::min(part.size, length - part.offset);
}

// The file's bytes of a region that lie within `length`, read at once into
// `bytes` (room for the region). False when they cannot be read.
bool readRegion(File& file, const JournalRegion& r, uint32_t length, uint8_t* bytes) {
    SectorPart whole{r.offset, r.size};
    uint32_t n = cutAt(whole, length);
    // A region wholly past `length` counts as read, and the buffer is left untouched.
    return n == 0 || file.read(r.offset, bytes, n) == n;
}

// The CRC of a part of a region, cut at `length`, from the region's bytes.
uint32_t partCrc(const JournalRegion& r, const SectorPart& part, uint32_t length, const uint8_t* bytes) {
    return crc32(bytes + (part.offset - r.offset), cutAt(part, length));
}

// Sizes one buffer that serves the regions in turn.
uint32_t largestRegion(const JournalRegion* regions, uint32_t count) {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, regions[i].size);
    return largest;
}

}  // namespace

TextBlock pathWithSuffix(const char* path, const char* suffix) {
    size_t length = std::strlen(path);
    size_t suffixLength = std::strlen(suffix);
    TextBlock joined(new (std::nothrow) char[length + suffixLength + 1]);
    if (!joined) return joined;
    std::memcpy(joined.get(), path, length);
    std::memcpy(joined.get() + length, suffix, suffixLength + 1);
    return joined;
}

TextBlock journalPath(const char* bagPath) { return pathWithSuffix(bagPath, kJournalSuffix); }

// Measures the body first, then fills it in one pass. Null means the image would exceed 32 bits,
// memory ran out or the old bytes could not be read.
ByteBlock encodeJournal(File& bag, uint32_t oldLength, uint32_t newLength, const JournalRegion* regions, uint32_t count,
                        uint32_t& journalSize) {
    uint64_t body = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A region of 600 bytes touching three sectors takes 8 + 12 + 600 = 620 bytes.
        body += kRegionOldCrcsOffset + 4ull * sectorsTouched(regions[i].offset, regions[i].size) + regions[i].size;
    }
    if (kHeaderSize + body > std::numeric_limits<uint32_t>::max()) return nullptr;
    journalSize = static_cast<uint32_t>(kHeaderSize + body);
    ByteBlock image = allocateBytes(journalSize);
    ByteBlock old = allocateBytes(largestRegion(regions, count));
    if (!image || !old) return nullptr;
    uint8_t* at = image.get() + kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const JournalRegion& r = regions[i];
        putU32(at + kRegionOffsetOffset, r.offset);
        putU32(at + kRegionSizeOffset, r.size);
        if (!readRegion(bag, r, oldLength, old.get())) return nullptr;
        uint32_t sectors = sectorsTouched(r.offset, r.size);
        for (uint32_t s = 0; s < sectors; ++s) {
            // Old bytes count only up to oldLength; a part wholly beyond it gets the CRC of no
            // bytes.
            putU32(at + kRegionOldCrcsOffset + 4 * s, partCrc(r, sectorPart(r, s), oldLength, old.get()));
        }
        at += kRegionOldCrcsOffset + 4 * sectors;
        std::memcpy(at, r.bytes, r.size);
        at += r.size;
    }
    uint8_t* header = image.get();
    putU32(header + kMagicOffset, kMagic);
    putU32(header + kVersionOffset, kVersion);
    putU32(header + kSectorSizeOffset, kSectorSize);
    putU32(header + kOldLengthOffset, oldLength);
    putU32(header + kNewLengthOffset, newLength);
    putU32(header + kRegionCountOffset, count);
    putU32(header + kBodySizeOffset, static_cast<uint32_t>(body));
    putU32(header + kBodyCrcOffset, crc32(header + kHeaderSize, static_cast<size_t>(body)));
    // Computed last, since it covers the header fields before it.
    putU32(header + kHeaderCrcOffset, crc32(header, kHeaderCrcOffset));
    return image;
}

// On success the regions and oldCrcs point into `bytes`, which must outlive `content`. On false,
// outOfMemory separates a lack of memory from a journal that is not valid, because only the latter
// may be discarded.
bool decodeJournal(const uint8_t* bytes, uint32_t size, JournalContent& content, bool& outOfMemory) {
    outOfMemory = false;
    if (size < kHeaderSize || getU32(bytes + kHeaderCrcOffset) != crc32(bytes, kHeaderCrcOffset)) return false;
    if (getU32(bytes + kMagicOffset) != kMagic || getU32(bytes + kVersionOffset) != kVersion ||
        getU32(bytes + kSectorSizeOffset) != kSectorSize) {
        return false;
    }
    uint32_t body = getU32(bytes + kBodySizeOffset);
    // The size check above keeps this subtraction from wrapping, and the length is tested before
    // the CRC reads that far.
    if (body > size - kHeaderSize || getU32(bytes + kBodyCrcOffset) != crc32(bytes + kHeaderSize, body)) return false;
    content.oldLength = getU32(bytes + kOldLengthOffset);
    content.newLength = getU32(bytes + kNewLengthOffset);
    content.regionCount = getU32(bytes + kRegionCountOffset);
    // Every region takes at least 13 bytes, so the count is bounded by the body.
    if (content.regionCount > body / (kRegionOldCrcsOffset + 5)) return false;
    content.regions = allocateArray<JournalRegion>(content.regionCount);
    content.oldCrcs = allocateArray<const uint8_t*>(content.regionCount);
    if (!content.regions || !content.oldCrcs) {
        outOfMemory = true;
        return false;
    }
    const uint8_t* at = bytes + kHeaderSize;
    uint64_t left = body;
    for (uint32_t i = 0; i < content.regionCount; ++i) {
        if (left < kRegionOldCrcsOffset) return false;
        JournalRegion& r = content.regions[i];
        r.offset = getU32(at + kRegionOffsetOffset);
        r.size = getU32(at + kRegionSizeOffset);
        if (r.size == 0 || uint64_t{r.offset} + r.size > content.newLength) return false;
        uint64_t crcs = 4ull * sectorsTouched(r.offset, r.size);
        // Compared in 64 bits before any pointer moves, so a region cannot claim bytes beyond the
        // body.
        if (left - kRegionOldCrcsOffset < crcs + r.size) return false;
        content.oldCrcs[i] = at + kRegionOldCrcsOffset;
        r.bytes = at + kRegionOldCrcsOffset + crcs;
        at += kRegionOldCrcsOffset + crcs + r.size;
        left -= kRegionOldCrcsOffset + crcs + r.size;
    }
    // The regions must use up the body exactly.
    return left == 0;
}

// Writing the same regions twice gives the same file, so a failure midway can be repaired by
// applying them again. The length is set after the writes, which covers a file that must shrink.
bool applyRegions(File& bag, const JournalRegion* regions, uint32_t count, uint32_t newLength) {
    for (uint32_t i = 0; i < count; ++i) {
        if (bag.write(regions[i].offset, regions[i].bytes, regions[i].size) != regions[i].size) return false;
    }
    uint64_t length = 0;
    if (!bag.size(length)) return false;
    if (length != newLength && !bag.setEnd(newLength)) return false;
    return bag.flush();
}

namespace {

// Live means the journal still fits the bag, Stale that it does not, and Unreadable that this
// could not be determined, for want of memory too.
enum class Match { Live, Stale, Unreadable };

// Each sector part of each region holds its old bytes or its new ones.
Match matchRegions(File& bag, const JournalContent& content) {
    uint64_t length = 0;
    if (!bag.size(length)) return Match::Unreadable;
    // An interrupted change from 1000 to 1600 bytes leaves a length between the two; 900 or 1700
    // belongs to another state of the file.
    if (length < std::min(content.oldLength, content.newLength) ||
        length > std::max(content.oldLength, content.newLength)) {
        return Match::Stale;
    }
    uint32_t now = static_cast<uint32_t>(length);
    ByteBlock bytes = allocateBytes(largestRegion(content.regions.get(), content.regionCount));
    if (!bytes) return Match::Unreadable;
    for (uint32_t i = 0; i < content.regionCount; ++i) {
        const JournalRegion& r = content.regions[i];
        if (!readRegion(bag, r, now, bytes.get())) return Match::Unreadable;
        for (uint32_t s = 0; s < sectorsTouched(r.offset, r.size); ++s) {
            SectorPart part = sectorPart(r, s);
            // Sectors are judged one by one, so a bag with some sectors written and others not is
            // still Live. Where a part starts at or past oldLength, the stored CRC is that of no
            // bytes, and the part passes as old whatever it holds.
            bool asOld = cutAt(part, now) >= cutAt(part, content.oldLength) &&
                         partCrc(r, part, content.oldLength, bytes.get()) == getU32(content.oldCrcs[i] + 4 * s);
            // A part that reaches past the file's end now holds its new bytes
            // as far as the file goes: the write that grows the file may have
            // come short there, and the length is set after it.
            bool asNew = std::memcmp(bytes.get() + (part.offset - r.offset), r.bytes + (part.offset - r.offset),
                                     cutAt(part, now)) == 0;
            if (!asOld && !asNew) return Match::Stale;
        }
    }
    return Match::Live;
}

Recovery discard(const char* path) { return os().removeFile(path) ? Recovery::Discarded : Recovery::Failed; }

}  // namespace

// Failed leaves the journal to be tried again, unless its removal was what failed; a journal is
// discarded only for what its size or content shows, not because it could not be read.
Recovery recoverJournal(const char* bagPath, File& bag) {
    TextBlock path = journalPath(bagPath);
    if (!path) return Recovery::Failed;
    const char* name = path.get();
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<File> journal = os().openExisting(name, FileAccess::Read, FileShare::None, status);
    if (!journal) return status == OpenStatus::NotFound ? Recovery::NoJournal : Recovery::Failed;
    uint64_t size = 0;
    if (!journal->size(size)) return Recovery::Failed;
    if (size > std::numeric_limits<uint32_t>::max()) {
        // Closed before removal, as Windows refuses to delete a file held open without delete
        // sharing.
        journal.reset();
        return discard(name);
    }
    uint32_t n = static_cast<uint32_t>(size);
    ByteBlock bytes = allocateBytes(n);
    if (!bytes || journal->read(0, bytes.get(), n) != n) return Recovery::Failed;
    journal.reset();
    JournalContent content;
    bool outOfMemory = false;
    if (!decodeJournal(bytes.get(), n, content, outOfMemory)) {
        return outOfMemory ? Recovery::Failed : discard(name);
    }
    switch (matchRegions(bag, content)) {
        case Match::Unreadable:
            return Recovery::Failed;
        case Match::Stale:
            return discard(name);
        case Match::Live:
            break;
    }
    if (!applyRegions(bag, content.regions.get(), content.regionCount, content.newLength)) return Recovery::Failed;
    // Should removal fail, the bag already holds the new bytes; if it stays unchanged, the next
    // recovery matches them as new and writes them again.
    return os().removeFile(name) ? Recovery::Finished : Recovery::Failed;
}

// Looks only for the file and not at its content, so a stale journal counts too. An open refused
// for a reason other than NotFound also counts as present.
bool journalPresent(const char* bagPath) {
    TextBlock path = journalPath(bagPath);
    if (!path) return false;
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<File> journal = os().openExisting(path.get(), FileAccess::Read, FileShare::Read, status);
    return journal != nullptr || status != OpenStatus::NotFound;
}

}  // namespace gadr
