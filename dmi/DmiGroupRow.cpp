#include "dmi/DmiGroupRow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "bagfile/BagFile.h"
#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiRowIndex.h"
#include "dmi/StoredRecord.h"
#include "os/System.h"

namespace gadr {

using namespace dmiformat;

namespace {

// A new buffer, and the least a full one grows by: a row of small attributes
// is extended rarely.
constexpr uint32_t kRowBufferSize = 100;
// The head and one byte more: what a load reads first, learning the length.
constexpr uint32_t kRowProbeSize = kRowHeadSize + 1;

constexpr uint32_t kWholeId = 0xFFFFFFFF;
constexpr uint32_t kLowId = 0xFFFF;
constexpr int kKeyAttributeBits = 8;

// The key text: 16 hexadecimal digits at most for each key attribute.
constexpr uint32_t kKeyTextSize = kKeyAttributeBits * 16 + 1;
constexpr uint32_t kHashMultiplier = 65;
constexpr uint32_t kHashedKeyRange = 64000;
constexpr uint32_t kHashedKeyBase = 1000;

// The end of the attribute record at `offset` in an image of `end` bytes, or 0
// when its head or its size does not fit there.
uint32_t recordEnd(const uint8_t* image, uint32_t offset, uint32_t end) {
    if (offset > end || end - offset < kAttributeHeadSize) return 0;
    uint32_t size = getU32(image + offset + kAttributeSizeOffset);
    if (size < kAttributeHeadSize || size > end - offset) return 0;
    return offset + size;
}

// Whether the counted attribute records of a row image fill it exactly.
bool takeInRow(uint8_t* image, uint32_t& length) {
    if (length < kRowHeadSize) return false;
    uint32_t offset = kRowHeadSize;
    uint32_t count = getU32(image + kRowAttributeCountOffset);
    for (uint32_t i = 0; i < count; ++i) {
        offset = recordEnd(image, offset, length);
        if (offset == 0) return false;
    }
    return offset == length;
}

}  // namespace

uint32_t dmiClockNow(System& system) {
    LocalTime now = system.localTime();
    return static_cast<uint32_t>(now.second) + kSecondsPerMinute * static_cast<uint32_t>(now.minute) +
           kSecondsPerHour * static_cast<uint32_t>(now.hour) + kSecondsPerDay * static_cast<uint32_t>(now.dayOfYear) +
           kSecondsPerClockYear * static_cast<uint32_t>(now.year - kClockBaseYear);
}

DmiGroupRow::DmiGroupRow(BagFile& bag, uint16_t groupId, uint16_t instance, uint8_t keyMask, int32_t lifetime,
                         System& clock)
    : clock_(clock),
      image_(bag, rowBagKey(groupId, instance)),
      groupId_(groupId),
      instance_(instance),
      rowKey_(kNoRowKey),
      lifetime_(lifetime),
      keyMask_(keyMask) {
    load();
}

DmiGroupRow::~DmiGroupRow() { flush(); }

uint32_t DmiGroupRow::attributeCount() const {
    return image_.bytes() ? getU32(image_.bytes() + kRowAttributeCountOffset) : 0;
}

namespace {

// The first bytes of a row's record carry its own key: a record under the
// key that names another is not this row's.
bool rowProbeFits(const uint8_t* probe, uint32_t length, uint32_t key) {
    return length >= kRowHeadSize && getU32(probe + kRowKeyOffset) == key;
}

static_assert(kRowProbeSize <= kMaxProbeSize, "the first read of a row fits its buffer");

}  // namespace

uint32_t DmiGroupRow::load() {
    static const StoredRecordRules kRowRules{kRowProbeSize, rowProbeFits, takeInRow};
    if (!image_.load(kRowRules)) return 0;
    if (rowKey_ == kNoRowKey && keyMask_ != 0) rowKey_ = computeRowKey(keyMask_);
    return 1;
}

uint32_t DmiGroupRow::flush() {
    image_.writeBack(attributeCount(), [this](uint8_t* image) {
        if (lifetime_ == kNeverExpires) {
            putU32(image + kRowExpiryStampOffset, kExpiryNever);
        } else if (lifetime_ != kKeepExpiryStamp) {
            putU32(image + kRowExpiryStampOffset, dmiClockNow(clock_) + static_cast<uint32_t>(lifetime_));
        }
        putU32(image + kRowKeyOffset, image_.key());
    });
    return 1;
}

uint32_t DmiGroupRow::findRecord(uint32_t id, uint32_t idMask) const {
    const uint8_t* image = image_.bytes();
    if (image == nullptr) return 0;
    uint32_t offset = kRowHeadSize;
    uint32_t count = attributeCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t end = recordEnd(image, offset, image_.used());
        if (end == 0) return 0;
        if ((getU32(image + offset + kAttributeIdOffset) & idMask) == id) return offset;
        offset = end;
    }
    return 0;
}

void DmiGroupRow::removeRecords(uint32_t id) {
    uint8_t* image = image_.bytes();
    uint32_t from = kRowHeadSize;
    uint32_t to = kRowHeadSize;
    uint32_t kept = 0;
    uint32_t count = attributeCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t end = recordEnd(image, from, image_.used());
        if (end == 0) break;
        if (getU32(image + from + kAttributeIdOffset) != id) {
            std::memmove(image + to, image + from, end - from);
            to += end - from;
            ++kept;
        }
        from = end;
    }
    // Counts what is left, so that the count stays true even where a stored row
    // held an id twice.
    putU32(image + kRowAttributeCountOffset, kept);
    image_.setUsed(to);
    image_.markDirty();
}

