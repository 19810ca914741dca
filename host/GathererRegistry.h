// The module-wide table through which the exports find a gatherer by index.
// It changes only during module start-up and teardown, so it takes no lock.
#pragma once

#include <cstdint>

namespace gadr {

class Gatherer;

class GathererRegistry {
public:
    static constexpr uint32_t kSlotCount = 20;

    // The gatherer's index becomes the current count; the count grows by one.
    // Returns that index, or -1 when all slots are taken.
    static int32_t add(Gatherer* gatherer);
    // Empties the gatherer's slot and lowers the count.
    static void remove(int32_t index);
    // The gatherer in slot `index`, or null for an empty slot or an index of
    // kSlotCount or more.
    static Gatherer* lookup(uint32_t index);
    static int32_t count();

    static bool refreshFlag();
    static void setRefreshFlag();
};

}  // namespace gadr
