/*
 * Turns raw DMI records into per-group views of rows, attributes and row indexes, and renders
 * their values as text. decodeDmiRecords splits the records by key: a row record goes through
 * decodeRow down to its single attributes, an index record through decodeIndex, which then follows
 * and checks its chain. Each level checks sizes before it reads and writes what it finds wrong
 * into the problems list of its own view, so decoding carries on where it can and dmiGroupsSound
 * can later judge the whole result from those lists. The text functions work on the finished
 * views, and some of them also word the problem notes.
 */
#include "tools/gadr/decoders/DmiDecoders.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "tools/gadr/output/Format.h"

namespace gadr::tool {

using namespace dmiformat;

namespace {

// Quoted, with C escapes for the quote, the backslash and every byte that is
// not printable ASCII.
std::string quoted(const std::string& text) {
    // The loop variable is an unsigned char so that bytes from 0x80 up compare above 0x7F and
    // print as two hex digits: 0xE9 becomes \xe9. As a signed char it would be negative and be
    // widened with its sign.
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c < 0x20 || c >= 0x7F ? format("\\x%02x", c) : std::string(1, static_cast<char>(c));
        }
    }
    return out + "\"";
}

// The payload size a fixed-size type holds, 0 for the others.
uint32_t fixedPayloadSize(uint16_t dataType) {
    // The 0 also serves as a test: decodeAttribute sends a type to decodeFixed only when this is
    // not 0. A new fixed-size type therefore has to be added here, and in decodeFixed as well if
    // its size is a new one.
    switch (dataType) {
        case kDmiCounter:
        case kDmiGauge:
        case kDmiInteger:
            return kIntegerPayloadSize;
        case kDmiCounter64:
        case kDmiInteger64:
            return kInteger64PayloadSize;
        case kDmiDate:
            return kTimestampSize;
        default:
            return 0;
    }
}

