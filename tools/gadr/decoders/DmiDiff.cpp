/*
 * Compares two sets of DMI records by key and reports what was added, removed or changed. Records,
 * attributes and index entries go through the same two steps: byId sorts pointers to them by id,
 * and merge walks both maps together and hands each id to a callback with its two sides. Records
 * whose bytes are equal drop out first. Only a record present on both sides is decoded, as a row
 * index or as a row depending on its key.
 */
#include "tools/gadr/decoders/DmiDiff.h"

#include <map>

#include "dmi/DmiFormat.h"

namespace gadr::tool {

namespace {

bool isIndexKey(uint32_t key) { return dmiformat::instanceOfBagKey(key) == dmiformat::kIndexInstance; }

bool sameValue(const DmiAttributeView& a, const DmiAttributeView& b) {
    return a.size == b.size && a.dataType == b.dataType && a.kind == b.kind && a.integer == b.integer &&
           a.integer64 == b.integer64 && a.text == b.text;
}

// The row key is not compared, because merge has already paired the two entries by it.
bool sameEntry(const DmiIndexEntryView& a, const DmiIndexEntryView& b) {
    return a.instance == b.instance && a.nextRowKey == b.nextRowKey && a.prevRowKey == b.prevRowKey;
}

// Items by their id; the first of a repeated id counts.
template <typename Item, typename Id>
std::map<uint32_t, const Item*> byId(const std::vector<Item>& items, Id id) {
    std::map<uint32_t, const Item*> out;
    // emplace leaves an id already in the map alone, which is how the first one wins. The map
    // points into the vector, so the vector must outlive it.
    for (const Item& item : items) out.emplace(id(item), &item);
    return out;
}

// Walks two maps by key in step: only in the first, only in the second, in both.
template <typename Value, typename Visit>
void merge(const std::map<uint32_t, Value>& before, const std::map<uint32_t, Value>& after, Visit visit) {
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        // The end checks come before the keys are read, as an ended iterator must not be
        // dereferenced. With keys 1, 3 before and 1, 2 after, the visits are 1 on both sides, 2
        // only after, 3 only before.
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            visit(b->first, &b->second, nullptr);
            ++b;
        } else if (b == before.end() || a->first < b->first) {
            visit(a->first, nullptr, &a->second);
            ++a;
        } else {
            visit(b->first, &b->second, &a->second);
            ++b;
            ++a;
        }
    }
}

// At least one side must be non-null, which merge ensures; two nulls would come out as Added.
DiffKind kindOf(const void* before, const void* after) {
    return before == nullptr ? DiffKind::Added : after == nullptr ? DiffKind::Removed : DiffKind::Changed;
}

void diffRows(const DmiRecord& before, const DmiRecord& after, RecordDiff& diff) {
    DmiRowView b = decodeRow(before);
    DmiRowView a = decodeRow(after);
    if (b.hasHead && a.hasHead && b.expiry.raw != a.expiry.raw) {
        diff.expiryChanged = true;
        diff.expiryBefore = b.expiry;
        diff.expiryAfter = a.expiry;
    }
    auto id = [](const DmiAttributeView& v) { return v.id; };
    merge(byId(b.attributes, id), byId(a.attributes, id),
          [&diff](uint32_t attributeId, const DmiAttributeView* const* x, const DmiAttributeView* const* y) {
              if (x != nullptr && y != nullptr && sameValue(**x, **y)) return;
              AttributeDiff d;
              d.kind = kindOf(x, y);
              d.id = attributeId;
              // The diff takes copies because the decoded rows it reads from end with this
              // function.
              if (x != nullptr) d.before = **x;
              if (y != nullptr) d.after = **y;
              diff.attributes.push_back(d);
          });
    // The caller gets here only when the bytes differ, so finding nothing to list means the
    // difference lies elsewhere, such as in the attribute order.
    diff.otherBytesDiffer = !diff.expiryChanged && diff.attributes.empty();
}

void diffIndexes(const DmiRecord& before, const DmiRecord& after, RecordDiff& diff) {
    DmiIndexView b = decodeIndex(before);
    DmiIndexView a = decodeIndex(after);
    auto rowKey = [](const DmiIndexEntryView& e) { return e.rowKey; };
    merge(byId(b.entries, rowKey), byId(a.entries, rowKey),
          [&diff](uint32_t key, const DmiIndexEntryView* const* x, const DmiIndexEntryView* const* y) {
              if (x != nullptr && y != nullptr && sameEntry(**x, **y)) return;
              IndexEntryDiff d;
              d.kind = kindOf(x, y);
              d.rowKey = static_cast<uint16_t>(key);
              if (x != nullptr) d.before = **x;
              if (y != nullptr) d.after = **y;
              diff.entries.push_back(d);
          });
    diff.otherBytesDiffer = diff.entries.empty();
}

}  // namespace

std::vector<RecordDiff> diffDmiRecords(const std::vector<DmiRecord>& before, const std::vector<DmiRecord>& after) {
    auto key = [](const DmiRecord& r) { return r.key; };
    std::vector<RecordDiff> diffs;
    merge(byId(before, key), byId(after, key),
          [&diffs](uint32_t recordKey, const DmiRecord* const* x, const DmiRecord* const* y) {
              if (x != nullptr && y != nullptr && (*x)->bytes == (*y)->bytes) return;
              RecordDiff d;
              d.kind = kindOf(x, y);
              d.key = recordKey;
              d.isIndex = isIndexKey(recordKey);
              // Only Changed has both pointers set, so only here may both be dereferenced. An
              // added or removed record is reported by kind and key alone.
              if (d.kind == DiffKind::Changed) {
                  if (d.isIndex) {
                      diffIndexes(**x, **y, d);
                  } else {
                      diffRows(**x, **y, d);
                  }
              }
              diffs.push_back(std::move(d));
          });
    return diffs;
}

}  // namespace gadr::tool
