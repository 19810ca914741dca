#include "tests/support/AllocationFailure.h"

#include <cstddef>
#include <new>

namespace gadr::testing {
namespace {

// Allocations still to let through before the armed one fails; 0 when unarmed.
uint32_t countdown = 0;
bool failureFired = false;
uint64_t allocationsMade = 0;

// True when this allocation is the armed one.
bool refuseThisOne() {
    ++allocationsMade;
    if (countdown == 0) return false;
    if (--countdown != 0) return false;
    failureFired = true;
    return true;
}

}  // namespace

AllocationFailure::AllocationFailure(uint32_t k) {
    countdown = k;
    failureFired = false;
    allocationsMade = 0;
}

AllocationFailure::~AllocationFailure() { countdown = 0; }

bool AllocationFailure::fired() const { return failureFired; }

uint64_t AllocationFailure::made() { return allocationsMade; }

}  // namespace gadr::testing

// Replaces the standard non-throwing forms for the whole program. The block
// comes from the matching throwing form, as the standard ones' do, so that
// delete and delete[] release it through the matching operator (which the
// sanitizers check).
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gadr::testing::refuseThisOne()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete[](block); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (gadr::testing::refuseThisOne()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
