// One typed value of one attribute of a DMI group row, as the attribute record
// it is stored as (layout in dmi/DmiFormat.h). A DmiAttribute is bound to its
// row: assigning a value hands the finished record to the row, so building a
// value and storing it are one step. When memory for the record runs out, the
// attribute holds none and nothing reaches the row.
#pragma once

#include <cstdint>

#include "common/Heap.h"

namespace gadr {

class DmiGroupRow;

class DmiAttribute {
public:
    // Each value constructor builds the record for its payload and assigns the
    // value, which stores it in the row.
    DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, int32_t value);
    DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, const uint64_t& value);
    // Stores the text's bytes as they are, its length taken modulo 65,536.
    DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t dataType, const char* text);
    // Data type 11, a DmiTimestamp. A value beyond its field's width is clamped
    // to the widest value the field holds (year 9999, 99 for month to second,
    // microseconds 0 to 999,999, 999 minutes from UTC either way), so the text
    // is always its 25 characters.
    DmiAttribute(DmiGroupRow& row, uint16_t id, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second, int32_t microseconds, int16_t utcOffset);
    // A copy of a record the row holds, `size` bytes (its record size); the row
    // is not touched.
    DmiAttribute(DmiGroupRow& row, const uint8_t* record, uint32_t size);

    DmiAttribute(const DmiAttribute&) = delete;
    DmiAttribute& operator=(const DmiAttribute&) = delete;
    ~DmiAttribute() = default;

    // A new zero-filled record for the payload with its head written, replacing
    // any held one; null when memory runs out (the attribute then holds none).
    uint8_t* allocate(uint32_t payloadSize, uint16_t id, uint16_t dataType);

    // Write the payload and store the record in the row. 1, or 0 when the
    // attribute holds no record, or none with room for the value.
    uint32_t assignInteger(int32_t value);
    uint32_t assignInteger64(const uint64_t& value);
    uint32_t assignText(const char* text);
    uint32_t assignDate(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                        int32_t microseconds, int16_t utcOffset);

    // The u32 at the start of the payload; 0 without a record or payload.
    uint32_t integerValue() const;
    // The payload, or null without a record.
    const uint8_t* payload() const;
    uint32_t payloadSize() const;
    // The record, or null.
    const uint8_t* record() const { return record_.get(); }
    uint32_t size() const { return size_; }
    // The stored attribute id (u32) and data type.
    uint32_t id() const;
    uint16_t dataType() const;
    // Copies the whole record to destination; returns its size.
    uint32_t copyTo(uint8_t* destination) const;

private:
    uint32_t store();

    ByteBlock record_;
    uint32_t size_ = 0;
    DmiGroupRow* row_;
};

}  // namespace gadr
