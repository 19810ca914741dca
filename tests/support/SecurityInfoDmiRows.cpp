/*
 * Puts together the expected records as pairs of record key and encoded bytes. Small helpers fix
 * the type code and value of the attributes that recur, rowRecord and indexRecord encode what they
 * return, and securityInfoDmiRecords lists the results. The flags row comes from
 * securityInfoFlagsRow in both public functions, so the full list and the single row can't drift
 * apart.
 */
#include "tests/support/SecurityInfoDmiRows.h"

#include "tests/support/DmiRecords.h"

namespace gadr::testing {

namespace {

constexpr uint32_t kNever = 0xFFFFFFFF;
constexpr uint16_t kInteger = 5, kCounter = 1, kInteger64 = 6, kText = 8;
constexpr uint16_t kEnd = 0xFFFF;
// Keys 1 and 2 both -1: the hash of sixteen "F"; a lone 64-bit -1: its low
// 32 bits minus 1.
constexpr uint16_t kTwoUnknownKeys = 34888;
// The value is cut to 16 bits: 0xFFFFFFFF minus 1 is 0xFFFFFFFE, whose low half is 0xFFFE, 65534.
constexpr uint16_t kUnknown64Key = 65534;

// The group fills the high half and 1 the low half, so group 16 gives 0x00100001.
uint32_t rowKey(uint16_t group) { return uint32_t(group) << 16 | 1; }
// The low half is 0xFFFF here, which keeps a group's index apart from its row: group 5 has its
// index at 0x0005FFFF and its row at 0x00050001.
uint32_t indexKey(uint16_t group) { return uint32_t(group) << 16 | 0xFFFF; }

std::string unknown(uint16_t id) { return integerAttribute(id, kInteger, -1); }
std::string one(uint16_t id) { return integerAttribute(id, kInteger, 1); }
std::string empty(uint16_t id) { return stringAttribute(id, kText, ""); }
// All 64 bits set, the same pattern as a 64-bit -1.
std::string unknown64(uint16_t id) { return integer64Attribute(id, kInteger64, ~uint64_t{0}); }
std::string zeroCounter(uint16_t id) { return integerAttribute(id, kCounter, 0); }

// With a single entry its key also fills both leading arguments, and kEnd stands in both of the
// entry's last fields.
std::string oneEntryIndex(uint16_t key) { return indexRecord(key, key, {{key, 1, kEnd, kEnd}}); }

}  // namespace

// Attribute 3 comes after 8, out of numeric order; rowRecord gets the attributes in the order
// listed, so sorting them by id would change its input.
std::string securityInfoFlagsRow(int32_t flagBit) {
    return rowRecord(rowKey(16), kNever,
                     {unknown(1), empty(2), unknown(4), unknown(5), unknown(6), unknown(7), unknown(8),
                      integerAttribute(3, kInteger, flagBit)});
}

StoredRecords securityInfoDmiRecords(int32_t flagBit) {
    // The order is part of the expectation. Groups 5, 15, 22 and 33 have their index right before
    // their row, and group 16 comes last, after 34.
    return {
        {indexKey(5), oneEntryIndex(kTwoUnknownKeys)},
        {rowKey(5), rowRecord(rowKey(5), kNever, {unknown(1), unknown(2), unknown(3), empty(4)})},
        {rowKey(14), rowRecord(rowKey(14), kNever, {one(1), unknown(2), unknown(3), empty(4)})},
        {indexKey(15), oneEntryIndex(kUnknown64Key)},
        {rowKey(15), rowRecord(rowKey(15), kNever, {unknown64(1), unknown64(2), empty(3)})},
        {rowKey(17), rowRecord(rowKey(17), kNever, {one(1), unknown(2), unknown(3)})},
        {rowKey(18), rowRecord(rowKey(18), kNever, {one(1), unknown(2), unknown(3)})},
        {rowKey(21),
         rowRecord(rowKey(21), kNever,
                   {one(1), empty(2), empty(3), dateAttribute(4, "00000000000000.000000+000"), unknown(5)})},
        {indexKey(22), oneEntryIndex(kTwoUnknownKeys)},
        {rowKey(22), rowRecord(rowKey(22), kNever, {unknown(1), unknown(2), unknown(3), empty(4)})},
        {rowKey(26), rowRecord(rowKey(26), kNever, {one(1), unknown(2), unknown(3)})},
        {rowKey(31), rowRecord(rowKey(31), kNever,
                               {one(1), unknown(2), unknown(3), unknown(4), unknown(5), unknown(6), zeroCounter(7),
                                zeroCounter(8), zeroCounter(9)})},
        {rowKey(32), rowRecord(rowKey(32), kNever, {one(1), unknown(2)})},
        {indexKey(33), oneEntryIndex(kTwoUnknownKeys)},
        {rowKey(33),
         rowRecord(rowKey(33), kNever, {unknown(1), unknown(2), unknown(3), unknown(4), unknown(5), unknown(6)})},
        {rowKey(34), rowRecord(rowKey(34), kNever, {stringAttribute(1, kText, "Trundlex")})},
        {rowKey(16), securityInfoFlagsRow(flagBit)},
    };
}

}  // namespace gadr::testing
