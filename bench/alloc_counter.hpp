#pragma once
// Counts heap allocations by replacing the global allocator, for benchmarks that report
// allocations per frame. Include it from exactly one file of a benchmark executable.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quillon_bench {
inline std::atomic<std::uint64_t> g_allocations{0};
/// Heap allocations made so far by this process.
inline std::uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace quillon_bench

// The replaced operators pair malloc with free throughout; g++ cannot see that across the
// inlined standard containers and warns at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    quillon_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
