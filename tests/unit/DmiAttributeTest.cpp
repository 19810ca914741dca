#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/LittleEndian.h"
#include "dmi/DmiAttribute.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "tests/support/DmiBag.h"

namespace gadr {
namespace {

using namespace dmiformat;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

// The attribute records a row holds: its image after the 12-byte head.
Bytes attributesOf(const DmiGroupRow& row) {
    // A row without a buffer answers no bytes; adding the head size to a null pointer would be
    // undefined.
    if (row.buffer() == nullptr) return Bytes();
    // The end is used(), not capacity(), because the buffer is usually larger than what is filled.
    return Bytes(row.buffer() + kRowHeadSize, row.buffer() + row.used());
}

// The terminating zero is not included, so expected records must spell out the zeros after a text
// themselves.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A date record of attribute 9: its head, then the payload's 25 characters and
// three zeros, then the closing zero.
Bytes dateRecord(const std::string& characters) {
    // The size is fixed at 0x27 = 39: a 10-byte head, 28 payload bytes and the closing zero. The
    // argument must therefore be exactly 25 characters: 14 digits, a point, 6 digits, a sign and 3
    // digits.
    return join({hexBytes("09 00 00 00 / 27 00 00 00 / 0B 00"), text(characters), hexBytes("00 00 00 / 00")});
}

class DmiAttributeTest : public ::testing::Test {
protected:
    testing::DmiBag store;
};

TEST_F(DmiAttributeTest, EachSetOperationStoresItsRecordByteForByte) {
    struct Case {
        const char* name;
        std::function<void(DmiGroupRow&)> set;
        Bytes expected;
    } cases[] = {
        {"integer 1", [](DmiGroupRow& r) { r.setInteger(4, kDmiInteger, 1); },
         hexBytes("04 00 00 00 / 0F 00 00 00 / 05 00 / 01 00 00 00 / 00")},
        {"integer -1", [](DmiGroupRow& r) { r.setInteger(4, kDmiCounter, -1); },
         hexBytes("04 00 00 00 / 0F 00 00 00 / 01 00 / FF FF FF FF / 00")},
        {"the caller's type, unchecked", [](DmiGroupRow& r) { r.setInteger(0xABCD, 0x1234, 0x01020304); },
         hexBytes("CD AB 00 00 / 0F 00 00 00 / 34 12 / 04 03 02 01 / 00")},
        {"64-bit all ones", [](DmiGroupRow& r) { r.setInteger64(2, kDmiInteger64, ~uint64_t(0)); },
         hexBytes("02 00 00 00 / 13 00 00 00 / 06 00 / FF FF FF FF FF FF FF FF / 00")},
        {"64-bit, low half first", [](DmiGroupRow& r) { r.setInteger64(2, kDmiInteger64, 0x1122334455667788ull); },
         hexBytes("02 00 00 00 / 13 00 00 00 / 06 00 / 88 77 66 55 44 33 22 11 / 00")},
        {"empty text", [](DmiGroupRow& r) { r.setString(3, kDmiDisplayString, ""); },
         hexBytes("03 00 00 00 / 11 00 00 00 / 08 00 / 00 00 00 00 / 00 00 / 00")},
        {"null text", [](DmiGroupRow& r) { r.setString(3, kDmiDisplayString, nullptr); },
         hexBytes("03 00 00 00 / 11 00 00 00 / 08 00 / 00 00 00 00 / 00 00 / 00")},
        {"5-byte text", [](DmiGroupRow& r) { r.setString(3, kDmiDisplayString, "hello"); },
         join({hexBytes("03 00 00 00 / 16 00 00 00 / 08 00 / 05 00 00 00"), text("hello"), hexBytes("00 00 / 00")})},
        {"all-zero date", [](DmiGroupRow& r) { r.setDate(9, 0, 0, 0, 0, 0, 0, 0, 0); },
         dateRecord("00000000000000.000000+000")},
        {"a date", [](DmiGroupRow& r) { r.setDate(9, 1998, 7, 4, 13, 5, 9, 123456, 120); },
         dateRecord("19980704130509.123456+120")},
        {"60 minutes behind UTC", [](DmiGroupRow& r) { r.setDate(9, 2026, 12, 31, 23, 59, 59, 999999, -60); },
         dateRecord("20261231235959.999999-060")},
        {"60 minutes ahead of UTC", [](DmiGroupRow& r) { r.setDate(9, 2026, 1, 1, 0, 0, 0, 0, 60); },
         dateRecord("20260101000000.000000+060")},
        // Beyond the layout's widths every field is clamped to the widest value
        // it holds, so the text never runs past its 28 bytes.
        {"fields too wide", [](DmiGroupRow& r) { r.setDate(9, 65535, 255, 100, 255, 200, 255, 1000000, 1000); },
         dateRecord("99999999999999.999999+999")},
        {"most negative values", [](DmiGroupRow& r) { r.setDate(9, 10000, 1, 1, 0, 0, 0, -2147483647 - 1, -32768); },
         dateRecord("99990101000000.000000-999")},
        {"the widest in-range values", [](DmiGroupRow& r) { r.setDate(9, 9999, 99, 99, 99, 99, 99, 999999, -999); },
         dateRecord("99999999999999.999999-999")},
    };
    uint16_t instance = 0;
    for (const Case& c : cases) {
        DmiGroupRow row(store.bag(), 7, ++instance, 0, 0, platformSystem());
        c.set(row);
        EXPECT_EQ(toHex(attributesOf(row)), toHex(c.expected)) << c.name;
        EXPECT_EQ(getU32(row.buffer() + kRowAttributeCountOffset), 1u) << c.name;
    }
}

TEST_F(DmiAttributeTest, TextsAreTakenModulo65536Bytes) {
    std::string longText(65536 + 3, 'x');
    DmiGroupRow row(store.bag(), 7, 1, 0, 0, platformSystem());
    row.setString(3, kDmiDisplayString, longText.c_str());
    EXPECT_EQ(toHex(attributesOf(row)), toHex(join({hexBytes("03 00 00 00 / 14 00 00 00 / 08 00 / 03 00 00 00"),
                                                    text("xxx"), hexBytes("00 00 / 00")})));
}

TEST_F(DmiAttributeTest, ATextOfTheSameLengthReusesTheRecordAndAnotherRebuildsIt) {
    DmiGroupRow row(store.bag(), 7, 1, 0, 0, platformSystem());
    DmiAttribute attribute(row, 5, 0x77, "abc");
    const uint8_t* first = attribute.record();
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(attribute.assignText("xyz"), 1u);
    EXPECT_EQ(attribute.record(), first) << "same length: written into the same record";
    EXPECT_EQ(toHex(attributesOf(row)), toHex(join({hexBytes("05 00 00 00 / 14 00 00 00 / 77 00 / 03 00 00 00"),
                                                    text("xyz"), hexBytes("00 00 / 00")})));

    EXPECT_EQ(attribute.assignText("a"), 1u);
    EXPECT_EQ(attribute.size(), 18u);
    Bytes rebuilt =
        join({hexBytes("05 00 00 00 / 12 00 00 00 / 77 00 / 01 00 00 00"), text("a"), hexBytes("00 00 / 00")});
    EXPECT_EQ(toHex(Bytes(attribute.record(), attribute.record() + attribute.size())), toHex(rebuilt))
        << "rebuilt with the same id and data type";
    EXPECT_EQ(toHex(attributesOf(row)), toHex(rebuilt));
}

TEST_F(DmiAttributeTest, ACopyOfAStoredRecordAnswersItsValue) {
    DmiGroupRow row(store.bag(), 7, 1, 0, 0, platformSystem());
    row.setInteger(4, kDmiGauge, 0x0A0B0C0D);
    std::unique_ptr<DmiAttribute> copy = row.getAttribute(4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), 15u);
    EXPECT_EQ(copy->integerValue(), 0x0A0B0C0Du);
    EXPECT_EQ(copy->dataType(), kDmiGauge);
    ASSERT_NE(copy->payload(), nullptr);
    EXPECT_EQ(copy->payload(), copy->record() + kAttributePayloadOffset);
    uint8_t out[20];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(copy->copyTo(out), 15u);
    EXPECT_EQ(toHex(Bytes(out, out + sizeof out)),
              toHex(hexBytes("04 00 00 00 0F 00 00 00 03 00 0D 0C 0B 0A 00 EE EE EE EE EE")));
    EXPECT_EQ(row.getAttribute(5), nullptr);
}

TEST_F(DmiAttributeTest, AnAttributeWithoutRoomForTheValueStoresNothing) {
    DmiGroupRow row(store.bag(), 7, 1, 0, 0, platformSystem());
    row.setString(4, kDmiDisplayString, "");  // a 17-byte record: 6 bytes of payload
    std::unique_ptr<DmiAttribute> copy = row.getAttribute(4);
    ASSERT_NE(copy, nullptr);
    uint64_t wide = 1;
    EXPECT_EQ(copy->assignInteger(1), 1u) << "4 bytes fit";
    EXPECT_EQ(copy->assignInteger64(wide), 0u);
    EXPECT_EQ(copy->assignDate(1, 1, 1, 1, 1, 1, 1, 1), 0u);
    EXPECT_EQ(getU32(row.buffer() + kRowAttributeCountOffset), 1u);
}

}  // namespace
}  // namespace gadr
