// Fault injection for the module's heap: the module allocates only through the
// non-throwing forms of operator new (arrays for its blocks and texts, single
// objects for the store, the files and mutexes of the seam, attribute copies),
// which the test programs replace (tests/support/AllocationFailure.cpp) with
// ones that can be told to fail the k-th allocation from now, of either form.
// Unarmed it allocates as the standard one does. A sweep arms k = 1, 2, … over
// an operation until it runs without the failure firing, so that every
// allocation of it is shown to fail soundly.
#pragma once

#include <cstdint>

namespace gadr::testing {

class AllocationFailure {
public:
    // The k-th non-throwing allocation from now (1 for the next one) returns
    // null, once; the ones before and after it succeed.
    explicit AllocationFailure(uint32_t k);
    // Disarms whatever is still armed.
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the armed allocation has been reached and refused.
    bool fired() const;

    // Non-throwing allocations made since the last arming (the refused one
    // counted), for sweeps to report how many they failed in turn.
    static uint64_t made();
};

}  // namespace gadr::testing
