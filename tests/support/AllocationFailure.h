// Fault injection for the module's heap: the module allocates only through the
// non-throwing array form of operator new, which the test programs replace
// (tests/support/AllocationFailure.cpp) with one that can be told to fail the
// k-th allocation from now. Unarmed it allocates as the standard one does. A
// sweep arms k = 1, 2, … over an operation until it runs without the failure
// firing, so that every allocation of it is shown to fail soundly.
#pragma once

#include <cstdint>

namespace gadr::testing {

class AllocationFailure {
public:
    // The k-th non-throwing array allocation from now (1 for the next one)
    // returns null, once; the ones before and after it succeed.
    explicit AllocationFailure(uint32_t k);
    // Disarms whatever is still armed.
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the armed allocation has been reached and refused.
    bool fired() const;
};

}  // namespace gadr::testing
