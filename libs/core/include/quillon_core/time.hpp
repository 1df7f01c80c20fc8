#pragma once
// Fixed-step simulation settings.

#include "quillon/expected.hpp"
#include "quillon_core/duration.hpp"

#include <cstdint>
#include <string_view>

namespace quillon_core::time {

/// The settings of the fixed-step simulation; the defaults are the engine's.
struct SimulationConfig {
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

}  // namespace quillon_core::time
