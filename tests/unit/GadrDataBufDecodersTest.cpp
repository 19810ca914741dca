#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "tests/support/Bytes.h"
#include "tools/gadr/decoders/DataBufDecoders.h"

namespace gadr::tool {
namespace {

using Buffer = std::vector<uint8_t>;

constexpr uint32_t kWindowListId = windowlist::kPacketId;
constexpr uint32_t kEnvironmentId = envlist::kPacketId;
constexpr uint32_t kSecurityId = securityinfo::kPacketId;
constexpr uint32_t kItemSize = windowlist::kItemSize;

// The buffer must already have its final size, because that size is written as the total length at
// offset 0. The packet id follows at 4, and the four bytes at 8 stay zero.
void header(Buffer& b, uint32_t packetId) {
    putU32(&b[0], static_cast<uint32_t>(b.size()));
    putU32(&b[4], packetId);
}

Buffer win32Data(const std::string& system, const std::string& windows, const std::string& servicePack) {
    using namespace win32data;
    // Zero-filled, so that the bytes left between the copied texts serve as their NUL terminators.
    Buffer b(kEmptyBufferSize + system.size() + windows.size() + servicePack.size(), 0);
    header(b, kPacketId);
    putU32(&b[kMajorVersionOffset], 6);
    putU32(&b[kScreenWidthOffset], 1024);
    // The starts count from kTextsOffset, not from the start of the buffer, and step over each
    // NUL. With "C:\W\S" and "C:\W", of 6 and 4 characters, the Windows directory starts at 7 and
    // the service pack at 12.
    putU16(&b[kWindowsDirectoryStartOffset], static_cast<uint16_t>(system.size() + 1));
    putU16(&b[kServicePackStartOffset], static_cast<uint16_t>(system.size() + windows.size() + 2));
    std::memcpy(&b[kTextsOffset], system.data(), system.size());
    std::memcpy(&b[kTextsOffset + system.size() + 1], windows.data(), windows.size());
    std::memcpy(&b[kTextsOffset + system.size() + windows.size() + 2], servicePack.data(), servicePack.size());
    return b;
}

Buffer windowList(uint32_t items) {
    // A head of 24 bytes, then the items back to back. The head names the count, the offset of the
    // first item and the item size, and these must agree with the bytes for the list to be sound.
    Buffer b(24 + items * kItemSize, 0);
    header(b, kWindowListId);
    putU32(&b[0x0C], items);
    putU32(&b[0x10], 24);
    putU32(&b[0x14], kItemSize);
    for (uint32_t i = 0; i < items; ++i) {
        uint8_t* item = &b[24 + i * kItemSize];
        // Handles differ by item, so a decoder that reads the wrong row is noticed: item 1 has
        // 0x10021.
        putU32(item, 0x10020 + i);
        putU32(item + 4, 32);
        putU32(item + 8, 8);
        std::string title = "window " + std::to_string(i);
        std::memcpy(item + 0x0C, title.data(), title.size());
        putU16(item + 0x13A, 1);  // visible
        putU16(item + 0x140, 1);  // minimised
    }
    return b;
}

// The count is passed in and not derived from the strings, so a test can make the two disagree.
// Strings must hold at least one byte, as the copy takes the address of b[24]. Texts with NULs
// inside need a std::string built with its length, since a plain literal would end at the first
// NUL.
Buffer environment(const std::string& strings, uint32_t count) {
    Buffer b(24 + strings.size(), 0);
    header(b, kEnvironmentId);
    putU32(&b[0x0C], count);
    putU32(&b[0x10], 24);
    putU32(&b[0x14], static_cast<uint32_t>(strings.size()));
    std::memcpy(&b[24], strings.data(), strings.size());
    return b;
}

// 12 bytes of header and 11 words of 2 bytes make 34. The first word is the flags, 0x37, and the
// next six repeat its bits 0 to 5 as masked values: 1, 2, 4, 0, 16 and 32, with 0 for the missing
// bit 3. The last four are the derived values.
Buffer security() {
    Buffer b(34, 0);
    header(b, kSecurityId);
    const uint16_t words[] = {0x0037, 1, 2, 4, 0, 16, 32, 1, 0, 1, 0};
    for (size_t k = 0; k < sizeof words / sizeof words[0]; ++k) putU16(&b[12 + 2 * k], words[k]);
    return b;
}

// Gives the first field of that name, or null. The pointer leads into the list, so the list must
// outlive it.
const Field* find(const FieldList& fields, const std::string& name) {
    for (const Field& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// A missing field yields a text that names it, so a failed comparison says which field was absent
// instead of crashing on null.
std::string text(const FieldList& fields, const std::string& name) {
    const Field* f = find(fields, name);
    return f != nullptr ? f->text : "<missing " + name + ">";
}

// The value for a missing field is one that no test here expects, so an absent field cannot pass
// for a zero.
uint32_t number(const FieldList& fields, const std::string& name) {
    const Field* f = find(fields, name);
    return f != nullptr ? f->number : 0xDEADBEEF;
}

std::string problems(const DecodedBuffer& d) {
    std::string all;
    for (const std::string& p : d.problems) all += p + "; ";
    return all;
}

TEST(GadrDataBufDecodersTest, SoundBuffersDecodeWithoutProblems) {
    DecodedBuffer w = decodeDataBuffer(win32data::kPacketId, win32Data("C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS", ""));
    EXPECT_EQ(w.layout, "Win32Data");
    EXPECT_TRUE(w.problems.empty()) << problems(w);
    EXPECT_EQ(number(w.fields, "majorVersion"), 6u);
    EXPECT_EQ(number(w.fields, "screenWidth"), 1024u);
    EXPECT_EQ(text(w.fields, "systemDirectory"), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(text(w.fields, "windowsDirectory"), "C:\\WINDOWS");
    EXPECT_EQ(text(w.fields, "servicePack"), "");

    DecodedBuffer l = decodeDataBuffer(kWindowListId, windowList(2));
    EXPECT_TRUE(l.problems.empty()) << problems(l);
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(number(l.rows[1], "handle"), 0x10021u);
    EXPECT_EQ(text(l.rows[1], "title"), "window 1");
    EXPECT_EQ(number(l.rows[1], "visible"), 1u);
    EXPECT_EQ(number(l.rows[1], "enabled"), 0u);
    EXPECT_EQ(number(l.rows[1], "minimised"), 1u);

    // The length of 14 is given so that both NULs belong to the text: 4 bytes for "A=1" and 10 for
    // "PATH=/bin", each with its terminator.
    DecodedBuffer e = decodeDataBuffer(kEnvironmentId, environment(std::string("A=1\0PATH=/bin\0", 14), 2));
    EXPECT_TRUE(e.problems.empty()) << problems(e);
    EXPECT_EQ(e.strings, (std::vector<std::string>{"A=1", "PATH=/bin"}));

    DecodedBuffer s = decodeDataBuffer(kSecurityId, security());
    EXPECT_TRUE(s.problems.empty()) << problems(s);
    EXPECT_EQ(number(s.fields, "securityFlags"), 0x37u);
    EXPECT_EQ(number(s.fields, "flagBit4"), 16u);
    EXPECT_EQ(number(s.fields, "flagBit5"), 32u);
    EXPECT_EQ(number(s.fields, "derived1"), 1u);
    EXPECT_EQ(number(s.fields, "derived3"), 1u);
    EXPECT_EQ(number(s.fields, "derived4"), 0u);
}

// Buffers written out byte by byte from their layouts, each field a value of
// its own: a decoder that reads a field at another's offset, or in the wrong
// width or byte order, names a wrong value.
TEST(GadrDataBufDecodersTest, BuffersByteForByteDecodeFieldByField) {
    using testing::hexBytes;
    struct Number {
        const char* name;
        uint32_t value;
    };
    // The numbers take 62 bytes and three words for the text starts 6 more, so the texts begin at
    // 68; with 5, 5 and 4 bytes they end at 82, or 0x52, the total length. Each 32-bit field has a
    // high byte that is not zero: the major version reads 0x0A000005, where a 16-bit read would
    // give a plausible 5.
    const Buffer win32 = hexBytes(
        "52 00 00 00  67 30 20 10  00 00 00 00"
        "05 00 00 0A  01 00 00 0B  28 0A 00 0C  02 00 00 0D  44 33 22 11  04 03 02 01"
        "00 03 00 0E  00 04 00 0F  84 03 00 10"
        "01 21  02 22  03 23  04 24  05 25  06 26  07 27  00 00  05 00  0A 00"
        "43 3A 5C 53 00  43 3A 5C 57 00  53 50 36 00");
    // The packet id is written as a number here, not taken from the constant, so a change of the
    // constant shows as well.
    DecodedBuffer w = decodeDataBuffer(0x10203067, win32);
    EXPECT_TRUE(w.problems.empty()) << problems(w);
    const Number win32Numbers[] = {
        {"majorVersion", 0x0A000005},  {"minorVersion", 0x0B000001},  {"buildNumber", 0x0C000A28},
        {"platformId", 0x0D000002},    {"totalPageFile", 0x11223344}, {"availablePageFile", 0x01020304},
        {"screenHeight", 0x0E000300},  {"screenWidth", 0x0F000400},   {"screenSaverTimeout", 0x10000384},
        {"screenSaverActive", 0x2101}, {"iconTitleWrap", 0x2202},     {"debugSystem", 0x2303},
        {"dbcsEnabled", 0x2404},       {"penExtensions", 0x2505},     {"fastTaskSwitching", 0x2606},
        {"hostLibraryCode", 0x2707},
    };
    for (const Number& n : win32Numbers) EXPECT_EQ(number(w.fields, n.name), n.value) << n.name;
    EXPECT_EQ(text(w.fields, "systemDirectory"), "C:\\S");
    EXPECT_EQ(text(w.fields, "windowsDirectory"), "C:\\W");
    EXPECT_EQ(text(w.fields, "servicePack"), "SP6");
    EXPECT_EQ(number(w.header, "totalLength"), 0x52u);
    EXPECT_EQ(number(w.header, "packetId"), 0x10203067u);

    // Three windows whose five flags differ between every two of them in one
    // window at least.
    Buffer list = hexBytes("E4 03 00 00  68 30 20 10  00 00 00 00  03 00 00 00  18 00 00 00  44 01 00 00");
    // The total length 0x3E4 is 996: the head of 24 bytes and three items of 0x144, or 324.
    const struct {
        const char* head;
        const char* flags;
    } items[] = {
        {"03 02 01 00  0D 0C 0B 0A  14 13 12 11  41 62", "01 00  00 00  01 00  00 00  01 00"},
        {"07 06 05 00  1D 1C 1B 1A  24 23 22 21  43", "00 00  01 00  01 00  00 00  00 00"},
        {"0B 0A 09 00  2D 2C 2B 2A  34 33 32 31  44 65 66", "00 00  00 00  00 00  01 00  01 00"},
    };
    for (const auto& item : items) {
        Buffer head = hexBytes(item.head);
        Buffer flags = hexBytes(item.flags);
        list.insert(list.end(), head.begin(), head.end());
        // The zeros end the title and fill the item up to the flags at 0x13A. With the 10 bytes of
        // flags each item comes to 314 + 10 = 324.
        list.insert(list.end(), 0x13A - head.size(), 0);
        list.insert(list.end(), flags.begin(), flags.end());
    }
    // Guards the hand-made layout itself: a miscounted item would otherwise look like a fault of
    // the decoder.
    ASSERT_EQ(list.size(), 996u);
    DecodedBuffer l = decodeDataBuffer(0x10203068, list);
    EXPECT_TRUE(l.problems.empty()) << problems(l);
    EXPECT_EQ(number(l.fields, "itemCount"), 3u);
    EXPECT_EQ(number(l.fields, "firstOffset"), 24u);
    EXPECT_EQ(number(l.fields, "itemSize"), 324u);
    ASSERT_EQ(l.rows.size(), 3u);
    // Down the three windows, visible reads 1, 0, 0, enabled 0, 1, 0, maximised 1, 1, 0, minimised
    // 0, 0, 1 and unicode 1, 0, 1. No two columns are alike, so swapped flags fail.
    const struct {
        uint32_t handle, thread, process, visible, enabled, maximised, minimised, unicode;
        const char* title;
    } windows[] = {
        {0x010203, 0x0A0B0C0D, 0x11121314, 1, 0, 1, 0, 1, "Ab"},
        {0x050607, 0x1A1B1C1D, 0x21222324, 0, 1, 1, 0, 0, "C"},
        {0x090A0B, 0x2A2B2C2D, 0x31323334, 0, 0, 0, 1, 1, "Def"},
    };
    for (size_t i = 0; i < 3; ++i) {
        // Hides the decoded system data of the same name for the length of the loop.
        const auto& w = windows[i];
        const Number numbers[] = {{"handle", w.handle},       {"thread", w.thread},   {"process", w.process},
                                  {"visible", w.visible},     {"enabled", w.enabled}, {"maximised", w.maximised},
                                  {"minimised", w.minimised}, {"unicode", w.unicode}};
        for (const Number& n : numbers) EXPECT_EQ(number(l.rows[i], n.name), n.value) << "item " << i << " " << n.name;
        EXPECT_EQ(text(l.rows[i], "title"), w.title) << "item " << i;
    }

    // 24 bytes of head and 10 of strings make 0x22, or 34. The strings take 4 and 6 bytes with
    // their NULs.
    DecodedBuffer e = decodeDataBuffer(0x10203069, hexBytes("22 00 00 00  69 30 20 10  00 00 00 00"
                                                            "02 00 00 00  18 00 00 00  0A 00 00 00"
                                                            "41 3D 31 00  42 43 3D 78 79 00"));
    EXPECT_TRUE(e.problems.empty()) << problems(e);
    EXPECT_EQ(number(e.fields, "stringCount"), 2u);
    EXPECT_EQ(number(e.fields, "firstOffset"), 24u);
    EXPECT_EQ(number(e.fields, "totalSize"), 10u);
    EXPECT_EQ(e.strings, (std::vector<std::string>{"A=1", "BC=xy"}));

    DecodedBuffer s = decodeDataBuffer(6, hexBytes("22 00 00 00  06 00 00 00  00 00 00 00  37 00"
                                                   "01 00  02 00  04 00  00 00  10 00  20 00"
                                                   "01 00  00 00  01 00  00 00"));
    EXPECT_TRUE(s.problems.empty()) << problems(s);
    const Number securityNumbers[] = {
        {"securityFlags", 0x37}, {"flagBit0", 1}, {"flagBit1", 2}, {"flagBit2", 4}, {"flagBit3", 0}, {"flagBit4", 16},
        {"flagBit5", 32},        {"derived1", 1}, {"derived2", 0}, {"derived3", 1}, {"derived4", 0},
    };
    for (const Number& n : securityNumbers) EXPECT_EQ(number(s.fields, n.name), n.value) << n.name;
}

// Every shorter prefix of a sound buffer is reported as not sound, and is read
// only within its bytes (the sanitized leg shows any read past them).
TEST(GadrDataBufDecodersTest, EveryTruncationIsReportedAndReadInBounds) {
    struct Case {
        const char* what;
        uint32_t packetId;
        Buffer buffer;
    } cases[] = {
        {"Win32Data", win32data::kPacketId, win32Data("C:\\W\\S", "C:\\W", "SP1")},
        {"window list", kWindowListId, windowList(2)},
        {"environment", kEnvironmentId, environment(std::string("A=1\0B=22\0", 9), 2)},
        {"SecurityInfo", kSecurityId, security()},
    };
    for (const Case& c : cases) {
        // Starts at 1, because an empty buffer means no data and is not a problem. The full length
        // is left out, as the whole buffer is sound.
        for (size_t length = 1; length < c.buffer.size(); ++length) {
            // From 4 bytes on, the prefix still announces the total length of the whole buffer,
            // which no longer matches its size.
            Buffer prefix(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(length));
            // Asks for the storage to end where the data ends, so that a read past the prefix
            // leaves the allocation and the sanitizer sees it.
            prefix.shrink_to_fit();
            DecodedBuffer d = decodeDataBuffer(c.packetId, prefix);
            EXPECT_FALSE(d.problems.empty()) << c.what << " cut to " << length;
        }
    }
}

// Each case takes a sound buffer and breaks one thing, apart from the unknown packet, which is
// bare zeros. The expected text needs to appear somewhere among the problems, so further
// complaints about the same damage do not fail a case.
TEST(GadrDataBufDecodersTest, InconsistentBuffersAreReported) {
    struct Case {
        const char* what;
        uint32_t packetId;
        Buffer buffer;
        const char* problem;
    } cases[] = {
        {"window count beyond the buffer", kWindowListId,
         [] {
             Buffer b = windowList(2);
             // Multiplied by the item size of 324, this count overflows 32 bits, so the limit has
             // to come from the bytes present: 648 after the head, which hold 2 items.
             putU32(&b[0x0C], 0x7FFFFFFF);
             return b;
         }(),
         "2147483647 items announced, 2 fit"},
        {"window item size not 324", kWindowListId,
         [] {
             Buffer b = windowList(1);
             // The item still occupies 324 bytes; only the announced size is changed.
             putU32(&b[0x14], 100);
             return b;
         }(),
         "item size 100"},
        {"title without NUL", kWindowListId,
         [] {
             Buffer b = windowList(1);
             // The title runs from 0x0C to the flags at 0x13A, which is 302 bytes. Filling all of
             // them leaves no room for a NUL, and a reader that goes on looking for one runs into
             // the flags.
             std::memset(&b[24 + 0x0C], 'x', 302);
             return b;
         }(),
         "title not terminated"},
        {"strings past the end", kEnvironmentId,
         [] {
             Buffer b = environment(std::string("A=1\0", 4), 1);
             // Added to the start offset of 24 this wraps to 8 in 32 bits, so a check that adds
             // the two in that width would find the strings inside the buffer.
             putU32(&b[0x14], 0xFFFFFFF0);
             return b;
         }(),
         "run past the buffer"},
        {"last string without NUL", kEnvironmentId, environment("A=1", 1), "not terminated"},
        {"string count differs", kEnvironmentId, environment(std::string("A=1\0", 4), 3),
         "3 strings announced, 1 found"},
        {"text offset past the end", win32data::kPacketId,
         [] {
             Buffer b = win32Data("S", "W", "");
             // The largest start a 16-bit field can hold, far beyond this small buffer.
             putU16(&b[win32data::kServicePackStartOffset], 0xFFFF);
             return b;
         }(),
         "servicePack starts at"},
        {"another packet id in the header", kSecurityId,
         [] {
             Buffer b = security();
             // The decoder is picked by the id passed to decodeDataBuffer(), and the one in the
             // header is then compared with it. Here the first asks for the security layout while
             // the header says 7.
             putU32(&b[4], 7);
             return b;
         }(),
         "header packet id 0x00000007"},
        {"unknown packet", 0x42, Buffer(12, 0), "no decoder for packet 0x00000042"},
    };
    for (const Case& c : cases) {
        DecodedBuffer d = decodeDataBuffer(c.packetId, c.buffer);
        EXPECT_NE(problems(d).find(c.problem), std::string::npos) << c.what << ": " << problems(d);
    }
}

// A header length that disagrees with the bytes is measured against what
// gave them: the module's reported length, or the size of the saved file.
TEST(GadrDataBufDecodersTest, AHeaderLengthIsComparedWithWhereTheBytesCameFrom) {
    Buffer b = security();
    putU32(&b[0], 40);
    const std::string size = std::to_string(b.size());
    EXPECT_NE(
        problems(decodeDataBuffer(kSecurityId, b)).find("header length 40 differs from the reported length " + size),
        std::string::npos)
        << problems(decodeDataBuffer(kSecurityId, b));
    DecodedBuffer saved = decodeDataBuffer(kSecurityId, b, BufferSource::SavedFile);
    EXPECT_NE(problems(saved).find("header length 40 differs from the file's size " + size), std::string::npos)
        << problems(saved);
}

// The layout is still named, since it follows from the packet id and needs no bytes. This is the
// one length short of a whole buffer that is not reported; a single byte already is.
TEST(GadrDataBufDecodersTest, AnEmptyBufferIsNoDataNotAProblem) {
    DecodedBuffer d = decodeDataBuffer(kSecurityId, {});
    EXPECT_EQ(d.layout, "SecurityInfo");
    EXPECT_TRUE(d.problems.empty()) << problems(d);
    EXPECT_TRUE(d.fields.empty());
}

}  // namespace
}  // namespace gadr::tool
