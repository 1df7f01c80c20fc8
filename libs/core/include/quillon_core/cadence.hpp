#pragma once
// Game-system cadence: how often a system of the `GameTick` schedule is due. A cadence
// is tested against `GameTime` as it is after the current step's advance, by the run
// condition that `App::add_game_system` attaches:
//
//     app.add_game_system(system("collect_taxes", collect_taxes), GameCadence::Daily{});
//     app.add_game_system(system("grow_crops", grow_crops), GameCadence::Every(10, "grow_crops"));
//
// A periodic cadence takes its phase from a hash of its key, so it is the same in every
// run of the program.

#include "quillon_core/game_clock.hpp"

#include <cstdint>
#include <string_view>
#include <variant>

namespace quillon_core::cadence {

/// A boundary of game time: `Minute` (60 game seconds), `Hour` (3600), `Day` (86400).
enum class ClockBoundary : std::uint8_t { Minute, Hour, Day };

/// Game seconds of a boundary.
std::uint64_t boundary_seconds(ClockBoundary boundary);

/// When systems of `GameTick` are due.
struct GameCadence {
    /// On every tick.
    struct EveryTick {
        friend bool operator==(const EveryTick&, const EveryTick&) = default;
    };
    /// When the tick count modulo `period` equals the key's hash modulo `period`.
    class Every {
    public:
        /// Panics with "cadence period must be positive" for a zero period.
        Every(std::uint64_t period, std::string_view key);
        std::uint64_t period() const { return period_; }
        std::string_view key() const { return key_; }
        friend bool operator==(const Every&, const Every&) = default;

    private:
        std::uint64_t period_;
        std::string_view key_;
    };
    /// When the tick crossed a whole hour of game time.
    struct Hourly {
        friend bool operator==(const Hourly&, const Hourly&) = default;
    };
    /// When the tick crossed a whole day of game time.
    struct Daily {
        friend bool operator==(const Daily&, const Daily&) = default;
    };
    /// When the tick crossed `boundary`.
    struct OnBoundary {
        ClockBoundary boundary = ClockBoundary::Minute;
        friend bool operator==(const OnBoundary&, const OnBoundary&) = default;
    };
    using Variant = std::variant<EveryTick, Every, Hourly, Daily, OnBoundary>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> GameCadence(
        T&& cadence)  // NOLINT: implicit on purpose, cadences are written as their variant
        : value(std::forward<T>(cadence)) {}

    Variant value;

    friend bool operator==(const GameCadence&, const GameCadence&) = default;
};

/// The 64-bit FNV-1a hash of `bytes`.
std::uint64_t fnv1a_64(std::string_view bytes);

/// True when a boundary of `period` game seconds lies in the latest step of `time`: the
/// periods begun before and after it differ.
bool crossed_boundary(const game_clock::GameTime& time, std::uint64_t period);

/// True when `cadence` is due for the step that brought game time to `time`.
bool cadence_due(const GameCadence& cadence, const game_clock::GameTime& time);

}  // namespace quillon_core::cadence
