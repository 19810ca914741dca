// The DMI records the module keeps in the bag file, which the host's DMI service
// provider reads: attribute value records inside group row records, and one row
// index record per group. All integers are little-endian, fields packed with no
// alignment, and every record is encoded and decoded at the offsets named here.
//
// Bag keys. A record key is the group id in bits 16-31 and, for a row record,
// the row's instance (0 to 65,534) in bits 0-15; 0xFFFF in bits 0-15 is the
// group's row index.
//
// Attribute record (one typed value of one attribute of a row):
//   0  u32  attribute id, the 16-bit id zero-extended
//   4  u32  record size: head, payload and closing byte (payload size + 11);
//           a reader steps from one record to the next by it alone
//   8  u16  data type, a DmiDataType code
//   10 P    payload, by data type:
//             4-byte value    P = 4      the 32-bit value
//             8-byte value    P = 8      low 32 bits, then high 32 bits
//             display string  P = n + 6  u32 n, n text bytes, 2 zero bytes
//             date            P = 28     a DmiTimestamp
//   10+P u8 closing byte, 0
// A record is built zero-filled: every byte an encoding does not write is 0.
//
// DmiTimestamp, the DMI 2.0 date: 28 ASCII bytes "yyyymmddhhmmss.uuuuuu" then
// "+" or "-" and the difference from UTC in 3 digits of minutes, then 3 zero
// bytes (the 25 characters come from "%04d%02d%02d%02d%02d%02d.%06ld%c%03d").
//
// DmiRowRecord (the attribute values of one row of one group):
//   0  u32  the record's own bag key
//   4  u32  expiryStamp: dmiClockNow seconds at which the row becomes stale;
//           0xFFFFFFFF never, 0 never stamped. The clock counts local time
//           from the start of 1990 with every year 360 days long: second +
//           60 x minute + 3,600 x hour + 86,400 x day of the year (from 0) +
//           31,104,000 x (year - 1990), wrapping in 32 bits. The day of the
//           year runs to 365, so a year's last days count past the next
//           year's first.
//   8  u32  attributeCount
//   12      attributeCount attribute records back to back; nothing follows the
//           last, so the length is 12 plus the sum of their record sizes
// Each attribute id occurs at most once in a row.
//
// DmiRowIndexRecord (a group's rows by row key, chained in the order in which
// they were first registered):
//   0  u32  entry count
//   4  u16  firstRowKey, 0xFFFF when there is none
//   6  u16  lastRowKey, 0xFFFF when there is none
//   8       entry count DmiRowIndexEntry records, appended and never moved;
//           the length is 8 + 8 x entry count
// DmiRowIndexEntry:
//   0  u16  rowKey
//   2  u16  instance of the row record
//   4  u16  nextRowKey, 0xFFFF for the last entry
//   6  u16  prevRowKey, 0xFFFF for the first entry
#pragma once

#include <cstdint>

namespace gadr {

// DMI 2.0 attribute data type codes.
enum DmiDataType : uint16_t {
    kDmiCounter = 1,
    kDmiCounter64 = 2,
    kDmiGauge = 3,
    kDmiInteger = 5,
    kDmiInteger64 = 6,
    kDmiDisplayString = 8,
    kDmiDate = 11,
};

namespace dmiformat {

// Bag keys.
constexpr uint16_t kIndexInstance = 0xFFFF;
constexpr uint32_t kGroupShift = 16;
constexpr uint32_t rowBagKey(uint16_t groupId, uint16_t instance) {
    return (static_cast<uint32_t>(groupId) << kGroupShift) | instance;
}
constexpr uint32_t indexBagKey(uint16_t groupId) { return rowBagKey(groupId, kIndexInstance); }
constexpr uint16_t groupOfBagKey(uint32_t key) { return static_cast<uint16_t>(key >> kGroupShift); }
constexpr uint16_t instanceOfBagKey(uint32_t key) { return static_cast<uint16_t>(key); }

// Attribute record.
constexpr uint32_t kAttributeIdOffset = 0;
constexpr uint32_t kAttributeSizeOffset = 4;
constexpr uint32_t kAttributeTypeOffset = 8;
constexpr uint32_t kAttributeHeadSize = 10;
constexpr uint32_t kAttributePayloadOffset = kAttributeHeadSize;
constexpr uint32_t kAttributeClosingSize = 1;
constexpr uint32_t kAttributeOverhead = kAttributeHeadSize + kAttributeClosingSize;
constexpr uint32_t attributePayloadSize(uint32_t recordSize) {
    return recordSize < kAttributeOverhead ? 0 : recordSize - kAttributeOverhead;
}

// Payload sizes and layouts.
constexpr uint32_t kIntegerPayloadSize = 4;
constexpr uint32_t kInteger64PayloadSize = 8;
constexpr uint32_t kInteger64HighOffset = 4;
constexpr uint32_t kStringLengthOffset = 0;
constexpr uint32_t kStringTextOffset = 4;
constexpr uint32_t kStringTrailerSize = 2;
constexpr uint32_t kStringPayloadExtra = kStringTextOffset + kStringTrailerSize;
constexpr uint32_t kStringLengthLimit = 0x10000;  // texts are taken modulo this

// DmiTimestamp.
constexpr uint32_t kTimestampSize = 28;
constexpr uint32_t kTimestampTextLength = 25;
constexpr int kTimestampMaxYear = 9999;
constexpr int kTimestampMaxTwoDigits = 99;
constexpr int32_t kTimestampMaxMicroseconds = 999999;
constexpr int kTimestampMaxOffsetMinutes = 999;

// DmiRowRecord.
constexpr uint32_t kRowKeyOffset = 0;
constexpr uint32_t kRowExpiryStampOffset = 4;
constexpr uint32_t kRowAttributeCountOffset = 8;
constexpr uint32_t kRowHeadSize = 12;
constexpr uint32_t kExpiryNever = 0xFFFFFFFF;
constexpr uint32_t kExpiryNotStamped = 0;

// The clock of the expiry stamps.
constexpr int kClockBaseYear = 1990;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kClockDaysPerYear = 360;
constexpr uint32_t kSecondsPerClockYear = kClockDaysPerYear * kSecondsPerDay;

// DmiRowIndexRecord and DmiRowIndexEntry.
constexpr uint32_t kIndexEntryCountOffset = 0;
constexpr uint32_t kIndexFirstRowKeyOffset = 4;
constexpr uint32_t kIndexLastRowKeyOffset = 6;
constexpr uint32_t kIndexHeadSize = 8;
constexpr uint32_t kEntryRowKeyOffset = 0;
constexpr uint32_t kEntryInstanceOffset = 2;
constexpr uint32_t kEntryNextRowKeyOffset = 4;
constexpr uint32_t kEntryPrevRowKeyOffset = 6;
constexpr uint32_t kIndexEntrySize = 8;
// The end of a chain, and a row key not computed yet: never a row key itself.
constexpr uint16_t kNoRowKey = 0xFFFF;

}  // namespace dmiformat
}  // namespace gadr
