#pragma once
// Fixed-step simulation time: the settings (`SimulationConfig`), the count and length of
// the simulation steps taken (`SimulationTime`), the time of the presented frame
// (`FrameTime`) and the report of one frame step (`StepReport`). All of them are
// resources of the application's world.

#include "quillon_base/expected.hpp"
#include "quillon_core/duration.hpp"

#include <cstdint>
#include <string_view>

namespace quillon_core::time {

/// The settings of the fixed-step simulation; the defaults are the engine's.
struct SimulationConfig {
    static constexpr std::string_view type_path = "quillon_core::time::SimulationConfig";

    /// Duration of one fixed simulation step.
    Duration fixed_step = Duration::from_nanos(16'666'667);
    /// The real frame time is clamped to this before it enters the accumulator.
    Duration max_frame_delta = Duration::from_millis(250);
    /// Seed of the simulation random generator.
    std::uint64_t seed = 0;
    /// Cap on fixed steps per frame, before the game clock's multiplier.
    std::uint32_t max_steps_per_frame = 8;
    /// Fixed steps follow the game clock's speed and freeze while it is paused.
    bool scale_steps_by_clock = false;

    /// The first rule the settings break, in this order: "fixed step must be greater
    /// than zero", "max_steps_per_frame must be greater than zero", "max_frame_delta
    /// must be greater than zero".
    quillon::Expected<void, std::string_view> validate() const;

    friend bool operator==(const SimulationConfig&, const SimulationConfig&) = default;
};

/// The fixed steps the simulation has taken.
struct SimulationTime {
    static constexpr std::string_view type_path = "quillon_core::time::SimulationTime";

    /// Number of fixed steps taken.
    std::uint64_t tick = 0;
    /// Length of one fixed step.
    Duration step;
    /// Total simulated time: `step` summed over all ticks.
    Duration elapsed;

    /// Takes one fixed step: `tick` + 1 and `elapsed` + `step`. Panics with "simulation
    /// tick overflow" or "simulation time overflow" when a counter would pass its maximum.
    void advance();

    friend bool operator==(const SimulationTime&, const SimulationTime&) = default;
};

/// The largest `StepReport::overstep`: 1 - 2^-52, the second-largest double below 1.
inline constexpr double MAX_OVERSTEP = 0.9999999999999998;

/// What one frame step did with the real time it was given.
struct StepReport {
    /// Real time this frame discarded: what the `max_frame_delta` clamp cut off plus the
    /// whole fixed steps that the step cap (or an exit request) left unrun.
    Duration dropped;
    /// Fraction of a fixed step left in the accumulator, in [0, 1 - 2^-52].
    double overstep = 0.0;
    /// Fixed steps run this frame.
    std::uint32_t steps = 0;

    friend bool operator==(const StepReport&, const StepReport&) = default;
};

/// The time of the current presented frame.
struct FrameTime {
    static constexpr std::string_view type_path = "quillon_core::time::FrameTime";

    /// Frames that reached the time update.
    std::uint64_t frame = 0;
    /// This frame's report: zero until the frame's fixed steps are done.
    StepReport step_report;
    /// This frame's real time after the `max_frame_delta` clamp.
    Duration delta;
    /// Sum of all clamped frame times, saturating at `Duration::max()`.
    Duration elapsed;

    friend bool operator==(const FrameTime&, const FrameTime&) = default;
};

}  // namespace quillon_core::time
