/*
 * Builds expected bytes by joining strings, with numbers split by shifts so that the result does
 * not depend on the machine's byte order. The typed encoders prepare a payload for one common
 * attribute frame, and rowRecord joins the finished attributes.
 */
#include "tests/support/DmiRecords.h"

namespace gadr::testing {

std::string u16le(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string u32le(uint32_t value) {
    return u16le(static_cast<uint16_t>(value)) + u16le(static_cast<uint16_t>(value >> 16));
}

namespace {
std::string attribute(uint16_t id, uint16_t type, const std::string& payload) {
    // The 11 is id 4, size 4, type 2 and closing zero 1; a 4-byte integer payload gives a size of
    // 15.
    return u32le(id) + u32le(static_cast<uint32_t>(payload.size() + 11)) + u16le(type) + payload + std::string(1, '\0');
}
}  // namespace

std::string integerAttribute(uint16_t id, uint16_t type, int32_t value) {
    return attribute(id, type, u32le(static_cast<uint32_t>(value)));
}

std::string integer64Attribute(uint16_t id, uint16_t type, uint64_t value) {
    return attribute(id, type, u32le(static_cast<uint32_t>(value)) + u32le(static_cast<uint32_t>(value >> 32)));
}

std::string stringAttribute(uint16_t id, uint16_t type, const std::string& text) {
    // The length counts the text alone: "abc" makes a payload of 4 + 3 + 2 = 9 bytes.
    return attribute(id, type, u32le(static_cast<uint32_t>(text.size())) + text + std::string(2, '\0'));
}

std::string dateAttribute(uint16_t id, const std::string& text25) {
    // Pads to 28 bytes, so 25 characters get 3 zeros; a text longer than 28 would make the
    // unsigned subtraction wrap.
    return attribute(id, 11, text25 + std::string(28 - text25.size(), '\0'));
}

std::string rowRecord(uint32_t key, uint32_t expiry, std::initializer_list<std::string> attributes) {
    std::string record = u32le(key) + u32le(expiry) + u32le(static_cast<uint32_t>(attributes.size()));
    for (const std::string& a : attributes) record += a;
    return record;
}

std::string indexRecord(uint16_t first, uint16_t last, std::initializer_list<RowIndexEntry> entries) {
    std::string record = u32le(static_cast<uint32_t>(entries.size())) + u16le(first) + u16le(last);
    for (const RowIndexEntry& e : entries)
        record += u16le(e.rowKey) + u16le(e.instance) + u16le(e.next) + u16le(e.prev);
    return record;
}

}  // namespace gadr::testing
