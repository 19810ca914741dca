// Bag files of any size without running the store to make them: the bytes a
// new DMI store holds after records were put into it one after another, none
// removed. Benchmarks start from such files; a unit test shows that the store
// makes exactly these bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/Bytes.h"

namespace gadr::testing {

// The content of the record filed under key in a grown file: `size` bytes that
// differ from key to key.
Bytes grownRecordData(uint32_t key, uint32_t size);

// The file after each of `keys`, in order, was put with grownRecordData(key,
// recordSize) into a new store (magic 0x444D4931, 20 entries per block, base
// offset 0). The keys must differ from each other and from 0xFFFFFFFF.
Bytes grownBagImage(const std::vector<uint32_t>& keys, uint32_t recordSize);

// The offset of the last index block of a grown file: the put of a new key
// changes nothing before it, and only appends after the file's end.
uint32_t grownLastBlockOffset(uint32_t records, uint32_t recordSize);

}  // namespace gadr::testing
