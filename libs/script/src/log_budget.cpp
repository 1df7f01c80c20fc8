/*
 * Limits script log lines per tick and over time with a refilling bucket, and reports the lines
 * cut at intervals.
 */
#include "quillon_script/log_budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace quillon_script {

bool ScriptLogBudget::take(std::uint64_t tick, double now) {
    if (tick != tick_) {
        tick_ = tick;
        lines_this_tick_ = 0;
    }
    // Refills by elapsed time up to BURST_LINES; a clock that has not advanced adds nothing.
    if (refilled_at_ && now > *refilled_at_) {
        bucket_ = std::min(BURST_LINES, bucket_ + (now - *refilled_at_) * LINES_PER_SECOND);
    }
    if (!refilled_at_ || now > *refilled_at_) refilled_at_ = now;
    if (lines_this_tick_ >= LINES_PER_TICK || bucket_ < 1.0) return false;
    ++lines_this_tick_;
    bucket_ -= 1.0;
    return true;
}

std::optional<std::string> ScriptLogBudget::note(double now) {
    // Without cut lines no note is due, and the count keeps growing until the interval has passed.
    if (cut_ == 0 || (noted_at_ && now - *noted_at_ < NOTE_INTERVAL_SECONDS)) return std::nullopt;
    noted_at_ = now;
    const std::uint64_t cut = std::exchange(cut_, 0);
    return fmt::format(
        "scripts: {} log line(s) cut (a call keeps 64 lines, all scripts {} lines a tick and {} a second over time)",
        cut, LINES_PER_TICK, LINES_PER_SECOND);
}

}  // namespace quillon_script
