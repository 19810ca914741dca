// The records of the bag file's index by key: for each key the position of its
// first record in chain order, in an open-addressing hash table, and for each
// position the next record of the same key. Files the module writes hold one
// record per key; another writer's may hold several, and they are kept in
// chain order, so that a search finds the one a walk along the chain would.
#pragma once

#include <cstdint>
#include <memory>

namespace gadr {

class KeyTable {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // Room for positions 0 … positions − 1, each of them a record of a key of
    // its own, keeping what is filed. False when memory runs out (the table is
    // unchanged).
    bool reserve(uint32_t positions);
    // Forgets every record, keeping the room.
    void clear();

    // The first position filed under key, or kNone.
    uint32_t first(uint32_t key) const;
    // The last position filed under key, or kNone: a walk along the key's
    // records, which only another writer's files hold more than one of.
    uint32_t last(uint32_t key) const;
    // Files a record at `position` (not filed yet) under key.
    void insert(uint32_t key, uint32_t position);
    // Files a record under key at a position below every one filed under it so
    // far: in O(1), for filing the whole index from its last position down.
    void insertFirst(uint32_t key, uint32_t position);
    // Takes the record at `position` out of key's records.
    void erase(uint32_t key, uint32_t position);

private:
    uint32_t home(uint32_t key) const { return (key * kHashMultiplier) >> shift_; }
    // The slot that holds key, or the empty slot where it would go.
    uint32_t slotOf(uint32_t key) const;
    void eraseSlot(uint32_t slot);
    bool rehash(uint32_t slots);

    static constexpr uint32_t kHashMultiplier = 2654435769u;  // 2^32 divided by the golden ratio

    std::unique_ptr<uint32_t[]> keys_;
    std::unique_ptr<uint32_t[]> heads_;  // kNone: the slot is empty
    uint32_t slots_ = 0;                 // a power of two, at least twice the positions
    uint32_t shift_ = 32;
    std::unique_ptr<uint32_t[]> next_;  // per position: the next record of its key
    uint32_t positions_ = 0;
};

}  // namespace gadr
