// Decodes the DMI records of a bag file (layouts in dmi/DmiFormat.h): each
// group's rows with their expiry stamps and attribute values, and the group's
// row index with the chain it forms. The records come from another writer:
// every read is bounded by the record, every walk by what the record holds, and
// a record that does not hold what its layout promises yields what it does hold
// and a note of what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadr::tool {

// One record of the bag file, by its bag key.
struct DmiRecord {
    uint32_t key = 0;
    std::vector<uint8_t> bytes;
};

// An expiry stamp on the stamp's own calendar: dmiClockNow counts every year
// as 360 days (day of the year from 0), so a stamp reads back as a year, a day
// of that year and a time of day, and not as a calendar date. A stamp made in
// the last days of a year (day 360 onwards) reads as the first days of the next.
struct DmiStamp {
    enum class Kind { Never, NotStamped, At };
    Kind kind = Kind::NotStamped;
    uint32_t raw = 0;
    uint32_t year = 0;
    uint32_t dayOfYear = 0;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
};

DmiStamp decodeStamp(uint32_t raw);
// "never", "not stamped" or "2026 day 41 09:05:00".
std::string stampText(const DmiStamp& stamp);

struct DmiAttributeView {
    // What the payload holds: None when it does not hold a value of its type.
    enum class Kind { None, Integer, Integer64, Text, Date, Bytes };
    uint32_t offset = 0;  // in the row record
    uint32_t id = 0;
    uint32_t size = 0;
    uint16_t dataType = 0;
    Kind kind = Kind::None;
    uint32_t integer = 0;    // Integer: the 32 bits as stored
    uint64_t integer64 = 0;  // Integer64
    // Text: the display string's bytes; Date: the 25 characters of the
    // DmiTimestamp; Bytes: the payload of a type this tool doesn't know.
    std::string text;
    std::vector<std::string> problems;
};

// "counter", "gauge", "integer", "64-bit counter", "64-bit integer",
// "display string", "date", or "type N".
// A row key as text: "none" for the mark that ends a chain.
std::string rowKeyText(uint16_t rowKey);

std::string dataTypeName(uint16_t dataType);
// "1 (0x00000001)", "-1 (0xFFFFFFFFFFFFFFFF)" (without the hex: "1", "-1"), a
// quoted text with C escapes, a date, a payload in hex, or "-" when there is no
// value.
std::string valueText(const DmiAttributeView& attribute, bool withHex = true);
// "2026-02-10 09:05:00.000000 +060min" from the 25 characters of a
// DmiTimestamp; empty when they are not of its form.
std::string dateText(const std::string& timestamp);

struct DmiRowView {
    uint32_t key = 0;
    uint16_t instance = 0;
    uint32_t length = 0;
    // The head's fields, when the record holds the 12-byte head.
    bool hasHead = false;
    uint32_t storedKey = 0;
    DmiStamp expiry;
    uint32_t attributeCount = 0;
    std::vector<DmiAttributeView> attributes;
    std::vector<std::string> problems;
};

DmiRowView decodeRow(const DmiRecord& record);

struct DmiIndexEntryView {
    uint16_t rowKey = 0;
    uint16_t instance = 0;
    uint16_t nextRowKey = 0;
    uint16_t prevRowKey = 0;
};

struct DmiIndexView {
    enum class ChainEnd { Terminated, Loops, BrokenLink };
    uint32_t key = 0;
    uint32_t length = 0;
    // The head's fields, when the record holds the 8-byte head.
    bool hasHead = false;
    uint32_t entryCount = 0;
    uint16_t firstRowKey = 0;
    uint16_t lastRowKey = 0;
    // The entries the record holds (no more than it counts), in record order.
    std::vector<DmiIndexEntryView> entries;
    // The entries in chain order, from firstRowKey along nextRowKey.
    std::vector<DmiIndexEntryView> chain;
    ChainEnd chainEnd = ChainEnd::Terminated;
    std::vector<std::string> problems;
};

DmiIndexView decodeIndex(const DmiRecord& record);

struct DmiGroupView {
    uint16_t groupId = 0;
    // By instance.
    std::vector<DmiRowView> rows;
    bool hasIndex = false;
    DmiIndexView index;
    std::vector<std::string> problems;
};

// The records grouped by group id (key bits 16-31), in key order: row records
// by instance, the index record (instance 0xFFFF) apart.
std::vector<DmiGroupView> decodeDmiRecords(const std::vector<DmiRecord>& records);

// Whether no group, row, attribute or index has a problem.
bool dmiGroupsSound(const std::vector<DmiGroupView>& groups);

}  // namespace gadr::tool
