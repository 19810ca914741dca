#include "tools/gadr/decoders/DataBufDecoders.h"

#include <cinttypes>

#include "common/LittleEndian.h"
#include "gatherers/SecurityInfo.h"
#include "gatherers/Win32Data.h"
#include "gatherers/Win32EnvListInfo.h"
#include "gatherers/Win32WindowListInfo.h"
#include "host/Gatherer.h"
#include "tools/gadr/output/Format.h"

namespace gadr::tool {

namespace {

// The buffer's bytes with bounded reads.
class Bytes {
public:
    // Keeps a reference and no copy, so the vector must outlive this object and must not be
    // resized meanwhile.
    explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
    uint64_t size() const { return b_.size(); }
    // Compares by subtraction because offset + n could wrap round. With 100 bytes, offset 90 and n
    // 20 fail as 20 is more than 10; offset 101 fails the first test, before 100 - 101 could wrap.
    bool holds(uint64_t offset, uint64_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
    // Neither this nor u32 checks the offset: the caller must have had holds() answer true for the
    // range.
    uint32_t u16(uint32_t offset) const { return getU16(b_.data() + offset); }
    uint32_t u32(uint32_t offset) const { return getU32(b_.data() + offset); }
    // The NUL-terminated text at offset, within [offset, end); false when no
    // NUL ends it there (the text then runs to end).
    bool text(uint64_t offset, uint64_t end, std::string& out) const {
        out.clear();
        // end is taken as given and must not lie past the buffer. When it is reached without a
        // NUL, out still has all the bytes up to it, which callers show along with the problem.
        for (uint64_t i = offset; i < end; ++i) {
            if (b_[i] == 0) return true;
            out += static_cast<char>(b_[i]);
        }
        return false;
    }

private:
    const std::vector<uint8_t>& b_;
};

void decodeHeader(const Bytes& bytes, uint32_t packetId, BufferSource source, DecodedBuffer& out) {
    if (!bytes.holds(0, kDataBufHeaderSize)) {
        out.problems.push_back(
            format("%" PRIu64 " bytes: shorter than the %u-byte header", bytes.size(), kDataBufHeaderSize));
        return;
    }
    uint32_t length = bytes.u32(kDataBufTotalLengthOffset);
    uint32_t headerPacketId = bytes.u32(kDataBufPacketIdOffset);
    out.header = {Field::numberField("totalLength", length), Field::hexField("packetId", headerPacketId),
                  Field::numberField("reserved", bytes.u32(kDataBufReservedOffset))};
    if (length != bytes.size()) {
        const char* measure = source == BufferSource::SavedFile ? "the file's size" : "the reported length";
        out.problems.push_back(format("header length %u differs from %s %" PRIu64, length, measure, bytes.size()));
    }
    if (headerPacketId != packetId) {
        out.problems.push_back(
            format("header packet id 0x%08X differs from the gatherer's 0x%08X", headerPacketId, packetId));
    }
}

void decodeWin32Data(const Bytes& bytes, DecodedBuffer& out) {
    using namespace win32data;
    // This one check covers every number read below, the two text starts included. The texts lie
    // behind the fixed part and are checked one by one.
    if (!bytes.holds(0, kFixedPartSize)) {
        out.problems.push_back(
            format("%" PRIu64 " bytes: shorter than the fixed part of %u", bytes.size(), kFixedPartSize));
        return;
    }
    out.fields = {
        Field::numberField("majorVersion", bytes.u32(kMajorVersionOffset)),
        Field::numberField("minorVersion", bytes.u32(kMinorVersionOffset)),
        Field::numberField("buildNumber", bytes.u32(kBuildNumberOffset)),
        Field::numberField("platformId", bytes.u32(kPlatformIdOffset)),
        Field::numberField("totalPageFile", bytes.u32(kTotalPageFileOffset)),
        Field::numberField("availablePageFile", bytes.u32(kAvailablePageFileOffset)),
        Field::numberField("screenHeight", bytes.u32(kScreenHeightOffset)),
        Field::numberField("screenWidth", bytes.u32(kScreenWidthOffset)),
        Field::numberField("screenSaverTimeout", bytes.u32(kScreenSaverTimeoutOffset)),
        Field::numberField("screenSaverActive", bytes.u16(kScreenSaverActiveOffset)),
        Field::numberField("iconTitleWrap", bytes.u16(kIconTitleWrapOffset)),
        Field::numberField("debugSystem", bytes.u16(kDebugSystemOffset)),
        Field::numberField("dbcsEnabled", bytes.u16(kDbcsEnabledOffset)),
        Field::numberField("penExtensions", bytes.u16(kPenExtensionsOffset)),
        Field::numberField("fastTaskSwitching", bytes.u16(kFastTaskSwitchingOffset)),
        Field::numberField("hostLibraryCode", bytes.u16(kHostLibraryCodeOffset)),
    };
    // Starts count from kTextsOffset. The first text is taken to begin right there, while the
    // buffer itself says where the other two do.
    struct Text {
        const char* name;
        uint64_t start;
    } texts[] = {{"systemDirectory", 0},
                 {"windowsDirectory", bytes.u16(kWindowsDirectoryStartOffset)},
                 {"servicePack", bytes.u16(kServicePackStartOffset)}};
    for (const Text& t : texts) {
        uint64_t offset = kTextsOffset + t.start;
        std::string value;
        // A start equal to the size is outside as well, there being no byte left for even the NUL.
        if (offset >= bytes.size()) {
            out.problems.push_back(std::string(t.name) +
                                   format(" starts at %" PRIu64 ", past the buffer's end", offset));
        } else if (!bytes.text(offset, bytes.size(), value)) {
            out.problems.push_back(std::string(t.name) + " is not terminated inside the buffer");
        }
        // The field is added even after a problem, so the three names are always present: empty if
        // the start was outside, or with the text as far as the buffer goes if no NUL ended it.
        out.fields.push_back(Field::textField(t.name, value));
    }
}

// The three words that describe a list buffer's items, behind its header.
struct ListWords {
    // Lets one function read both kinds of list. Only two names differ: the third word is the size
    // of a single item in the window list but of the whole string area in the environment list.
    const char* countName;
    uint32_t countOffset;
    uint32_t firstOffset;
    const char* sizeName;
    uint32_t sizeOffset;
    uint32_t end;  // where the items may begin at the earliest
};

const ListWords kWindowListWords = {"itemCount", windowlist::kItemCountOffset, windowlist::kFirstItemOffsetOffset,
                                    "itemSize",  windowlist::kItemSizeOffset,  windowlist::kItemsOffset};
const ListWords kEnvironmentWords = {"stringCount", envlist::kStringCountOffset,    envlist::kFirstStringOffsetOffset,
                                     "totalSize",   envlist::kStringAreaSizeOffset, envlist::kStringsOffset};

// The list's three words as fields; false when the buffer doesn't hold them.
bool decodeListWords(const Bytes& bytes, const ListWords& words, DecodedBuffer& out) {
    // Checking up to end is enough for all three words, as they lie before the place where the
    // items may begin.
    if (!bytes.holds(0, words.end)) {
        out.problems.push_back(
            format("%" PRIu64 " bytes: shorter than the %u bytes of header words", bytes.size(), words.end));
        return false;
    }
    out.fields = {Field::numberField(words.countName, bytes.u32(words.countOffset)),
                  Field::numberField("firstOffset", bytes.u32(words.firstOffset)),
                  Field::numberField(words.sizeName, bytes.u32(words.sizeOffset))};
    return true;
}

// The item must lie wholly inside the buffer, since nothing is checked here. decodeWindowList()
// ensures that by limiting the count.
FieldList decodeWindowItem(const Bytes& bytes, uint64_t item, DecodedBuffer& out) {
    using namespace windowlist;
    const auto at = [item](uint32_t offset) { return static_cast<uint32_t>(item + offset); };
    std::string title;
    // The search stops at the end of the title's field, so a title without a NUL can't run on into
    // the next item.
    if (!bytes.text(item + kTitleOffset, item + kTitleOffset + kTitleFieldSize, title)) {
        out.problems.push_back(format("window item at %" PRIu64 ": title not terminated", item));
    }
    return {Field::hexField("handle", bytes.u32(at(kHandleOffset))),
            Field::numberField("thread", bytes.u32(at(kThreadIdOffset))),
            Field::numberField("process", bytes.u32(at(kProcessIdOffset))),
            Field::numberField("visible", bytes.u16(at(kVisibleOffset))),
            Field::numberField("enabled", bytes.u16(at(kEnabledOffset))),
            Field::numberField("maximised", bytes.u16(at(kMaximisedOffset))),
            Field::numberField("minimised", bytes.u16(at(kMinimisedOffset))),
            Field::numberField("unicode", bytes.u16(at(kUnicodeOffset))),
            Field::textField("title", title)};
}

void decodeWindowList(const Bytes& bytes, DecodedBuffer& out) {
    using namespace windowlist;
    // Set before any check, so that a buffer which fails them still says what its rows would have
    // been.
    out.tableName = "windows";
    if (!decodeListWords(bytes, kWindowListWords, out)) return;
    uint64_t count = bytes.u32(kItemCountOffset);
    uint64_t first = bytes.u32(kFirstItemOffsetOffset);
    uint64_t itemSize = bytes.u32(kItemSizeOffset);
    // The items are read at fixed offsets, so with another item size every row after the first
    // would be taken from the wrong place. The header words stay in the result, but no rows are
    // read.
    if (itemSize != kItemSize) {
        out.problems.push_back(format("item size %" PRIu64 ", not %u", itemSize, kItemSize));
        return;
    }
    // The test on first keeps the subtraction from wrapping, and the division drops a partial item
    // at the end. Were an item 80 bytes, a buffer of 250 with first at 50 would hold 200 / 80 = 2,
    // and an announced 5 would be cut to 2.
    uint64_t fitting = first <= bytes.size() ? (bytes.size() - first) / kItemSize : 0;
    if (count > fitting) {
        out.problems.push_back(format("%" PRIu64 " items announced, %" PRIu64 " fit in the buffer", count, fitting));
        count = fitting;
    }
    for (uint64_t i = 0; i < count; ++i) out.rows.push_back(decodeWindowItem(bytes, first + i * kItemSize, out));
}

void decodeEnvironment(const Bytes& bytes, DecodedBuffer& out) {
    using namespace envlist;
    out.listName = "strings";
    if (!decodeListWords(bytes, kEnvironmentWords, out)) return;
    uint64_t count = bytes.u32(kStringCountOffset);
    uint64_t first = bytes.u32(kFirstStringOffsetOffset);
    // The sum is made in 64 bits, so two large 32-bit words can't wrap to a small end that would
    // pass the check below.
    uint64_t end = first + bytes.u32(kStringAreaSizeOffset);
    if (!bytes.holds(first, end - first)) {
        out.problems.push_back(format("strings from %" PRIu64 " to %" PRIu64 " run past the buffer", first, end));
        // Whatever is inside the buffer is still decoded. With 60 bytes, first 20 and size 100,
        // the end moves from 120 to 60; with first 70 it becomes 70 and the loop doesn't run.
        end = first <= bytes.size() ? bytes.size() : first;
    }
    for (uint64_t at = first; at < end;) {
        std::string s;
        bool terminated = bytes.text(at, end, s);
        if (!terminated) out.problems.push_back(format("string at %" PRIu64 " is not terminated", at));
        // The extra one steps over the NUL: "A=1" and "B=2" from 20 to 28 are found at 20 and 24.
        // An unterminated string puts the position past the end, which stops the loop. The length
        // must be taken before the string is moved away below.
        at += s.size() + 1;
        out.strings.push_back(std::move(s));
    }
    // Empty strings count too, since two NULs in a row give one. An area cut short above usually
    // shows up here as a second problem.
    if (out.strings.size() != count) {
        out.problems.push_back(format("%" PRIu64 " strings announced, %zu found", count, out.strings.size()));
    }
}

void decodeSecurityInfo(const Bytes& bytes, DecodedBuffer& out) {
    using namespace securityinfo;
    // Everything below lies within kBufferSize, so no later read needs a check. A longer buffer
    // passes, and its further bytes are ignored.
    if (!bytes.holds(0, kBufferSize)) {
        out.problems.push_back(format("%" PRIu64 " bytes, not %u", bytes.size(), kBufferSize));
        return;
    }
    out.fields.push_back(Field::hex16Field("securityFlags", static_cast<uint16_t>(bytes.u16(kSecurityFlagsOffset))));
    // Exactly as many names as kFlagBitCount are needed: with a larger count the last entries
    // would be null pointers, with a smaller one this wouldn't compile.
    const char* bitNames[kFlagBitCount] = {"flagBit0", "flagBit1", "flagBit2", "flagBit3", "flagBit4", "flagBit5"};
    for (uint32_t bit = 0; bit < kFlagBitCount; ++bit) {
        // Each flag takes a 16-bit word of its own, hence the step of two bytes: flagBit5 is read
        // at kFlagBitsOffset + 10.
        out.fields.push_back(Field::numberField(bitNames[bit], bytes.u16(kFlagBitsOffset + 2 * bit)));
    }
    const struct {
        const char* name;
        uint32_t offset;
    } derived[] = {{"derived1", kDerived1Offset},
                   {"derived2", kDerived2Offset},
                   {"derived3", kDerived3Offset},
                   {"derived4", kDerived4Offset}};
    for (const auto& d : derived) out.fields.push_back(Field::numberField(d.name, bytes.u16(d.offset)));
}

}  // namespace

DecodedBuffer decodeDataBuffer(uint32_t packetId, const std::vector<uint8_t>& buffer, BufferSource source) {
    DecodedBuffer out;
    Bytes bytes(buffer);
    struct Decoder {
        uint32_t packetId;
        const char* layout;
        void (*decode)(const Bytes&, DecodedBuffer&);
    };
    const Decoder decoders[] = {{win32data::kPacketId, "Win32Data", decodeWin32Data},
                                {windowlist::kPacketId, "Win32WindowListInfo", decodeWindowList},
                                {envlist::kPacketId, "Win32EnvListInfo", decodeEnvironment},
                                {securityinfo::kPacketId, "SecurityInfo", decodeSecurityInfo}};
    const Decoder* decoder = nullptr;
    for (const Decoder& d : decoders) {
        if (d.packetId == packetId) decoder = &d;
    }
    if (decoder != nullptr) out.layout = decoder->layout;
    // A gatherer without a snapshot hands over no bytes at all.
    if (buffer.empty()) return out;
    decodeHeader(bytes, packetId, source, out);
    if (decoder == nullptr) {
        out.problems.push_back(format("no decoder for packet 0x%08X", packetId));
    } else {
        decoder->decode(bytes, out);
    }
    return out;
}

// On false packetId is left as it was. The identifier is taken as found, known or not;
// decodeDataBuffer is what reports one it has no decoder for.
bool headerPacketId(const std::vector<uint8_t>& buffer, uint32_t& packetId) {
    if (buffer.size() < kDataBufHeaderSize) return false;
    packetId = getU32(buffer.data() + kDataBufPacketIdOffset);
    return true;
}

}  // namespace gadr::tool
