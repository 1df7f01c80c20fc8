#pragma once
// `FrameClock`: turns the monotonic instants the windowed runner takes at each redraw
// into the real frame time. The first tick reports zero, and the clock never reports a
// negative duration or moves its reference backwards.

#include "quillon_base/clock.hpp"

#include <chrono>
#include <optional>

namespace quillon_vfs {

using quillon::MonotonicClock;

struct FrameClock {
    /// The latest instant seen; empty before the first tick.
    std::optional<MonotonicClock::time_point> last;
};

/// The real time since the previous tick: zero on the first tick and when `now` is
/// earlier than the latest instant seen (which then stays the reference).
std::chrono::nanoseconds frame_clock_tick(FrameClock& clock, MonotonicClock::time_point now);

}  // namespace quillon_vfs