// True for a count of 0.
bool allZero(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Leaves the kind at None when the length field cannot be read or points past the payload. Once
// the text itself fits, it is kept, and any disagreement in size or trailer only adds a note.
void decodeText(const uint8_t* payload, uint32_t payloadSize, DmiAttributeView& a) {
    if (payloadSize < kStringPayloadExtra) {
        a.problems.push_back(format("a display string needs at least %u payload bytes, this one has %u",
                                    kStringPayloadExtra, payloadSize));
        return;
    }
    uint32_t length = getU32(payload + kStringLengthOffset);
    // The subtraction cannot wrap, because the check above has already ensured that the payload
    // holds the fixed parts. Comparing this way round also avoids adding to a length that comes
    // from the record and may be close to the 32-bit limit.
    if (length > payloadSize - kStringTextOffset) {
        a.problems.push_back(format("text length %u runs past the %u-byte payload", length, payloadSize));
        return;
    }
    a.kind = DmiAttributeView::Kind::Text;
    a.text.assign(reinterpret_cast<const char*>(payload + kStringTextOffset), length);
    uint32_t expected = length + kStringPayloadExtra;
    // A length that reaches into the trailer passes the bound above but is caught here, since the
    // payload is then smaller than text and fixed parts together. The trailer is looked at only
    // when the size matches exactly, which guarantees that its bytes exist.
    if (payloadSize != expected) {
        a.problems.push_back(format("payload of %u bytes, a text of %u needs %u", payloadSize, length, expected));
    } else if (!allZero(payload + kStringTextOffset + length, kStringTrailerSize)) {
        a.problems.push_back("the 2 bytes after the text are not 0");
    }
}

// Expects a type for which fixedPayloadSize is not 0. A payload that is too long is noted and its
// leading bytes are still decoded; one that is too short is noted and yields no value.
void decodeFixed(const uint8_t* payload, uint32_t payloadSize, DmiAttributeView& a) {
    uint32_t needed = fixedPayloadSize(a.dataType);
    if (payloadSize != needed) {
        a.problems.push_back(
            format("payload of %u bytes, not %u (%s)", payloadSize, needed, dataTypeName(a.dataType).c_str()));
    }
    if (payloadSize < needed) return;
    // The size picks the form, so counters, gauges and integers of one width share a case, and the
    // date is what remains. This relies on the three sizes being different.
    switch (needed) {
        case kIntegerPayloadSize:
            a.kind = DmiAttributeView::Kind::Integer;
            a.integer = getU32(payload);
            break;
        case kInteger64PayloadSize:
            a.kind = DmiAttributeView::Kind::Integer64;
            // The low word comes first. The high word is widened to 64 bits before the shift, as
            // shifting a 32-bit value by 32 is undefined. Low 1 and high 2 give
            // 0x0000000200000001.
            a.integer64 = getU32(payload) | static_cast<uint64_t>(getU32(payload + kInteger64HighOffset)) << 32;
            break;
        default:
            a.kind = DmiAttributeView::Kind::Date;
            // The text is stored even when it is not a valid date, so that valueText can still
            // show what the record holds.
            a.text.assign(reinterpret_cast<const char*>(payload), kTimestampTextLength);
            if (dateText(a.text).empty()) a.problems.push_back("the date is not a DMI date text");
            if (!allZero(payload + kTimestampTextLength, kTimestampSize - kTimestampTextLength)) {
                a.problems.push_back("the 3 bytes after the date text are not 0");
            }
            break;
    }
}

// The attribute record of `size` bytes (at least the head and closing byte).
DmiAttributeView decodeAttribute(const uint8_t* record, uint32_t offset, uint32_t size) {
    // The caller must have checked that size covers the head and closing byte and stays within the
    // record; nothing here checks it again.
    DmiAttributeView a;
    a.offset = offset;
    a.id = getU32(record + kAttributeIdOffset);
    a.size = size;
    a.dataType = getU16(record + kAttributeTypeOffset);
    const uint8_t* payload = record + kAttributePayloadOffset;
    uint32_t payloadSize = attributePayloadSize(size);
    if (a.dataType == kDmiDisplayString) {
        decodeText(payload, payloadSize, a);
    } else if (fixedPayloadSize(a.dataType) != 0) {
        decodeFixed(payload, payloadSize, a);
    } else {
        a.kind = DmiAttributeView::Kind::Bytes;
        a.text.assign(reinterpret_cast<const char*>(payload), payloadSize);
        a.problems.push_back(
            format("data type %u is not one this tool knows; its payload is shown as bytes", a.dataType));
    }
    // The closing byte directly follows the payload, so it lies at index payloadSize.
    uint8_t closing = payload[payloadSize];
    if (closing != 0) a.problems.push_back(format("closing byte 0x%02X, not 0", closing));
    return a;
}

// Needs a length of at least kRowHeadSize, which decodeRow ensures. The attributes lie back to
// back, each giving its own size, so a bad size leaves no way to find the next one and ends the
// walk. Those decoded before it stay in the row.
void decodeAttributes(const uint8_t* bytes, uint32_t length, DmiRowView& row) {
    uint32_t offset = kRowHeadSize;
    uint32_t decoded = 0;
    for (; decoded < row.attributeCount; ++decoded) {
        // Cannot wrap: offset starts within the record and grows only by sizes that were checked
        // against left. A huge attribute count is harmless too, as each attribute uses up bytes
        // and the loop stops when none are left.
        uint32_t left = length - offset;
        if (left == 0) {
            row.problems.push_back(
                format("attribute count %u, but the record ends after %u attributes", row.attributeCount, decoded));
            return;
        }
        // Has to come before the size is read, because the size field is part of the head.
        if (left < kAttributeHeadSize) {
            row.problems.push_back(
                format("attribute %u at offset %u: its head runs past the end of the record "
                       "(%u bytes left)",
                       decoded + 1, offset, left));
            return;
        }
        uint32_t size = getU32(bytes + offset + kAttributeSizeOffset);
        // Without this lower bound, the payload size worked out from a smaller size would be
        // meaningless, and a size of 0 would keep the walk at the same offset.
        if (size < kAttributeOverhead) {
            row.problems.push_back(
                format("attribute %u at offset %u: record size %u is less than the %u bytes "
                       "of head and closing byte",
                       decoded + 1, offset, size, kAttributeOverhead));
            return;
        }
        if (size > left) {
            row.problems.push_back(
                format("attribute %u at offset %u: record size %u runs past the end of the "
                       "record (%u bytes left)",
                       decoded + 1, offset, size, left));
            return;
        }
        row.attributes.push_back(decodeAttribute(bytes + offset, offset, size));
        offset += size;
    }
    if (offset < length) {
        row.problems.push_back(
            format("%u bytes after the last of the %u counted attributes", length - offset, row.attributeCount));
    }
}

// The first entry with the row key, as a reader looking a row up finds it.
const DmiIndexEntryView* findEntry(const std::vector<DmiIndexEntryView>& entries, uint16_t rowKey) {
    // A linear search in record order, so with duplicate row keys the later entries are never
    // reached by the chain.
    for (const DmiIndexEntryView& e : entries) {
        if (e.rowKey == rowKey) return &e;
    }
    return nullptr;
}

// Follows the chain from firstRowKey; each row key is visited at most once, so
// the walk ends within the number of entries whatever the links say.
void walkChain(DmiIndexView& index) {
    // For links 1 to 2 to 3 and back to 2, the chain becomes 1, 2, 3; the second visit to 2 fails
    // to insert and is noted as row key 3 linking back to row key 2.
    std::set<uint16_t> visited;
    uint16_t previous = kNoRowKey;
    for (uint16_t rowKey = index.firstRowKey; rowKey != kNoRowKey;) {
        std::string from = previous == kNoRowKey ? "firstRowKey" : "the next of row key " + std::to_string(previous);
        const DmiIndexEntryView* entry = findEntry(index.entries, rowKey);
        if (entry == nullptr) {
            index.chainEnd = DmiIndexView::ChainEnd::BrokenLink;
            index.problems.push_back(format("the chain breaks: row key %u (%s) has no entry", rowKey, from.c_str()));
            return;
        }
        if (!visited.insert(rowKey).second) {
            index.chainEnd = DmiIndexView::ChainEnd::Loops;
            index.problems.push_back(format("the chain loops: row key %u links back to row key %u", previous, rowKey));
            return;
        }
        // A wrong back link is only noted. The walk depends on the forward links alone and goes
        // on.
        if (entry->prevRowKey != previous) {
            index.problems.push_back(format("row key %u has prevRowKey %s, but the chain comes from %s", rowKey,
                                            rowKeyText(entry->prevRowKey).c_str(), rowKeyText(previous).c_str()));
        }
        index.chain.push_back(*entry);
        previous = rowKey;
        rowKey = entry->nextRowKey;
    }
    // Reached only when the chain ends at the no-key mark, since a break or loop returns earlier
    // and has no true last key. For an empty chain previous is still kNoRowKey, so lastRowKey must
    // be that mark too.
    if (index.lastRowKey != previous) {
        index.problems.push_back(format("lastRowKey %s, but the chain ends at %s", rowKeyText(index.lastRowKey).c_str(),
                                        rowKeyText(previous).c_str()));
    }
}

// Must run after walkChain, whose chain and chainEnd it uses.
void checkEntries(DmiIndexView& index) {
    std::map<uint16_t, uint32_t> listed;
    for (const DmiIndexEntryView& e : index.entries) ++listed[e.rowKey];
    for (const auto& [rowKey, count] : listed) {
        if (count > 1)
            index.problems.push_back(format("row key %s is listed %u times", rowKeyText(rowKey).c_str(), count));
    }
    // Both sides count distinct row keys: entries 1, 2, 2, 3 with the chain 1 to 3 give 1 of 3
    // keys off the chain. After a break or loop the count is skipped, because the walk stopped
    // early and the missing keys would merely follow from that.
    if (index.chainEnd == DmiIndexView::ChainEnd::Terminated && index.chain.size() < listed.size()) {
        index.problems.push_back(format("%u of the %u row keys listed are not on the chain",
                                        static_cast<unsigned>(listed.size() - index.chain.size()),
                                        static_cast<unsigned>(listed.size())));
    }
}

// Looks at the attributes separately, because their problems are not copied up into the row's
// list.
bool soundRow(const DmiRowView& row) {
    if (!row.problems.empty()) return false;
    for (const DmiAttributeView& a : row.attributes) {
        if (!a.problems.empty()) return false;
    }
    return true;
}

}  // namespace

