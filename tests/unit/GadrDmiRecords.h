// DMI records as the tool's decoders take them, built from the hand-encoded
// layouts of tests/support/DmiRecords.h, for the tool's unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DmiRecords.h"
#include "tools/gadr/decoders/DmiDecoders.h"

namespace gadr::tool::testrecords {

constexpr uint32_t kNever = 0xFFFFFFFF;
constexpr uint16_t kInteger = 5;
constexpr uint16_t kString = 8;
constexpr uint16_t kNoRowKey = 0xFFFF;

// Exactly the record's bytes, so that a read past them is a read past a heap
// block, which the sanitizers catch.
inline DmiRecord record(uint32_t key, const std::string& bytes) {
    return {key, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace gadr::tool::testrecords
