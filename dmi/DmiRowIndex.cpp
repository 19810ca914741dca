#include "dmi/DmiRowIndex.h"

#include <cstring>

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

bool wellFormedIndex(const uint8_t* image, uint32_t length) {
    if (length < kIndexHeadSize) return false;
    uint64_t entries = getU32(image + kIndexEntryCountOffset);
    return kIndexHeadSize + entries * kIndexEntrySize == length;
}

}  // namespace

DmiRowIndex::DmiRowIndex(BagFile& bag, uint16_t groupId)
    : key_(indexBagKey(groupId)), bag_(bag), opened_(bag.open()) {
    load();
}

DmiRowIndex::~DmiRowIndex() {
    writeBack();
    if (opened_) (void)bag_.close();
}

void DmiRowIndex::writeBack() {
    if (heldBack_ || !buffer_) return;
    // A write-back that fails is not reported: the next registration tries
    // again on what the file then holds.
    if (entryCount() == 0 && bag_.exists(key_)) {
        (void)bag_.remove(key_);
    } else if (dirty_) {
        (void)bag_.write(key_, buffer_.get(), used_);
    }
}

uint32_t DmiRowIndex::entryCount() const { return buffer_ ? getU32(buffer_.get() + kIndexEntryCountOffset) : 0; }

static_assert(kIndexProbeSize <= kMaxProbeSize, "the first read of an index fits its buffer");

uint32_t DmiRowIndex::load() {
    buffer_.reset();
    capacity_ = 0;
    used_ = 0;
    static const StoredRecordRules kIndexRules{kIndexProbeSize, nullptr, wellFormedIndex};
    ByteBlock record;
    uint32_t length = 0;
    StoredRecordLoad outcome = loadStoredRecord(bag_, opened_, key_, kIndexRules, record, length);
    heldBack_ = outcome == StoredRecordLoad::HeldBack;
    if (outcome != StoredRecordLoad::Loaded) return 0;

    buffer_ = std::move(record);
    capacity_ = length;
    used_ = length;
    return 1;
}

const uint8_t* DmiRowIndex::findEntry(uint16_t rowKey) const {
    if (!buffer_ || rowKey == kNoRowKey) return nullptr;
    uint32_t count = entryCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = buffer_.get() + kIndexHeadSize + i * kIndexEntrySize;
        if (getU16(at + kEntryRowKeyOffset) == rowKey) return at;
    }
    return nullptr;
}

uint8_t* DmiRowIndex::entry(uint16_t rowKey) { return const_cast<uint8_t*>(findEntry(rowKey)); }

bool DmiRowIndex::createBuffer() {
    buffer_ = allocateBytes(kIndexBufferSize);
    if (!buffer_) return false;
    std::memset(buffer_.get(), 0, kIndexBufferSize);
    putU16(buffer_.get() + kIndexFirstRowKeyOffset, kNoRowKey);
    putU16(buffer_.get() + kIndexLastRowKeyOffset, kNoRowKey);
    capacity_ = kIndexBufferSize;
    used_ = kIndexHeadSize;
    return true;
}

bool DmiRowIndex::ensureCapacity() {
    if (uint64_t(used_) + kIndexEntrySize <= capacity_) return true;
    uint64_t grown = uint64_t(capacity_) + kIndexGrowth;
    if (grown > UINT32_MAX) return false;
    ByteBlock block = allocateBytes(static_cast<size_t>(grown));
    if (!block) return false;
    std::memcpy(block.get(), buffer_.get(), used_);
    buffer_ = std::move(block);
    capacity_ = static_cast<uint32_t>(grown);
    return true;
}

uint32_t DmiRowIndex::addRow(uint16_t rowKey, uint16_t instance) {
    if (heldBack_ || rowKey == kNoRowKey) return 1;
    dirty_ = true;
    if (uint8_t* same = entry(rowKey)) {
        putU16(same + kEntryInstanceOffset, instance);
        return 1;
    }
    if (buffer_ ? !ensureCapacity() : !createBuffer()) return 1;

    uint8_t* image = buffer_.get();
    uint16_t last = getU16(image + kIndexLastRowKeyOffset);
    uint32_t listed = entryCount();
    if (listed == 0) {
        putU16(image + kIndexFirstRowKeyOffset, rowKey);
    } else if (uint8_t* previous = entry(last)) {
        putU16(previous + kEntryNextRowKeyOffset, rowKey);
    }
    putU32(image + kIndexEntryCountOffset, listed + 1);
    uint8_t* added = image + used_;
    putU16(added + kEntryRowKeyOffset, rowKey);
    putU16(added + kEntryInstanceOffset, instance);
    putU16(added + kEntryNextRowKeyOffset, kNoRowKey);
    putU16(added + kEntryPrevRowKeyOffset, last);
    putU16(image + kIndexLastRowKeyOffset, rowKey);
    used_ += kIndexEntrySize;
    return 1;
}

}  // namespace gadr