std::string rowKeyText(uint16_t rowKey) { return rowKey == kNoRowKey ? "none" : std::to_string(rowKey); }

// The two special values are tested before any arithmetic, as they would otherwise read as
// ordinary times. NotStamped needs no assignment, being the default kind.
DmiStamp decodeStamp(uint32_t raw) {
    DmiStamp s;
    s.raw = raw;
    if (raw == kExpiryNever) {
        s.kind = DmiStamp::Kind::Never;
        return s;
    }
    if (raw == kExpiryNotStamped) return s;
    s.kind = DmiStamp::Kind::At;
    s.year = kClockBaseYear + raw / kSecondsPerClockYear;
    // What is left after whole years splits into day and time: 3,575,100 seconds are 41 days
    // (3,542,400) and 32,700 seconds, which is day 41, 09:05:00.
    uint32_t inYear = raw % kSecondsPerClockYear;
    s.dayOfYear = inYear / kSecondsPerDay;
    uint32_t inDay = inYear % kSecondsPerDay;
    s.hour = inDay / kSecondsPerHour;
    s.minute = inDay % kSecondsPerHour / kSecondsPerMinute;
    s.second = inDay % kSecondsPerMinute;
    return s;
}

std::string stampText(const DmiStamp& s) {
    switch (s.kind) {
        case DmiStamp::Kind::Never:
            return "never";
        case DmiStamp::Kind::NotStamped:
            return "not stamped";
        case DmiStamp::Kind::At:
            break;
    }
    return format("%u day %u %02u:%02u:%02u", s.year, s.dayOfYear, s.hour, s.minute, s.second);
}

