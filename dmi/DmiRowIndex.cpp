#include "dmi/DmiRowIndex.h"

#include <algorithm>

#include "bagfile/BagFile.h"
#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/StoredRecord.h"

namespace gadr {

using namespace dmiformat;

namespace {

// A new buffer holds the head and 11 entries; a full one grows by two entries.
constexpr uint32_t kIndexBufferSize = 100;
constexpr uint32_t kIndexGrowth = 16;
// What a load reads first, learning the length.
constexpr uint32_t kIndexProbeSize = 1;

// A stored index whose entry count and length disagree (another writer's, or
// torn) keeps the entries that both the count and the length hold whole, so
// that the rows listed there stay registered; the last entry kept ends the
// chain, and the next write-back stores it well formed. One cut inside its
// head holds nothing to keep: the index starts empty and replaces it.
bool takeInIndex(uint8_t* image, uint32_t& length) {
    if (length < kIndexHeadSize) return false;
    uint32_t stored = getU32(image + kIndexEntryCountOffset);
    uint32_t whole = (length - kIndexHeadSize) / kIndexEntrySize;
    if (stored == whole && length == kIndexHeadSize + whole * kIndexEntrySize) return true;
    uint32_t kept = std::min(stored, whole);
    putU32(image + kIndexEntryCountOffset, kept);
    length = kIndexHeadSize + kept * kIndexEntrySize;
    uint16_t last = kNoRowKey;
    if (kept == 0) {
        putU16(image + kIndexFirstRowKeyOffset, kNoRowKey);
    } else {
        last = getU16(image + length - kIndexEntrySize + kEntryRowKeyOffset);
    }
    putU16(image + kIndexLastRowKeyOffset, last);
    return true;
}

static_assert(kIndexProbeSize <= kMaxProbeSize, "the first read of an index fits its buffer");

}  // namespace

DmiRowIndex::DmiRowIndex(BagFile& bag, uint16_t groupId) : image_(bag, indexBagKey(groupId)) { load(); }

DmiRowIndex::~DmiRowIndex() {
    image_.writeBack(entryCount(), [](uint8_t*) {});
}

uint32_t DmiRowIndex::entryCount() const {
    return image_.bytes() ? getU32(image_.bytes() + kIndexEntryCountOffset) : 0;
}

uint32_t DmiRowIndex::load() {
    static const StoredRecordRules kIndexRules{kIndexProbeSize, nullptr, takeInIndex};
    return image_.load(kIndexRules) ? 1 : 0;
}

const uint8_t* DmiRowIndex::findEntry(uint16_t rowKey) const {
    const uint8_t* image = image_.bytes();
    if (image == nullptr || rowKey == kNoRowKey) return nullptr;
    uint32_t count = entryCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = image + kIndexHeadSize + i * kIndexEntrySize;
        if (getU16(at + kEntryRowKeyOffset) == rowKey) return at;
    }
    return nullptr;
}

uint8_t* DmiRowIndex::entry(uint16_t rowKey) { return const_cast<uint8_t*>(findEntry(rowKey)); }

bool DmiRowIndex::createBuffer() {
    if (!image_.create(kIndexBufferSize, kIndexHeadSize)) return false;
    putU16(image_.bytes() + kIndexFirstRowKeyOffset, kNoRowKey);
    putU16(image_.bytes() + kIndexLastRowKeyOffset, kNoRowKey);
    return true;
}

uint32_t DmiRowIndex::addRow(uint16_t rowKey, uint16_t instance) {
    if (image_.heldBack() || rowKey == kNoRowKey) return 1;
    image_.markDirty();
    if (uint8_t* same = entry(rowKey)) {
        putU16(same + kEntryInstanceOffset, instance);
        return 1;
    }
    bool room =
        image_.bytes() ? image_.reserve(uint64_t(image_.used()) + kIndexEntrySize, kIndexGrowth) : createBuffer();
    if (!room) return 1;

    uint8_t* image = image_.bytes();
    uint16_t last = getU16(image + kIndexLastRowKeyOffset);
    uint32_t listed = entryCount();
    if (listed == 0) {
        putU16(image + kIndexFirstRowKeyOffset, rowKey);
    } else if (uint8_t* previous = entry(last)) {
        putU16(previous + kEntryNextRowKeyOffset, rowKey);
    }
    putU32(image + kIndexEntryCountOffset, listed + 1);
    uint8_t* added = image + image_.used();
    putU16(added + kEntryRowKeyOffset, rowKey);
    putU16(added + kEntryInstanceOffset, instance);
    putU16(added + kEntryNextRowKeyOffset, kNoRowKey);
    putU16(added + kEntryPrevRowKeyOffset, last);
    putU16(image + kIndexLastRowKeyOffset, rowKey);
    image_.setUsed(image_.used() + kIndexEntrySize);
    return 1;
}

}  // namespace gadr
