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
#include <dlfcn.h>

// Each replacement checks the limit and hands over to the operator it
// replaces (libstdc++'s, or a sanitizer's), so new and delete always pair up.
namespace orvane::testing::detail {
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
inline void* allocate(std::size_t size, const char* name) {
    if (size > allocationLimit) throw std::bad_alloc();
    using New = void* (*)(std::size_t);
    static const New plain = next<New>("_Znwm");
    static const New array = next<New>("_Znam");
    return (name[3] == 'w' ? plain : array)(size);
}
}  // namespace orvane::testing::detail

void* operator new(std::size_t size) { return orvane::testing::detail::allocate(size, "_Znwm"); }
void* operator new[](std::size_t size) { return orvane::testing::detail::allocate(size, "_Znam"); }
void operator delete(void* p) noexcept {
    static const auto next = orvane::testing::detail::next<void (*)(void*)>("_ZdlPv");
    next(p);
}
void operator delete[](void* p) noexcept {
    static const auto next = orvane::testing::detail::next<void (*)(void*)>("_ZdaPv");
    next(p);
}
void operator delete(void* p, std::size_t size) noexcept {
    static const auto next = orvane::testing::detail::next<void (*)(void*, std::size_t)>("_ZdlPvm");
    next(p, size);
}
void operator delete[](void* p, std::size_t size) noexcept {
    static const auto next = orvane::testing::detail::next<void (*)(void*, std::size_t)>("_ZdaPvm");
    next(p, size);
}
#endif
