#pragma once
// A test-only seam for running out of memory on purpose: while an
// AllocationLimit lives, any single allocation on its thread larger than the
// limit throws std::bad_alloc, so "the big buffer could not be had" happens
// at one known place without a test that needs gigabytes.
//
// The global operator new and delete are replaced in the one test file per
// program that defines ORVANE_REPLACE_OPERATOR_NEW before including this.

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace orvane::testing {

inline thread_local std::size_t allocationLimit = std::numeric_limits<std::size_t>::max();

class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes) : previous_(allocationLimit) { allocationLimit = bytes; }
    ~AllocationLimit() { allocationLimit = previous_; }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    std::size_t previous_;
};

}  // namespace orvane::testing

#ifdef ORVANE_REPLACE_OPERATOR_NEW
// The replacements pair malloc with free; inlined into this file's callers,
// g++ takes them for a mismatched new and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (size > orvane::testing::allocationLimit) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
