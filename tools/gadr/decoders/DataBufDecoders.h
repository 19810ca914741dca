// Decodes the data buffers that the module hands a host, chosen by packet
// identifier, into named fields that the text and JSON reports print alike.
// Every read is bounded by the buffer: a short or inconsistent buffer yields the
// fields that it does hold and a note of what is wrong, never a read past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadr::tool {

struct Field {
    // Hex and Hex16 print as 8 or 4 hex digits in the text output.
    enum class Kind { Number, Hex, Hex16, Text };
    std::string name;
    Kind kind = Kind::Number;
    uint32_t number = 0;
    std::string text;

    static Field numberField(const char* name, uint32_t value) { return {name, Kind::Number, value, {}}; }
    static Field hexField(const char* name, uint32_t value) { return {name, Kind::Hex, value, {}}; }
    static Field hex16Field(const char* name, uint16_t value) { return {name, Kind::Hex16, value, {}}; }
    static Field textField(const char* name, std::string value) { return {name, Kind::Text, 0, std::move(value)}; }
};

using FieldList = std::vector<Field>;

struct DecodedBuffer {
    // The layout's name ("Win32Data", …), empty when no decoder knows the packet.
    std::string layout;
    // The DataBufHeader's three words, when the buffer holds them.
    FieldList header;
    FieldList fields;
    // The window list's items, each a row of the same fields.
    std::string tableName;
    std::vector<FieldList> rows;
    // The environment's strings.
    std::string listName;
    std::vector<std::string> strings;
    // What is wrong with the buffer, one note each.
    std::vector<std::string> problems;
};

// Where a buffer's bytes come from, which says what its length is: the length
// GADR_GetDataBufLen reported, or the size of the file it was saved in.
enum class BufferSource { Module, SavedFile };

DecodedBuffer decodeDataBuffer(uint32_t packetId, const std::vector<uint8_t>& buffer,
                               BufferSource source = BufferSource::Module);

// The packet identifier that the buffer's DataBufHeader holds; false when the
// buffer is too short to hold the header.
bool headerPacketId(const std::vector<uint8_t>& buffer, uint32_t& packetId);

}  // namespace gadr::tool
