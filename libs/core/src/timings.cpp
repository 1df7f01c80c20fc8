#include "quillon_core/timings.hpp"

#include "quillon_base/panic.hpp"

#include <algorithm>

namespace quillon_core::timings {

Duration moving_average(Duration average, Duration elapsed) {
    // Two separately rounded products and one sum: nothing a compiler may fuse, so every
    // compiler gives the same bits. Only inputs near `Duration::max()` can round past it.
    const double old_part = 0.9 * average.as_secs_f64();
    const double new_part = 0.1 * elapsed.as_secs_f64();
    return Duration::try_from_secs_f64(old_part + new_part).value_or(Duration::max());
}

void SystemTimings::record(std::size_t stage, Duration elapsed) {
    if (stage >= stages.size()) quillon::panic("stage index {} is out of range", stage);
    StageTiming& timing = stages[stage];
    timing.average = timing.runs == 0 ? elapsed : moving_average(timing.average, elapsed);
    if (timing.runs != UINT64_MAX) ++timing.runs;
    timing.last = elapsed;
    timing.max = std::max(timing.max, elapsed);
    timing.total = timing.total.saturating_add(elapsed);
}

}  // namespace quillon_core::timings
