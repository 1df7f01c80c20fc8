/*
 * Measures the time between ticks; the first tick only sets the starting point.
 */
#include "quillon_vfs/frame_clock.hpp"

namespace quillon_vfs {

std::chrono::nanoseconds frame_clock_tick(FrameClock& clock, MonotonicClock::time_point now) {
    if (!clock.last) {
        clock.last = now;
        return std::chrono::nanoseconds::zero();
    }
    // Time running backwards counts as zero and keeps the later mark.
    if (now < *clock.last) return std::chrono::nanoseconds::zero();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *clock.last);
    clock.last = now;
    return elapsed;
}

}  // namespace quillon_vfs
