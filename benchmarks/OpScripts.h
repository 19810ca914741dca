// The op scripts of gadr bag run that the benchmarks feed it, as text: the
// benchmark program runs them in-process, the process-cost program through
// the command itself. Their keys and records are those of Scenario.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"

namespace gadr::bench {

// A key as a script names it, in 0x hex.
std::string keyText(uint32_t key);
std::string hexText(const testing::Bytes& data);

// Each put of a script writes bytes that no record held before it, so that it
// changes the file: the record's bytes with a number of its own in front.
class PutData {
public:
    PutData();
    std::string next();

private:
    testing::Bytes data_;
    uint32_t stamp_ = 0;
};

// Gets of the keys given, one a line.
std::string getsScript(const std::vector<uint32_t>& keys);
// kScriptOps ops of the mix of kMixedScript on a grown file of `records`.
std::string mixedScript(uint32_t records, PutData& data);
// Puts replacing records of `keys` picked at random (the same sequence for
// the same number of keys), each with new bytes.
std::string putsScript(const std::vector<uint32_t>& keys, uint32_t puts, PutData& data);

}  // namespace gadr::bench
