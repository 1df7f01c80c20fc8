#pragma once
// The heap allocation count of a test program whose allocator allocation_counter.hpp
// replaces. Include this from the other files of the same executable that read the count;
// a test that relies on it should first see one allocation counted, so that it cannot pass
// in a program whose allocator was never replaced.

#include <atomic>
#include <cstdint>

namespace quillon_test {
inline std::atomic<std::uint64_t> g_allocation_count{0};
/// Heap allocations made so far by this process, on any thread.
inline std::uint64_t allocations() { return g_allocation_count.load(std::memory_order_relaxed); }
}  // namespace quillon_test
