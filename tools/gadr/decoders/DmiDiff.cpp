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

void setId(AttributeDiff& d, uint32_t id) { d.id = id; }
void setId(IndexEntryDiff& d, uint32_t rowKey) { d.rowKey = static_cast<uint16_t>(rowKey); }

// One difference for each id that only one side holds, or both with other
// contents, in the order of the ids.
template <typename Diff, typename Item, typename Id, typename Same>
void diffById(const std::vector<Item>& before, const std::vector<Item>& after, Id id, Same same,
              std::vector<Diff>& out) {
    merge(byId(before, id), byId(after, id), [&](uint32_t key, const Item* const* x, const Item* const* y) {
        if (x != nullptr && y != nullptr && same(**x, **y)) return;
        Diff d;
        d.kind = kindOf(x, y);
        setId(d, key);
        if (x != nullptr) d.before = **x;
        if (y != nullptr) d.after = **y;
        out.push_back(d);
    });
}

void diffRows(const DmiRecord& before, const DmiRecord& after, RecordDiff& diff) {
    DmiRowView b = decodeRow(before);
    DmiRowView a = decodeRow(after);
    if (b.hasHead && a.hasHead && b.expiry.raw != a.expiry.raw) {
        diff.expiryChanged = true;
        diff.expiryBefore = b.expiry;
        diff.expiryAfter = a.expiry;
    }
    diffById(
        b.attributes, a.attributes, [](const DmiAttributeView& v) { return v.id; }, sameValue, diff.attributes);
    diff.otherBytesDiffer = !diff.expiryChanged && diff.attributes.empty();
}

void diffIndexes(const DmiRecord& before, const DmiRecord& after, RecordDiff& diff) {
    DmiIndexView b = decodeIndex(before);
    DmiIndexView a = decodeIndex(after);
    diffById(
        b.entries, a.entries, [](const DmiIndexEntryView& e) { return uint32_t{e.rowKey}; }, sameEntry, diff.entries);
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
