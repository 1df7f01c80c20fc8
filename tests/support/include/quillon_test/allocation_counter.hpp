#pragma once
// Counts every heap allocation of a test program by replacing the global allocator, so a
// test can show that a path allocates nothing. Include it from exactly one file of the
// test executable (other files read the count through allocation_count.hpp); read
// `allocations()` before and after the code under test.

#include "quillon_test/allocation_count.hpp"

#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free throughout; g++ cannot see that across the
// inlined standard containers and warns at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every form of new and delete that shares the heap is replaced together (the aligned forms
// keep their own pair).
void* operator new(std::size_t size) {
    quillon_test::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    quillon_test::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
