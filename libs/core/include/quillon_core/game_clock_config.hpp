#pragma once
// `GameClockConfig`: the settings of the game clock, with their validation and their
// reader from RON text (the program reads them from the definition `core:time`).
//
//     auto config = quillon_core::game_clock::read_game_clock_config(
//         "(tick_game_seconds: 30, frame_budget: (secs: 0, nanos: 4000000))");
//
// Every key of the text is optional and takes its default when missing; an unknown key
// is refused with a message that names it and lists the accepted ones. Durations are
// written as `(secs: S, nanos: N)`.

#include "quillon_base/expected.hpp"
#include "quillon_core/duration.hpp"

#include <quillon_ron/error.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon_core::game_clock {

/// The game clock's settings; the defaults are the engine's.
struct GameClockConfig {
    /// Game seconds in one strategic tick.
    std::uint32_t tick_game_seconds = 60;
    /// Strategic tempo: game seconds per real second at multiplier 1.
    std::uint32_t strategic_game_seconds_per_real_second = 360;
    /// The selectable strategic speeds.
    std::vector<std::uint32_t> strategic_multipliers = {1, 2, 5, 15, 60};
    /// Game seconds in one tactical round.
    std::uint32_t round_game_seconds = 6;
    /// Real milliseconds one tactical round takes at multiplier 1.
    std::uint32_t round_real_millis = 1000;
    /// The selectable tactical speeds.
    std::vector<std::uint32_t> tactical_multipliers = {1, 2, 4};
    /// Most game steps run in one frame.
    std::uint32_t max_ticks_per_frame = 128;
    /// Real time one windowed frame may spend running game steps.
    Duration frame_budget = Duration::from_millis(8);
    /// The real frame time is clamped to this before it enters the backlog.
    Duration max_frame_delta = Duration::from_millis(250);
    /// The lowest speed: both lists start with it and no speed cap goes below it.
    std::uint32_t min_effective_multiplier = 1;
    /// Consecutive lagging frames before a lower speed is suggested.
    std::uint32_t lag_frames_before_suggestion = 3;
    /// When set, a suggested lower speed is also requested at once.
    bool auto_reduce_multiplier = false;
    /// Effective multipliers at or above this count as high speed.
    std::uint32_t high_speed_multiplier = 15;

    /// The first rule the settings break, in this order: "game clock steps and tempo must
    /// be positive", "game clock limits must be positive", "multipliers must start at the
    /// minimum and increase strictly", "game clock tempo exceeds accumulator range".
    quillon::Expected<void, std::string_view> validate() const;

    friend bool operator==(const GameClockConfig&, const GameClockConfig&) = default;
};

/// Reads settings from RON text: a record (optionally named `GameClockConfig`) of any of
/// the thirteen keys, in any order, each at most once. The result is not validated.
quillon::Expected<GameClockConfig, quillon_ron::Error> read_game_clock_config(std::string_view text);

}  // namespace quillon_core::game_clock
