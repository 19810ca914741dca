// Expected DMI records, encoded by hand from their byte layouts, for tests that
// compare what the module stored with what it should have stored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace gadr::testing {

std::string u16le(uint16_t value);
std::string u32le(uint32_t value);

// One attribute record: id, record size, data type, payload, closing zero.
std::string integerAttribute(uint16_t id, uint16_t type, int32_t value);
std::string integer64Attribute(uint16_t id, uint16_t type, uint64_t value);
std::string stringAttribute(uint16_t id, uint16_t type, const std::string& text);
std::string dateAttribute(uint16_t id, const std::string& text25);

// A row record: key, expiry stamp, attribute count, the attributes.
std::string rowRecord(uint32_t key, uint32_t expiry, std::initializer_list<std::string> attributes);

struct RowIndexEntry {
    uint16_t rowKey, instance, next, prev;
};
// A row index record: entry count, first and last row key, the entries.
std::string indexRecord(uint16_t first, uint16_t last, std::initializer_list<RowIndexEntry> entries);

}  // namespace gadr::testing
