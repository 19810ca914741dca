#include <gtest/gtest.h>

#include <new>

#include "tests/support/AllocationFailure.h"

namespace gadr {
namespace {

using testing::AllocationFailure;

// Calls the operator directly: a compiler may elide the allocation of a
// new-expression whose block is never used, but not an explicit call.
bool allocationSucceeds() {
    void* block = ::operator new[](16, std::nothrow);
    ::operator delete[](block);
    return block != nullptr;
}

TEST(AllocationFailureTest, FailsOnlyTheArmedAllocationOnce) {
    for (uint32_t k : {1u, 2u, 5u}) {
        AllocationFailure failure(k);
        for (uint32_t n = 1; n <= 7; ++n) {
            EXPECT_EQ(allocationSucceeds(), n != k) << "allocation " << n << " with k = " << k;
            EXPECT_EQ(failure.fired(), n >= k) << "allocation " << n << " with k = " << k;
        }
    }
}

bool objectAllocationSucceeds() {
    void* block = ::operator new(16, std::nothrow);
    ::operator delete(block);
    return block != nullptr;
}

// The store, the seam's files and attribute copies are single objects.
TEST(AllocationFailureTest, SingleObjectsAndArraysCountAlike) {
    AllocationFailure failure(3);
    EXPECT_TRUE(allocationSucceeds());
    EXPECT_TRUE(objectAllocationSucceeds());
    EXPECT_FALSE(objectAllocationSucceeds()) << "the third, a single object";
    EXPECT_TRUE(allocationSucceeds());
    EXPECT_EQ(AllocationFailure::made(), 4u);
}

TEST(AllocationFailureTest, UnarmedAndDisarmedAllocationsSucceed) {
    EXPECT_TRUE(allocationSucceeds());
    { AllocationFailure failure(3); }
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(allocationSucceeds()) << "allocation " << n << " after disarming";
}

TEST(AllocationFailureTest, ASweepEndsWhenTheOperationRunsClean) {
    // An operation of three allocations: the sweep fails each in turn, then
    // finds a k that the operation no longer reaches.
    uint32_t k = 1;
    for (;; ++k) {
        AllocationFailure failure(k);
        int made = 0;
        for (int n = 0; n < 3; ++n) made += allocationSucceeds();
        if (!failure.fired()) {
            EXPECT_EQ(made, 3);
            break;
        }
        EXPECT_EQ(made, 2) << "k = " << k;
    }
    EXPECT_EQ(k, 4u);
}

}  // namespace
}  // namespace gadr
