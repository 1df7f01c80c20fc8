/*
 * Checks the fixed-step settings, reporting the first broken rule, and moves simulated time on by
 * one step at a time, with a panic on overflow.
 */
#include "quillon_core/time.hpp"

#include <limits>
#include <optional>

namespace quillon_core::time {

quillon::Expected<void, std::string_view> SimulationConfig::validate() const {
    if (fixed_step.is_zero()) return quillon::unexpected(std::string_view("fixed step must be greater than zero"));
    if (max_steps_per_frame == 0) {
        return quillon::unexpected(std::string_view("max_steps_per_frame must be greater than zero"));
    }
    if (max_frame_delta.is_zero()) {
        return quillon::unexpected(std::string_view("max_frame_delta must be greater than zero"));
    }
    return {};
}

void SimulationTime::advance() {
    if (tick == std::numeric_limits<std::uint64_t>::max()) quillon::panic("simulation tick overflow");
    // Both overflow checks come before the first write, so a panic leaves tick and elapsed as they
    // were.
    const std::optional<Duration> sum = elapsed.checked_add(step);
    if (!sum) quillon::panic("simulation time overflow");
    ++tick;
    elapsed = *sum;
}

}  // namespace quillon_core::time
