// A stored DMI row record and row index record, as another writer may have left
// them, loaded by DmiGroupRow and DmiRowIndex, changed and flushed. Beyond
// crashes, hangs, leaks and undefined behaviour it checks that whatever the row
// and its index write back is well formed: a row record of the row's key whose
// attribute records fill it exactly, an index whose entries fill it exactly.
// Allocations can be made to fail along the way.
//
// Input: key mask, lifetime, the row record (u16 length), the index record
// (u16 length), then ops to the end:
//   0 set integer ID TYPE VALUE, 1 set 64-bit integer ID TYPE VALUE,
//   2 set string ID TYPE LEN TEXT, 3 set date ID and its eight values,
//   4 get ID, 5 has ID, 6 register, 7 remove ID, 8 row key MASK,
//   9 fail allocation K, 10 load again
#include <cstdint>
#include <map>
#include <string>

#include "bagfile/BagFile.h"
#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::fuzz {
namespace {

using namespace dmiformat;
using testing::Bytes;

constexpr char kPath[] = "FUZZ.BAG";
constexpr uint16_t kGroup = 0x0203;
constexpr uint16_t kInstance = 1;
constexpr size_t kMaxRecord = 4096;
constexpr int32_t kLifetimes[] = {kKeepExpiryStamp, kNeverExpires, 3600, -3600};

void fail(const char* what) {
    std::fprintf(stderr, "dmi records fuzzer: %s\n", what);
    __builtin_trap();
}

Bytes stored(BagFile& bag, uint32_t key) {
    uint32_t size = 0;
    if (bag.read(key, nullptr, size) != BagRead::Done) return Bytes();
    Bytes bytes(size);
    // A record that reaches past the end of the file fails this read: its bytes
    // stay zeros, which the checks take as any other content.
    (void)bag.read(key, bytes.data(), size);
    return bytes;
}

bool wellFormedRow(const Bytes& row, uint32_t key) {
    if (row.size() < kRowHeadSize || getU32(&row[kRowKeyOffset]) != key) return false;
    uint64_t offset = kRowHeadSize;
    for (uint32_t i = 0, n = getU32(&row[kRowAttributeCountOffset]); i < n; ++i) {
        if (offset + kAttributeHeadSize > row.size()) return false;
        uint32_t size = getU32(&row[offset + kAttributeSizeOffset]);
        if (size < kAttributeHeadSize || offset + size > row.size()) return false;
        offset += size;
    }
    return offset == row.size();
}

bool wellFormedIndex(const Bytes& index) {
    return index.size() >= kIndexHeadSize &&
           kIndexHeadSize + uint64_t(getU32(&index[kIndexEntryCountOffset])) * kIndexEntrySize == index.size();
}

std::string text(FuzzInput& in) {
    std::vector<uint8_t> bytes = in.take(in.byte());
    std::string t(bytes.begin(), bytes.end());
    return std::string(t.c_str());  // up to its first NUL, as the callers pass texts
}

void runOps(FuzzInput& in, DmiGroupRow& row) {
    while (!in.done()) {
        uint8_t op = in.byte() % 11;
        uint16_t id = in.byte();
        switch (op) {
            case 0: {
                uint16_t type = in.byte() % 12;
                row.setInteger(id, type, static_cast<int32_t>(in.u32()));
                break;
            }
            case 1: {
                uint16_t type = in.byte() % 12;
                uint64_t value = in.u32();
                value |= uint64_t(in.u32()) << 32;
                row.setInteger64(id, type, value);
                break;
            }
            case 2: {
                uint16_t type = in.byte() % 12;
                row.setString(id, type, text(in).c_str());
                break;
            }
            case 3: {
                uint16_t year = in.u16();
                uint8_t month = in.byte(), day = in.byte(), hour = in.byte(), minute = in.byte(), second = in.byte();
                int32_t micro = static_cast<int32_t>(in.u32());
                int16_t offset = static_cast<int16_t>(in.u16());
                row.setDate(id, year, month, day, hour, minute, second, micro, offset);
                break;
            }
            case 4:
                if (std::unique_ptr<DmiAttribute> copy = row.getAttribute(id)) {
                    if (copy->size() < kAttributeHeadSize) fail("a copy shorter than an attribute's head");
                    copy->integerValue();
                }
                break;
            case 5:
                row.hasAttribute(id);
                break;
            case 6:
                row.registerRow();
                break;
            case 7:
                if (std::unique_ptr<DmiAttribute> copy = row.getAttribute(id)) row.removeAttribute(*copy);
                break;
            case 8:
                row.computeRowKey(static_cast<uint8_t>(id));
                break;
            case 9: {
                testing::AllocationFailure failure(1 + id % 8);
                row.setString(static_cast<uint16_t>(in.byte()), kDmiDisplayString, "under pressure");
                row.registerRow();
                break;
            }
            case 10:
                row.load();
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t keyMask = in.byte();
    int32_t lifetime = kLifetimes[in.byte() % 4];
    Bytes rowImage = in.take(in.u16() % kMaxRecord);
    Bytes indexImage = in.take(in.u16() % kMaxRecord);

    testing::MemoryFileSystem fs;
    BagFileOptions options;
    options.fileSystem = &fs;
    BagFile bag(kPath, options);
    const uint32_t rowKey = rowBagKey(kGroup, kInstance);
    const uint32_t indexKey = indexBagKey(kGroup);
    if (!rowImage.empty() && !bag.write(rowKey, rowImage.data(), static_cast<uint32_t>(rowImage.size())).ok()) {
        fail("the planted row could not be stored");
    }
    if (!indexImage.empty() && !bag.write(indexKey, indexImage.data(), static_cast<uint32_t>(indexImage.size())).ok()) {
        fail("the planted index could not be stored");
    }
    {
        DmiGroupRow row(bag, kGroup, kInstance, keyMask, lifetime, platformSystem());
        runOps(in, row);
    }
    Bytes rowAfter = stored(bag, rowKey);
    Bytes indexAfter = stored(bag, indexKey);
    if (!rowAfter.empty() && rowAfter != rowImage && !wellFormedRow(rowAfter, rowKey)) fail("a malformed row written");
    if (!indexAfter.empty() && indexAfter != indexImage && !wellFormedIndex(indexAfter)) {
        fail("a malformed index written");
    }
    return 0;
}

}  // namespace gadr::fuzz
