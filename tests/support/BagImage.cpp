/*
 * Parses and builds bag file images with layout constants of its own rather than bagformat's. The
 * layout is a 16-byte header, then chained index blocks: a next offset followed by 12-byte entries
 * of key, data offset and size. at and put check no bounds, so their callers must make sure the
 * bytes exist first.
 */
#include "tests/support/BagImage.h"

#include <set>

#include "common/LittleEndian.h"

namespace gadr::testing {

namespace {

constexpr uint32_t kMagic = 0x444D4931;
constexpr uint32_t kSignature = 0xFE348911;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kFreeKey = 0xFFFFFFFF;
constexpr uint32_t kEntries = 20;

uint32_t at(const std::string& image, uint64_t offset) {
    return getU32(reinterpret_cast<const uint8_t*>(image.data()) + offset);
}

void put(std::string& image, uint32_t offset, uint32_t value) {
    putU32(reinterpret_cast<uint8_t*>(&image[offset]), value);
}

}  // namespace

bool readBagRecords(const std::string& image, BagRecords& records, std::string& problem) {
    records.clear();
    if (image.size() < kHeaderSize) return problem = "file too short", false;
    if (at(image, 0) != kMagic) return problem = "bad magic", false;
    if (at(image, 4) != kSignature) return problem = "bad signature", false;
    // Held in 64 bits because 12 * entries can exceed 32 bits, and a wrapped block size would pass
    // the bounds test below.
    uint64_t entries = at(image, 8);
    if (entries == 0) return problem = "no entries per block", false;
    uint64_t blockSize = 4 + kEntrySize * entries;
    std::set<uint64_t> seen;
    // Offset 0 ends the chain. The step reads the next offset from a block that the body has
    // already found to lie inside the image.
    for (uint64_t block = at(image, 12); block != 0; block = at(image, block)) {
        if (block + blockSize > image.size()) return problem = "index block outside the file", false;
        // A loop of blocks without records would never trip the duplicate key test, so visited
        // offsets are what stops it.
        if (!seen.insert(block).second) return problem = "index chain loops", false;
        for (uint64_t m = 0; m < entries; ++m) {
            uint64_t entry = block + 4 + kEntrySize * m;
            uint32_t key = at(image, entry), offset = at(image, entry + 4), size = at(image, entry + 8);
            // Free extents and empty slots hold no record, so their ranges go unchecked.
            if (key == kFreeKey || offset == 0) continue;
            if (static_cast<uint64_t>(offset) + size > image.size()) return problem = "record outside the file", false;
            if (!records.emplace(key, image.substr(offset, size)).second) return problem = "key filed twice", false;
        }
    }
    return true;
}

std::string buildBagImage(const std::vector<std::pair<uint32_t, std::string>>& records) {
    const uint32_t firstBlock = kHeaderSize;
    // 16 + 4 + 12 * 20 = 260: the first record's data starts there, and after a 3-byte record the
    // next starts at 263.
    const uint32_t dataStart = firstBlock + 4 + kEntrySize * kEntries;
    std::string image(dataStart, '\0');
    put(image, 0, kMagic);
    put(image, 4, kSignature);
    put(image, 8, kEntries);
    put(image, 12, firstBlock);
    for (uint32_t m = 0; m < kEntries; ++m) put(image, firstBlock + 4 + kEntrySize * m, kFreeKey);
    for (uint32_t m = 0; m < records.size() && m < kEntries; ++m) {
        uint32_t entry = firstBlock + 4 + kEntrySize * m;
        put(image, entry, records[m].first);
        // The image's current end is the record's offset, so this must come before the data is
        // appended.
        put(image, entry + 4, static_cast<uint32_t>(image.size()));
        put(image, entry + 8, static_cast<uint32_t>(records[m].second.size()));
        image += records[m].second;
    }
    return image;
}

}  // namespace gadr::testing