uint32_t DmiGroupRow::putAttribute(const DmiAttribute& attribute) {
    image_.markDirty();
    if (image_.heldBack() || attribute.record() == nullptr) return 1;
    if (!image_.bytes() && !image_.create(kRowBufferSize, kRowHeadSize)) return 1;
    uint32_t size = attribute.size();
    uint32_t id = attribute.id();
    uint32_t at = findRecord(id, kWholeId);
    uint32_t oldSize = at != 0 ? getU32(image_.bytes() + at + kAttributeSizeOffset) : 0;
    if (at != 0 && oldSize == size) {
        attribute.copyTo(image_.bytes() + at);
        return 1;
    }
    // Room first: when memory runs out, the earlier value stays.
    if (!image_.reserve(uint64_t(image_.used()) - oldSize + size, std::max(kRowBufferSize, size))) return 1;
    if (at != 0) removeRecords(id);
    uint8_t* image = image_.bytes();
    putU32(image + kRowAttributeCountOffset, attributeCount() + 1);
    attribute.copyTo(image + image_.used());
    image_.setUsed(image_.used() + size);
    return 1;
}

uint32_t DmiGroupRow::removeAttribute(const DmiAttribute& attribute) {
    if (!image_.bytes() || attribute.record() == nullptr) return 0;
    removeRecords(attribute.id());
    return 1;
}

std::unique_ptr<DmiAttribute> DmiGroupRow::getAttribute(uint16_t id) {
    uint32_t at = findRecord(id, kLowId);
    if (at == 0) return nullptr;
    const uint8_t* record = image_.bytes() + at;
    return std::unique_ptr<DmiAttribute>(new (std::nothrow)
                                             DmiAttribute(*this, record, getU32(record + kAttributeSizeOffset)));
}

uint32_t DmiGroupRow::hasAttribute(uint16_t id) { return findRecord(id, kLowId) != 0 ? 1 : 0; }

// The row key: each key attribute the row holds, lowest id first, adds its
// value to a key text in hexadecimal (32-bit types 8 digits, 64-bit integers
// four 16-bit words of 4 digits, least significant first). One key attribute
// gives its value's low 16 bits (a 64-bit one its low 32 bits minus 1), none or
// several a hash of the text from 1,000 to 64,999.
uint16_t DmiGroupRow::computeRowKey(uint8_t mask) {
    char text[kKeyTextSize] = {};
    uint32_t length = 0;
    uint32_t keyAttributes = 0;
    uint32_t single = 0;
    for (int bit = 0; bit < kKeyAttributeBits; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        uint32_t at = findRecord(static_cast<uint32_t>(bit + 1), kLowId);
        if (at == 0) continue;
        const uint8_t* record = image_.bytes() + at;
        uint32_t payloadSize = attributePayloadSize(getU32(record + kAttributeSizeOffset));
        const uint8_t* payload = record + kAttributePayloadOffset;
        switch (getU16(record + kAttributeTypeOffset)) {
            case kDmiCounter:
            case kDmiGauge:
            case kDmiInteger:
                // A stored record too short for its value gives no key.
                if (payloadSize < kIntegerPayloadSize) return kNoRowKey;
                single = getU32(payload);
                std::snprintf(text + length, sizeof text - length, "%08lX", static_cast<unsigned long>(single));
                length += 8;
                break;
            case kDmiInteger64:
                if (payloadSize < kInteger64PayloadSize) return kNoRowKey;
                for (uint32_t word = 0; word < kInteger64PayloadSize; word += 2) {
                    std::snprintf(text + length, sizeof text - length, "%04X",
                                  static_cast<unsigned>(getU16(payload + word)));
                    length += 4;
                }
                single = getU32(payload) - 1;
                break;
            default:
                return kNoRowKey;
        }
        ++keyAttributes;
    }
    if (keyAttributes == 1) return static_cast<uint16_t>(single);
    uint32_t hash = 0;
    for (uint32_t i = 0; i < length; ++i) hash = hash * kHashMultiplier + static_cast<uint8_t>(text[i]);
    return static_cast<uint16_t>(hash % kHashedKeyRange + kHashedKeyBase);
}

uint32_t DmiGroupRow::registerRow() {
    // A row that left a stored record alone has no values to key it by.
    if (image_.heldBack()) return 1;
    DmiRowIndex index(image_.bag(), groupId_);
    if (rowKey_ == kNoRowKey) rowKey_ = computeRowKey(keyMask_);
    index.addRow(rowKey_, instance_);
    rowKey_ = kNoRowKey;
    return 1;
}

uint32_t DmiGroupRow::setInteger(uint16_t id, uint16_t dataType, int32_t value) {
    DmiAttribute attribute(*this, id, dataType, value);
    return 1;
}

uint32_t DmiGroupRow::setInteger64(uint16_t id, uint16_t dataType, const uint64_t& value) {
    DmiAttribute attribute(*this, id, dataType, value);
    return 1;
}

uint32_t DmiGroupRow::setString(uint16_t id, uint16_t dataType, const char* text) {
    DmiAttribute attribute(*this, id, dataType, text);
    return 1;
}

uint32_t DmiGroupRow::setDate(uint16_t id, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                              uint8_t second, int32_t microseconds, int16_t utcOffset) {
    DmiAttribute attribute(*this, id, year, month, day, hour, minute, second, microseconds, utcOffset);
    return 1;
}

}  // namespace gadr
