#pragma once
// Counts heap allocations by replacing the global allocator, for benchmarks that report
// allocations per frame. Include it from exactly one file of a benchmark executable.
//
// Counting is on from the start. A benchmark whose timed loop is compared with a peer
// that is not counted can pause it (`PausedCounting`) while timing and count the same
// operations apart: the counter's atomic add is a few nanoseconds per allocation.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quillon_bench {

namespace detail {
inline std::atomic<std::uint64_t> g_allocations{0};
inline std::atomic<bool> g_counting{true};
}  // namespace detail

/// Heap allocations counted so far in this process, on every thread.
inline std::uint64_t allocations() { return detail::g_allocations.load(std::memory_order_relaxed); }

/// Stops counting for its lifetime.
class PausedCounting {
public:
    PausedCounting() : was_counting_(detail::g_counting.exchange(false, std::memory_order_relaxed)) {}
    ~PausedCounting() { detail::g_counting.store(was_counting_, std::memory_order_relaxed); }
    PausedCounting(const PausedCounting&) = delete;
    PausedCounting& operator=(const PausedCounting&) = delete;

private:
    bool was_counting_;
};

}  // namespace quillon_bench

// The replaced operators pair malloc with free throughout; g++ cannot see that across the
// inlined standard containers and warns at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (quillon_bench::detail::g_counting.load(std::memory_order_relaxed)) {
        quillon_bench::detail::g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