std::string dataTypeName(uint16_t dataType) {
    switch (dataType) {
        case kDmiCounter:
            return "counter";
        case kDmiCounter64:
            return "64-bit counter";
        case kDmiGauge:
            return "gauge";
        case kDmiInteger:
            return "integer";
        case kDmiInteger64:
            return "64-bit integer";
        case kDmiDisplayString:
            return "display string";
        case kDmiDate:
            return "date";
        default:
            return "type " + std::to_string(dataType);
    }
}

// Checks the form only: the length, the dot, the sign and digits everywhere else. The digits are
// not checked for range. "20260210090500.000000+060" gives "2026-02-10 09:05:00.000000 +060min".
std::string dateText(const std::string& t) {
    // "yyyymmddhhmmss.uuuuuu" then the sign and three digits of minutes.
    constexpr size_t kDotAt = 14;
    constexpr size_t kSignAt = 21;
    // The length test comes first, so the indexing after it stays within the text.
    if (t.size() != kTimestampTextLength || t[kDotAt] != '.' || (t[kSignAt] != '+' && t[kSignAt] != '-')) return {};
    for (size_t i = 0; i < t.size(); ++i) {
        if (i != kDotAt && i != kSignAt && (t[i] < '0' || t[i] > '9')) return {};
    }
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" + t.substr(10, 2) +
           ":" + t.substr(12, 2) + t.substr(kDotAt, 7) + " " + t.substr(kSignAt, 4) + "min";
}

// Integers print as signed, with the hex showing the stored bits: 0xFFFFFFFF reads as -1.
std::string valueText(const DmiAttributeView& a, bool withHex) {
    switch (a.kind) {
        case DmiAttributeView::Kind::None:
            return "-";
        case DmiAttributeView::Kind::Integer:
            return std::to_string(static_cast<int32_t>(a.integer)) + (withHex ? " (" + hex32(a.integer) + ")" : "");
        case DmiAttributeView::Kind::Integer64:
            return std::to_string(static_cast<int64_t>(a.integer64)) + (withHex ? " (" + hex64(a.integer64) + ")" : "");
        case DmiAttributeView::Kind::Text:
            return quoted(a.text);
        case DmiAttributeView::Kind::Date: {
            std::string date = dateText(a.text);
            return date.empty() ? "not a date: " + quoted(a.text) : date;
        }
        case DmiAttributeView::Kind::Bytes:
            break;
    }
    // An empty payload prints as the word alone.
    std::string out = "bytes";
    for (unsigned char c : a.text) out += format(" %02x", c);
    return out;
}

// When the head does not fit, the row comes back with hasHead false, and only its key, instance,
// length and the note are filled in.
DmiRowView decodeRow(const DmiRecord& record) {
    DmiRowView row;
    row.key = record.key;
    row.instance = instanceOfBagKey(record.key);
    row.length = static_cast<uint32_t>(record.bytes.size());
    if (row.length < kRowHeadSize) {
        row.problems.push_back(format("%u bytes, shorter than the %u-byte row head", row.length, kRowHeadSize));
        return row;
    }
    const uint8_t* bytes = record.bytes.data();
    row.hasHead = true;
    row.storedKey = getU32(bytes + kRowKeyOffset);
    row.expiry = decodeStamp(getU32(bytes + kRowExpiryStampOffset));
    row.attributeCount = getU32(bytes + kRowAttributeCountOffset);
    // The row stays filed under its bag key, and its attributes are still decoded.
    if (row.storedKey != row.key) {
        row.problems.push_back(format("its key field is 0x%08X, not its bag key 0x%08X", row.storedKey, row.key));
    }
    decodeAttributes(bytes, row.length, row);
    return row;
}

