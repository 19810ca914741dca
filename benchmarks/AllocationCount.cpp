// Counts the program's heap allocations: the global allocation operators are
// replaced with ones that count and then allocate as the standard ones do.
#include <atomic>
#include <cstdlib>
#include <new>

#include "benchmarks/IoMeter.h"

namespace {

std::atomic<uint64_t> allocations{0};

void* countedAllocation(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

namespace gadr::bench {

uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace gadr::bench

void* operator new(std::size_t n) {
    if (void* p = countedAllocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAllocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAllocation(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
