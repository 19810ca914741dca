// The first entry in chain order whose value reaches a bound, without a walk
// over the entries: a complete binary tree of maxima over the positions
// 0 … n − 1 of the bag file's index, n rounded up to a power of two. Setting a
// value and finding the first position are O(log n).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "common/Heap.h"

namespace gadr {

template <typename Value>
class PositionTree {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // Room for `positions` positions, the values set so far kept; every new
    // position holds 0. False when memory runs out (the tree is unchanged).
    bool reserve(uint32_t positions) {
        if (positions <= leaves_) return true;
        uint64_t leaves = leaves_ == 0 ? 1 : leaves_;
        while (leaves < positions) leaves *= 2;
        if (leaves > (uint64_t{1} << 31)) return false;
        std::unique_ptr<Value[]> nodes = allocateArray<Value>(2 * leaves);
        if (!nodes) return false;
        std::memset(nodes.get(), 0, sizeof(Value) * 2 * static_cast<size_t>(leaves));
        if (leaves_ != 0) std::memcpy(nodes.get() + leaves, nodes_.get() + leaves_, sizeof(Value) * leaves_);
        nodes_ = std::move(nodes);
        leaves_ = static_cast<uint32_t>(leaves);
        for (uint32_t node = leaves_ - 1; node >= 1; --node) pull(node);
        return true;
    }

    // Every value back to 0, keeping the room.
    void clear() {
        if (leaves_ != 0) std::memset(nodes_.get(), 0, sizeof(Value) * 2 * leaves_);
    }

    // The position must lie within the room reserved.
    void set(uint32_t position, Value value) {
        uint32_t node = leaves_ + position;
        nodes_[node] = value;
        for (node /= 2; node >= 1; node /= 2) pull(node);
    }

    // Sets leaves only; rebuild() then makes the maxima, in one pass for all.
    void setLeaf(uint32_t position, Value value) { nodes_[leaves_ + position] = value; }
    void rebuild() {
        for (uint32_t node = leaves_ - 1; node >= 1; --node) pull(node);
    }

    // The lowest position whose value is at least `bound` (bound > 0), or kNone.
    uint32_t firstAtLeast(Value bound) const {
        if (leaves_ == 0 || nodes_[1] < bound) return kNone;
        uint32_t node = 1;
        while (node < leaves_) node = nodes_[2 * node] >= bound ? 2 * node : 2 * node + 1;
        return node - leaves_;
    }

private:
    void pull(uint32_t node) {
        Value left = nodes_[2 * node];
        Value right = nodes_[2 * node + 1];
        nodes_[node] = left > right ? left : right;
    }

    std::unique_ptr<Value[]> nodes_;
    uint32_t leaves_ = 0;
};

}  // namespace gadr