DmiIndexView decodeIndex(const DmiRecord& record) {
    DmiIndexView index;
    index.key = record.key;
    index.length = static_cast<uint32_t>(record.bytes.size());
    if (index.length < kIndexHeadSize) {
        index.problems.push_back(format("%u bytes, shorter than the %u-byte index head", index.length, kIndexHeadSize));
        return index;
    }
    const uint8_t* bytes = record.bytes.data();
    index.hasHead = true;
    index.entryCount = getU32(bytes + kIndexEntryCountOffset);
    index.firstRowKey = getU16(bytes + kIndexFirstRowKeyOffset);
    index.lastRowKey = getU16(bytes + kIndexLastRowKeyOffset);
    // Whole entries only. With an 8-byte head and 8-byte entries, a 30-byte record has room for 2:
    // a count of 3 is noted and 2 entries are read, while a count of 2 leaves 6 bytes to report.
    uint32_t room = (index.length - kIndexHeadSize) / kIndexEntrySize;
    uint32_t held = index.entryCount < room ? index.entryCount : room;
    if (index.entryCount > room) {
        index.problems.push_back(
            format("entry count %u runs past the end of the record, which holds %u entries", index.entryCount, room));
    } else if (index.length != kIndexHeadSize + kIndexEntrySize * index.entryCount) {
        index.problems.push_back(format("%u bytes after the last of the %u counted entries",
                                        index.length - kIndexHeadSize - kIndexEntrySize * index.entryCount,
                                        index.entryCount));
    }
    for (uint32_t i = 0; i < held; ++i) {
        const uint8_t* e = bytes + kIndexHeadSize + kIndexEntrySize * i;
        index.entries.push_back({getU16(e + kEntryRowKeyOffset), getU16(e + kEntryInstanceOffset),
                                 getU16(e + kEntryNextRowKeyOffset), getU16(e + kEntryPrevRowKeyOffset)});
    }
    walkChain(index);
    checkEntries(index);
    return index;
}

// The map brings the groups into ascending order of id, whatever the order of the records.
std::vector<DmiGroupView> decodeDmiRecords(const std::vector<DmiRecord>& records) {
    std::map<uint16_t, DmiGroupView> groups;
    std::map<uint32_t, uint32_t> filed;
    for (const DmiRecord& record : records) {
        uint16_t groupId = groupOfBagKey(record.key);
        DmiGroupView& group = groups[groupId];
        group.groupId = groupId;
        // Testing for exactly 2 gives one note per key, however often it recurs.
        if (++filed[record.key] == 2)
            group.problems.push_back(format("key 0x%08X is filed more than once", record.key));
        if (instanceOfBagKey(record.key) != kIndexInstance) {
            group.rows.push_back(decodeRow(record));
        } else if (!group.hasIndex) {
            // Only the first index record of a group is decoded. Another one has the same key, so
            // the duplicate note above already reports it.
            group.hasIndex = true;
            group.index = decodeIndex(record);
        }
    }
    std::vector<DmiGroupView> out;
    for (auto& [groupId, group] : groups) {
        // The stable sort keeps rows with the same instance in the order in which they came, as
        // duplicates are all kept.
        std::stable_sort(group.rows.begin(), group.rows.end(),
                         [](const DmiRowView& a, const DmiRowView& b) { return a.instance < b.instance; });
        out.push_back(std::move(group));
    }
    return out;
}

// A group without an index record can still be sound, and so can an empty list of groups.
bool dmiGroupsSound(const std::vector<DmiGroupView>& groups) {
    for (const DmiGroupView& g : groups) {
        if (!g.problems.empty() || (g.hasIndex && !g.index.problems.empty())) return false;
        for (const DmiRowView& row : g.rows) {
            if (!soundRow(row)) return false;
        }
    }
    return true;
}

}  // namespace gadr::tool
