/*
 * Maps keys to ascending chains of positions: the hash table keeps each key's first position, and
 * an array indexed by position links to the next one. Lookups and edits start by probing for the
 * key's slot, then follow or relink the chain. Room must be reserved before anything is filed,
 * since growth also sizes the table so that probing can end.
 */
#include "bagfile/KeyTable.h"

#include <cstring>

#include "common/Heap.h"

namespace gadr {

namespace {

constexpr uint32_t kFewestSlots = 16;
constexpr uint32_t kMostSlots = 0x80000000u;

}  // namespace

bool KeyTable::reserve(uint32_t positions) {
    if (positions > positions_) {
        std::unique_ptr<uint32_t[]> next = allocateArray<uint32_t>(positions);
        if (!next) return false;
        if (positions_ != 0) std::memcpy(next.get(), next_.get(), sizeof(uint32_t) * positions_);
        // Doubling stops at twice the positions or more: 20 positions need 40, so 16 grows to 64
        // slots.
        uint64_t slots = kFewestSlots;
        while (slots < uint64_t{2} * positions) slots *= 2;
        if (slots > kMostSlots || (slots > slots_ && !rehash(static_cast<uint32_t>(slots)))) return false;
        next_ = std::move(next);
        positions_ = positions;
    }
    return true;
}

bool KeyTable::rehash(uint32_t slots) {
    std::unique_ptr<uint32_t[]> keys = allocateArray<uint32_t>(slots);
    std::unique_ptr<uint32_t[]> heads = allocateArray<uint32_t>(slots);
    // Both arrays must exist before any member changes, so a failure leaves the old table usable.
    if (!keys || !heads) return false;
    std::unique_ptr<uint32_t[]> oldKeys = std::move(keys_);
    std::unique_ptr<uint32_t[]> oldHeads = std::move(heads_);
    uint32_t oldSlots = slots_;
    keys_ = std::move(keys);
    heads_ = std::move(heads);
    slots_ = slots;
    shift_ = 32;
    // Leaves the hash's top bits as the slot number: 16 slots give a shift of 28.
    for (uint32_t s = slots; s > 1; s /= 2) --shift_;
    clear();
    // Only heads move; the chains are linked by position and stay valid.
    for (uint32_t s = 0; s < oldSlots; ++s) {
        if (oldHeads[s] == kNone) continue;
        uint32_t slot = slotOf(oldKeys[s]);
        keys_[slot] = oldKeys[s];
        heads_[slot] = oldHeads[s];
    }
    return true;
}

void KeyTable::clear() {
    for (uint32_t s = 0; s < slots_; ++s) heads_[s] = kNone;
}

// Needs a nonzero slot count. The probe ends because at least half the slots stay empty.
uint32_t KeyTable::slotOf(uint32_t key) const {
    uint32_t mask = slots_ - 1;
    uint32_t slot = home(key);
    while (heads_[slot] != kNone && keys_[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

uint32_t KeyTable::first(uint32_t key) const {
    if (slots_ == 0) return kNone;
    return heads_[slotOf(key)];
}

uint32_t KeyTable::last(uint32_t key) const {
    uint32_t at = first(key);
    if (at == kNone) return kNone;
    while (next_[at] != kNone) at = next_[at];
    return at;
}

void KeyTable::insert(uint32_t key, uint32_t position) {
    uint32_t slot = slotOf(key);
    uint32_t head = heads_[slot];
    if (head == kNone || position < head) return insertFirst(key, position);
    uint32_t before = head;
    while (next_[before] != kNone && next_[before] < position) before = next_[before];
    next_[position] = next_[before];
    next_[before] = position;
}

void KeyTable::insertFirst(uint32_t key, uint32_t position) {
    uint32_t slot = slotOf(key);
    // In an empty slot the old head is kNone, which ends the new chain.
    next_[position] = heads_[slot];
    keys_[slot] = key;
    heads_[slot] = position;
}

void KeyTable::erase(uint32_t key, uint32_t position) {
    if (slots_ == 0) return;
    uint32_t slot = slotOf(key);
    uint32_t head = heads_[slot];
    if (head == kNone) return;
    if (head == position) {
        if (next_[position] == kNone) return eraseSlot(slot);
        heads_[slot] = next_[position];
        return;
    }
    uint32_t before = head;
    while (next_[before] != kNone && next_[before] != position) before = next_[before];
    if (next_[before] == position) next_[before] = next_[position];
}

// Linear probing without tombstones: the keys after the emptied slot that
// could not sit at or before it move back into it.
void KeyTable::eraseSlot(uint32_t slot) {
    uint32_t mask = slots_ - 1;
    heads_[slot] = kNone;
    for (uint32_t at = (slot + 1) & mask; heads_[at] != kNone; at = (at + 1) & mask) {
        uint32_t wanted = home(keys_[at]);
        // A key stays if its home lies cyclically after the gap, up to its own slot. With the gap
        // at 14 and a key at 1, home 15 stays but home 13 moves, or the gap would cut off its
        // probe.
        bool staysPut = slot <= at ? (slot < wanted && wanted <= at) : (slot < wanted || wanted <= at);
        if (staysPut) continue;
        keys_[slot] = keys_[at];
        heads_[slot] = heads_[at];
        heads_[at] = kNone;
        slot = at;
    }
}

}  // namespace gadr
