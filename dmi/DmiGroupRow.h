// The working copy of one row of one DMI group: its attribute values, held as
// the row's DmiRowRecord image (layout in dmi/DmiFormat.h) and stored in the
// bag file under the group id and the row's instance. A publishing gatherer
// constructs the row (which loads the stored record), sets values, may register
// the row in its group's row index, and destroys it, which writes the record
// back with a fresh expiry stamp, or deletes it when it holds no attributes.
//
// Stored records are another writer's too and are not trusted: one that is too
// short, or whose attribute records do not fit exactly into its length, is
// treated like a record of another key: the row starts empty and replaces it at
// its first write. When memory runs out, the value at hand is dropped and the
// row stays as it was. A stored record held back (dmi/StoredRecord.h) is never
// written over.
#pragma once

#include <cstdint>
#include <memory>

#include "dmi/DmiAttribute.h"
#include "dmi/StoredRecord.h"
#include "os/System.h"

namespace gadr {

class BagFile;

// The clock of the expiry stamps: `system`'s local time in seconds since the
// start of 1990, every year counted as 360 days, wrapping in 32 bits.
uint32_t dmiClockNow(System& system);

// `lifetime` values of a row.
constexpr int32_t kKeepExpiryStamp = 0;
constexpr int32_t kNeverExpires = -1;

class DmiGroupRow {
public:
    // Loads the row. keyMask bit b set makes attribute id b + 1 a key attribute.
    // `clock` stamps the row's expiry when it is written back.
    DmiGroupRow(BagFile& bag, uint16_t groupId, uint16_t instance, uint8_t keyMask, int32_t lifetime, System& clock);
    // Flushes the row.
    ~DmiGroupRow();
    DmiGroupRow(const DmiGroupRow&) = delete;
    DmiGroupRow& operator=(const DmiGroupRow&) = delete;

    // 1 when a stored record was taken in, else 0 (the row is then empty).
    uint32_t load();
    // Deletes the stored record of a row left without attributes, else writes
    // a changed row with its expiry stamp. 1.
    uint32_t flush();

    // Stores the attribute's record: over an earlier value of the same size in
    // place, else (an earlier value removed) at the end. 1.
    uint32_t putAttribute(const DmiAttribute& attribute);
    // Removes the records with the attribute's id. 1, or 0 without a buffer.
    uint32_t removeAttribute(const DmiAttribute& attribute);
    // A copy of the record with that id, the caller's; null when there is none.
    std::unique_ptr<DmiAttribute> getAttribute(uint16_t id);
    uint32_t hasAttribute(uint16_t id);

    // The row key of the key attributes the mask names (see DmiGroupRow.cpp);
    // 0xFFFF when a key attribute's type is not one a key accepts.
    uint16_t computeRowKey(uint8_t mask);
    // Enters the row in its group's row index under its row key. 1.
    uint32_t registerRow();

    // Each stores one value and answers 1, whether or not it could be stored.
    uint32_t setInteger(uint16_t id, uint16_t dataType, int32_t value);
    uint32_t setInteger64(uint16_t id, uint16_t dataType, const uint64_t& value);
    uint32_t setString(uint16_t id, uint16_t dataType, const char* text);
    uint32_t setDate(uint16_t id, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                     uint8_t second, int32_t microseconds, int16_t utcOffset);

    uint32_t key() const { return image_.key(); }
    uint32_t capacity() const { return image_.capacity(); }
    uint32_t used() const { return image_.used(); }
    uint16_t rowKey() const { return rowKey_; }
    bool dirty() const { return image_.dirty(); }
    // The record image, `used` bytes; null without a buffer.
    const uint8_t* buffer() const { return image_.bytes(); }

private:
    uint32_t attributeCount() const;
    // The offset of the first attribute record whose id, masked, is `id`; 0
    // when there is none.
    uint32_t findRecord(uint32_t id, uint32_t idMask) const;
    void removeRecords(uint32_t id);

    System& clock_;
    StoredRecordImage image_;
    uint16_t groupId_;
    uint16_t instance_;
    uint16_t rowKey_;
    int32_t lifetime_;
    uint8_t keyMask_;
};

}  // namespace gadr
