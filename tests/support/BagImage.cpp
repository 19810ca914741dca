#include "tests/support/BagImage.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "common/LittleEndian.h"
#include "tools/baginspect/BagInspector.h"

namespace gadr::testing {

using namespace bagformat;

namespace {

// A read-only file over an image.
class ImageFile final : public File {
public:
    explicit ImageFile(const Bytes& image) : image_(image) {}
    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        if (offset >= image_.size()) return 0;
        uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, image_.size() - offset));
        std::memcpy(buf, image_.data() + offset, got);
        return got;
    }
    uint32_t write(uint32_t, const void*, uint32_t) override { return 0; }
    bool setEnd(uint32_t) override { return false; }
    bool size(uint64_t& size) override {
        size = image_.size();
        return true;
    }
    bool flush() override { return false; }

private:
    const Bytes& image_;
};

}  // namespace

Bytes bagHeader(uint32_t entriesPerBlock, uint32_t firstBlockOffset, uint32_t magic, uint32_t signature) {
    Bytes bytes(kHeaderSize);
    putHeader(bytes.data(), BagFileHeader{magic, signature, entriesPerBlock, firstBlockOffset});
    return bytes;
}

Bytes indexBlock(uint32_t next, const std::vector<IndexEntry>& entries, uint32_t entriesPerBlock) {
    Bytes bytes(blockSizeFor(entriesPerBlock));
    putNextBlockOffset(bytes.data(), next);
    for (uint32_t m = 0; m < entriesPerBlock; ++m) {
        putEntry(entryAt(bytes.data(), m), m < entries.size() ? entries[m] : kEmptySlot);
    }
    return bytes;
}

void place(Bytes& image, uint32_t offset, const Bytes& bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

Bytes newBagFile(uint32_t entriesPerBlock) {
    Bytes image = bagHeader(entriesPerBlock);
    place(image, kHeaderSize, indexBlock(0, {}, entriesPerBlock));
    return image;
}

std::vector<IndexEntry> blockEntriesAt(const Bytes& image, uint32_t offset, uint32_t entriesPerBlock) {
    std::vector<IndexEntry> entries;
    if (image.size() < static_cast<uint64_t>(offset) + blockSizeFor(entriesPerBlock)) return entries;
    for (uint32_t m = 0; m < entriesPerBlock; ++m) entries.push_back(getEntry(entryAt(image.data() + offset, m)));
    return entries;
}

uint32_t nextBlockAt(const Bytes& image, uint32_t offset) {
    return image.size() < static_cast<uint64_t>(offset) + 4 ? 0 : getNextBlockOffset(image.data() + offset);
}

std::vector<std::string> bagProblems(const Bytes& image) {
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) return {"not a bag file: " + reason};
    return baginspect::checkBag(view);
}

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
    uint64_t entries = at(image, 8);
    if (entries == 0) return problem = "no entries per block", false;
    uint64_t blockSize = 4 + kEntrySize * entries;
    std::set<uint64_t> seen;
    for (uint64_t block = at(image, 12); block != 0; block = at(image, block)) {
        if (block + blockSize > image.size()) return problem = "index block outside the file", false;
        if (!seen.insert(block).second) return problem = "index chain loops", false;
        for (uint64_t m = 0; m < entries; ++m) {
            uint64_t entry = block + 4 + kEntrySize * m;
            uint32_t key = at(image, entry), offset = at(image, entry + 4), size = at(image, entry + 8);
            if (key == kFreeKey || offset == 0) continue;
            if (static_cast<uint64_t>(offset) + size > image.size()) return problem = "record outside the file", false;
            if (!records.emplace(key, image.substr(offset, size)).second) return problem = "key filed twice", false;
        }
    }
    return true;
}

std::string buildBagImage(const std::vector<std::pair<uint32_t, std::string>>& records) {
    const uint32_t firstBlock = kHeaderSize;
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
        put(image, entry + 4, static_cast<uint32_t>(image.size()));
        put(image, entry + 8, static_cast<uint32_t>(records[m].second.size()));
        image += records[m].second;
    }
    return image;
}

}  // namespace gadr::testing
