/*
 * Encodes one value as a little-endian attribute record in a heap buffer and passes it to the
 * owning row, which copies the bytes into its own image. The value constructors size the record
 * through allocate, then go through the matching assign method, which writes the payload and ends
 * in store. The constructor taking a finished record only copies it, for reading back. size_ is
 * nonzero only while record_ holds that many bytes, so the size checks also stand in for null
 * checks.
 */
#include "dmi/DmiAttribute.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"

namespace gadr {

using namespace dmiformat;

namespace {

uint32_t textLength(const char* text) {
    // Null counts as empty text. The length wraps rather than saturating: 65,537 characters give
    // 1, and exactly 65,536 give 0.
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text) % kStringLengthLimit);
}

int clampField(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Room for the date format with any int and long values.
constexpr size_t kDateFormatRoom = 128;

}  // namespace

DmiAttribute::DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, int32_t value) : row_(&row) {
    if (allocate(kIntegerPayloadSize, id, dataType) != nullptr) assignInteger(value);
}

DmiAttribute::DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, const uint64_t& value) : row_(&row) {
    if (allocate(kInteger64PayloadSize, id, dataType) != nullptr) assignInteger64(value);
}

DmiAttribute::DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, const char* text) : row_(&row) {
    if (allocate(textLength(text) + kStringPayloadExtra, id, dataType) != nullptr) assignText(text);
}

DmiAttribute::DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                           uint8_t minute, uint8_t second, int32_t microseconds, int16_t utcOffset)
    : row_(&row) {
    if (allocate(kTimestampSize, id, kDmiDate) != nullptr) {
        assignDate(year, month, day, hour, minute, second, microseconds, utcOffset);
    }
}

DmiAttribute::DmiAttribute(DmiGroupRow& row, const uint8_t* record, uint32_t size) : row_(&row) {
    if (size == 0) return;
    record_ = allocateBytes(size);
    if (!record_) return;
    std::memcpy(record_.get(), record, size);
    size_ = size;
}

// The old record is released first, so a failed allocation leaves size 0 and later assignments
// return 0.
uint8_t* DmiAttribute::allocate(uint32_t payloadSize, uint16_t id, uint16_t dataType) {
    record_.reset();
    size_ = 0;
    uint32_t size = payloadSize + kAttributeOverhead;
    record_ = allocateBytes(size);
    if (!record_) return nullptr;
    // The zero fill supplies the bytes no assign method writes: the closing byte, the two zeros
    // after a text and the three after a date.
    std::memset(record_.get(), 0, size);
    size_ = size;
    putU32(record_.get() + kAttributeIdOffset, id);
    putU32(record_.get() + kAttributeSizeOffset, size);
    putU16(record_.get() + kAttributeTypeOffset, dataType);
    return record_.get();
}

// The 1 means the record was handed over; the row also answers 1 when it had to drop the value.
uint32_t DmiAttribute::store() {
    row_->putAttribute(*this);
    return 1;
}

uint32_t DmiAttribute::assignInteger(int32_t value) {
    // Only room is checked, so a larger record is accepted and keeps its size, data type and
    // remaining payload bytes.
    if (payloadSize() < kIntegerPayloadSize) return 0;
    putU32(record_.get() + kAttributePayloadOffset, static_cast<uint32_t>(value));
    return store();
}

uint32_t DmiAttribute::assignInteger64(const uint64_t& value) {
    if (payloadSize() < kInteger64PayloadSize) return 0;
    uint8_t* at = record_.get() + kAttributePayloadOffset;
    putU32(at, static_cast<uint32_t>(value));
    putU32(at + kInteger64HighOffset, static_cast<uint32_t>(value >> 32));
    return store();
}

// The text must not point into this attribute's own payload, since a change of length frees that
// record before the copy.
uint32_t DmiAttribute::assignText(const char* text) {
    uint32_t length = textLength(text);
    if (!record_) return 0;
    // For "abc" the record takes 3 + 6 + 11 = 20 bytes. Readers step by the stored size, so
    // another length needs a new record.
    if (size_ != length + kStringPayloadExtra + kAttributeOverhead) {
        // Rebuilt for the new length, under the old record's id and type.
        uint16_t id = static_cast<uint16_t>(getU32(record_.get() + kAttributeIdOffset));
        uint16_t dataType = getU16(record_.get() + kAttributeTypeOffset);
        if (allocate(length + kStringPayloadExtra, id, dataType) == nullptr) return 0;
    }
    uint8_t* at = record_.get() + kAttributePayloadOffset;
    putU32(at + kStringLengthOffset, length);
    // An empty text may be a null pointer, which memcpy must not be given.
    if (length != 0) std::memcpy(at + kStringTextOffset, text, length);
    return store();
}

uint32_t DmiAttribute::assignDate(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                                  uint8_t second, int32_t microseconds, int16_t utcOffset) {
    if (payloadSize() < kTimestampSize) return 0;
    // Formatted where any values fit; the clamped ones make exactly the text's
    // 25 characters, and no more than those ever reach the payload.
    char text[kDateFormatRoom];
    // The sign is printed separately, so the three digits need the magnitude: -60 becomes "-060".
    // Widening to int lets -32,768 be negated before it is clamped to 999.
    int offsetMagnitude = utcOffset < 0 ? -static_cast<int>(utcOffset) : utcOffset;
    int length =
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06ld%c%03d", clampField(year, 0, kTimestampMaxYear),
                      clampField(month, 0, kTimestampMaxTwoDigits), clampField(day, 0, kTimestampMaxTwoDigits),
                      clampField(hour, 0, kTimestampMaxTwoDigits), clampField(minute, 0, kTimestampMaxTwoDigits),
                      clampField(second, 0, kTimestampMaxTwoDigits),
                      static_cast<long>(std::min(std::max(microseconds, int32_t(0)), kTimestampMaxMicroseconds)),
                      utcOffset < 0 ? '-' : '+', clampField(offsetMagnitude, 0, kTimestampMaxOffsetMinutes));
    // Leaves out the terminating null; a formatting failure copies nothing.
    uint32_t copied = length > 0 ? std::min(static_cast<uint32_t>(length), kTimestampTextLength) : 0;
    std::memcpy(record_.get() + kAttributePayloadOffset, text, copied);
    return store();
}

uint32_t DmiAttribute::integerValue() const {
    // The data type is not consulted: a text record yields its length, a 64-bit one its low half.
    return payloadSize() < kIntegerPayloadSize ? 0 : getU32(record_.get() + kAttributePayloadOffset);
}

const uint8_t* DmiAttribute::payload() const { return record_ ? record_.get() + kAttributePayloadOffset : nullptr; }

uint32_t DmiAttribute::payloadSize() const { return attributePayloadSize(size_); }

uint32_t DmiAttribute::id() const {
    return size_ < kAttributeHeadSize ? 0 : getU32(record_.get() + kAttributeIdOffset);
}

uint16_t DmiAttribute::dataType() const {
    return size_ < kAttributeHeadSize ? 0 : getU16(record_.get() + kAttributeTypeOffset);
}

uint32_t DmiAttribute::copyTo(uint8_t* destination) const {
    // The destination needs room for size() bytes; the row reserves it before appending.
    if (size_ != 0) std::memcpy(destination, record_.get(), size_);
    return size_;
}

}  // namespace gadr
