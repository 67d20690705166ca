#pragma once
// A test-only seam for running out of memory on purpose: while an
// AllocationLimit lives, any single allocation on its thread larger than the
// limit throws std::bad_alloc, so "the big buffer could not be had" happens
// at one known place without a test that needs gigabytes.
//
// The global operator new and delete are replaced in the one test file per
// program that defines ORVANE_REPLACE_OPERATOR_NEW before including this.

#include <cstddef>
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
#include <cstdlib>

// The whole family is replaced, every form on malloc and free: a form left to
// the runtime (a sanitizer's nothrow or aligned new, say) would hand out
// memory that one of these deletes then frees as another kind.
namespace orvane::testing::detail {
inline void* allocate(std::size_t size, std::size_t alignment) noexcept {
    if (size > allocationLimit) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc takes whole multiples of the alignment only.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
inline void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace orvane::testing::detail

// clang-format off
void* operator new(std::size_t n) { return orvane::testing::detail::allocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return orvane::testing::detail::allocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return orvane::testing::detail::allocateOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return orvane::testing::detail::allocateOrThrow(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return orvane::testing::detail::allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return orvane::testing::detail::allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return orvane::testing::detail::allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return orvane::testing::detail::allocate(n, std::size_t(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
// clang-format on
#endif
