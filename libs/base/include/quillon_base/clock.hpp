#pragma once
// The one monotonic clock: frame pacing, tick budgets and profiling read it.

#include <chrono>

namespace quillon {

/// A clock that never goes backwards; its instants only compare and subtract.
using MonotonicClock = std::chrono::steady_clock;

}  // namespace quillon
