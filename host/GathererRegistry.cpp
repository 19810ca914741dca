#include "host/GathererRegistry.h"

namespace gadr {

namespace {
// Zero-initialised before any static object runs, so gatherers may register
// during start-up in any translation unit.
Gatherer* slots[GathererRegistry::kSlotCount];
int32_t registered = 0;
volatile uint32_t refreshRequested = 0;
}  // namespace

int32_t GathererRegistry::add(Gatherer* gatherer) {
    if (registered < 0 || registered >= static_cast<int32_t>(kSlotCount)) return -1;
    int32_t index = registered;
    slots[index] = gatherer;
    ++registered;
    return index;
}

void GathererRegistry::remove(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kSlotCount)) return;
    slots[index] = nullptr;
    --registered;
}

Gatherer* GathererRegistry::lookup(uint32_t index) { return index < kSlotCount ? slots[index] : nullptr; }

int32_t GathererRegistry::count() { return registered; }

bool GathererRegistry::refreshFlag() { return refreshRequested != 0; }

void GathererRegistry::setRefreshFlag() { refreshRequested = 1; }

}  // namespace gadr
