#pragma once
// `SystemTimings`: how long each of the nine built-in schedules took, collected for the
// profiler while its `enabled` flag is set (the application times a schedule only then,
// and only when it has a timing clock).

#include "quillon_core/duration.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon_core::timings {

/// Number of built-in schedules, one timing entry each.
inline constexpr std::size_t STAGE_COUNT = 9;

/// The measurements of one schedule.
struct StageTiming {
    /// Measured runs.
    std::uint64_t runs = 0;
    /// Duration of the latest measured run.
    Duration last;
    /// Longest measured run.
    Duration max;
    /// Exponential moving average: the first run, then 0.9 × average + 0.1 × run.
    Duration average;
    /// Sum of all measured runs, saturating at `Duration::max()`.
    Duration total;

    friend bool operator==(const StageTiming&, const StageTiming&) = default;
};

/// Per-schedule timings, indexed by the schedule label's index.
struct SystemTimings {
    static constexpr std::string_view type_path = "quillon_core::timings::SystemTimings";

    /// One entry per built-in schedule, in label order.
    std::array<StageTiming, STAGE_COUNT> stages{};
    /// Set by the profiler while it wants measurements.
    bool enabled = false;

    /// Records one run of the schedule with index `stage` (below `STAGE_COUNT`).
    void record(std::size_t stage, Duration elapsed);
};

/// The moving average after one more run: 0.9 × `average` + 0.1 × `elapsed`, computed in
/// seconds as doubles and rounded back to the nanosecond.
Duration moving_average(Duration average, Duration elapsed);

}  // namespace quillon_core::timings
