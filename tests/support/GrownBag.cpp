#include "tests/support/GrownBag.h"

#include <algorithm>
#include <cstring>

#include "bagfile/BagFormat.h"

namespace gadr::testing {

using namespace bagformat;

namespace {

constexpr uint32_t kEntries = kDefaultEntriesPerBlock;
constexpr uint32_t kBlockSize = blockSizeFor(kEntries);
constexpr uint32_t kFirstBlock = kHeaderSize;

// Where the pieces of a grown file lie. Record i goes into entry i mod E of
// block i / E; a record that finds the chain full has its data placed at the
// end, then the new block right after it.
struct GrownLayout {
    uint32_t recordSize;

    uint32_t blockOffset(uint32_t block) const {
        if (block == 0) return kFirstBlock;
        return dataOffset(block * kEntries) + recordSize;
    }
    uint32_t dataOffset(uint32_t record) const {
        uint32_t block = record / kEntries;
        uint32_t slot = record % kEntries;
        if (block == 0) return kFirstBlock + kBlockSize + slot * recordSize;
        uint32_t blockStart =
            kFirstBlock + kBlockSize + kEntries * recordSize + (block - 1) * (kEntries * recordSize + kBlockSize);
        // The block's first record lies before the block, the rest after it.
        return slot == 0 ? blockStart : blockStart + recordSize + kBlockSize + (slot - 1) * recordSize;
    }
};

uint32_t blocksFor(uint32_t records) { return records == 0 ? 1 : (records + kEntries - 1) / kEntries; }

}  // namespace

Bytes grownRecordData(uint32_t key, uint32_t size) {
    Bytes data(size);
    uint32_t x = key * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

uint32_t grownLastBlockOffset(uint32_t records, uint32_t recordSize) {
    return GrownLayout{recordSize}.blockOffset(blocksFor(records) - 1);
}

Bytes grownBagImage(const std::vector<uint32_t>& keys, uint32_t recordSize) {
    GrownLayout layout{recordSize};
    uint32_t records = static_cast<uint32_t>(keys.size());
    uint32_t blocks = blocksFor(records);
    uint32_t end = layout.blockOffset(blocks - 1) + kBlockSize;
    if (records > 0) end = std::max(end, layout.dataOffset(records - 1) + recordSize);
    Bytes image(end, 0);

    BagFileHeader header;
    header.magic = kDmiMagic;
    header.signature = kSignature;
    header.entriesPerBlock = kEntries;
    header.firstBlockOffset = kFirstBlock;
    putHeader(image.data(), header);

    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = image.data() + layout.blockOffset(b);
        putNextBlockOffset(block, b + 1 < blocks ? layout.blockOffset(b + 1) : kNoOffset);
        for (uint32_t m = 0; m < kEntries; ++m) putEntry(entryAt(block, m), kEmptySlot);
    }
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t offset = layout.dataOffset(i);
        uint8_t* block = image.data() + layout.blockOffset(i / kEntries);
        putEntry(entryAt(block, i % kEntries), IndexEntry{keys[i], offset, recordSize});
        Bytes data = grownRecordData(keys[i], recordSize);
        std::memcpy(image.data() + offset, data.data(), recordSize);
    }
    return image;
}

}  // namespace gadr::testing
