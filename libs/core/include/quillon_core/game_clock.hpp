#pragma once
// The game clock: in-game time for the logic that is not tied to the fixed simulation
// step (economy, calendars, tactical rounds).
//
// `GameClock` (a resource) turns real frame time into whole game steps. Real time enters
// a backlog counted in integer units chosen so that both modes advance exactly: one real
// nanosecond adds `effective × tempo × round_real_millis` units in strategic mode and
// `1000 × effective × round_game_seconds` in tactical mode; one step costs
// `step_game_seconds × round_real_millis × 10^9` units.
//
// Every change of pause state, speed, mode or speed caps is a `ClockRequest`: checked
// when made, queued, and applied only at fixed points of the frame, never inside a
// game-tick schedule. What the clock wants observers to know it queues as `ClockEvent`s,
// which `flush_clock_events` delivers to the world's observers.
//
// `GameTime` (a resource) is the calendar game logic reads: total game seconds, game
// steps taken and the length of the latest step. One game step is `GameTime::advance`
// followed by `push_clock_events`, which charges the clock and queues the step's events.

#include "quillon_base/expected.hpp"
#include "quillon_core/duration.hpp"
#include "quillon_core/game_clock_config.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_core::game_clock {

/// Game seconds of the boundary periods, in the order their events are queued.
inline constexpr std::uint64_t MINUTE_SECONDS = 60;
inline constexpr std::uint64_t HOUR_SECONDS = 3600;
inline constexpr std::uint64_t DAY_SECONDS = 86400;

/// The in-game calendar.
struct GameTime {
    static constexpr std::string_view type_path = "quillon_core::game_clock::GameTime";

    /// Total game seconds since the clock was installed.
    std::uint64_t seconds = 0;
    /// Game steps taken (strategic ticks and tactical rounds alike).
    std::uint64_t tick = 0;
    /// Game seconds of the latest step; 0 before the first.
    std::uint32_t last_step = 0;

    /// One step of `step` game seconds. Panics with "game time overflow" or "game tick
    /// overflow" when a counter would pass 2^64 - 1 (nothing changes then).
    void advance(std::uint32_t step);
    /// Game seconds before the latest step (0 for a time whose last step exceeds its total).
    std::uint64_t seconds_before_step() const { return seconds >= last_step ? seconds - last_step : 0; }

    friend bool operator==(const GameTime&, const GameTime&) = default;
};

/// The clock's mode; the value is its saved index.
enum class ClockMode : std::uint8_t { Strategic = 0, Tactical = 1 };

/// "Strategic" or "Tactical".
std::string_view to_string(ClockMode mode);

/// A change of the clock, queued by `GameClock::request`.
struct ClockRequest {
    struct Pause {
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct Resume {
        friend bool operator==(const Resume&, const Resume&) = default;
    };
    /// Selects a speed of the current mode's list.
    struct SetMultiplier {
        std::uint32_t multiplier = 0;
        friend bool operator==(const SetMultiplier&, const SetMultiplier&) = default;
    };
    struct SetMode {
        ClockMode mode = ClockMode::Strategic;
        friend bool operator==(const SetMode&, const SetMode&) = default;
    };
    /// Sets or replaces the cap held under `owner`.
    struct SetSpeedCap {
        std::string owner;
        std::uint32_t multiplier = 0;
        friend bool operator==(const SetSpeedCap&, const SetSpeedCap&) = default;
    };
    /// Removes the cap held under `owner`.
    struct ClearSpeedCap {
        std::string owner;
        friend bool operator==(const ClearSpeedCap&, const ClearSpeedCap&) = default;
    };
    using Variant = std::variant<Pause, Resume, SetMultiplier, SetMode, SetSpeedCap, ClearSpeedCap>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> ClockRequest(
        T&& request)  // NOLINT: implicit on purpose, requests are written as their variant
        : value(std::forward<T>(request)) {}

    Variant value;

    friend bool operator==(const ClockRequest&, const ClockRequest&) = default;
};

/// What the clock tells its observers.
struct ClockEvent {
    /// One game step was taken; `time` is the game time after it.
    struct Tick {
        GameTime time;
        friend bool operator==(const Tick&, const Tick&) = default;
    };
    /// In tactical mode, the same step counted as a round.
    struct Round {
        GameTime time;
        friend bool operator==(const Round&, const Round&) = default;
    };
    /// The step began minutes `first` to `last` (total seconds / 60).
    struct Minute {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        friend bool operator==(const Minute&, const Minute&) = default;
    };
    /// The step began hours `first` to `last` (total seconds / 3600).
    struct Hour {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        friend bool operator==(const Hour&, const Hour&) = default;
    };
    /// The step began days `first` to `last` (total seconds / 86400).
    struct Day {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    struct Paused {
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Resumed {
        friend bool operator==(const Resumed&, const Resumed&) = default;
    };
    /// The mode changed to `mode`.
    struct ModeChanged {
        ClockMode mode = ClockMode::Strategic;
        friend bool operator==(const ModeChanged&, const ModeChanged&) = default;
    };
    /// The cap of `owner` now limits the selected speed `multiplier` to `effective`.
    struct SpeedLimited {
        std::string owner;
        std::uint32_t multiplier = 0;
        std::uint32_t effective = 0;
        friend bool operator==(const SpeedLimited&, const SpeedLimited&) = default;
    };
    using Variant = std::variant<Tick, Round, Minute, Hour, Day, Paused, Resumed, ModeChanged, SpeedLimited>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> ClockEvent(
        T&& event)  // NOLINT: implicit on purpose, events are written as their variant
        : value(std::forward<T>(event)) {}

    Variant value;

    friend bool operator==(const ClockEvent&, const ClockEvent&) = default;
};

/// A readable rendering: `Tick(seconds: 60, tick: 1, last_step: 60)`,
/// `Minute(first: 1, last: 1)`, `SpeedLimited(owner: "a", multiplier: 15, effective: 2)`.
std::string to_string(const ClockEvent& event);
std::ostream& operator<<(std::ostream& out, const ClockEvent& event);

/// The in-game clock (a resource). Fields are public for readers; changes go through
/// `request` and the frame's calls of `accumulate`, `apply_requests` and `check_lag`.
class GameClock {
public:
    static constexpr std::string_view type_path = "quillon_core::game_clock::GameClock";

    /// A strategic, running clock at the lowest speed, or the settings' validation message.
    static quillon::Expected<GameClock, std::string_view> create(GameClockConfig config);

    /// Checks `request` against the mode in force when it will be applied (that of the
    /// last queued `SetMode`, else the current one) and queues it, or returns why not:
    /// "speed cap requires an owner and a valid positive multiplier", "speed cap owner is
    /// empty" or "unsupported game clock multiplier".
    quillon::Expected<void, std::string_view> request(ClockRequest request);
    /// The check behind `request` and `reconfigure`, for a request applied in `mode`.
    quillon::Expected<void, std::string_view> validate_speed_cap(const ClockRequest& request, ClockMode mode) const;
    /// The mode in force once the queued requests are applied: that of the last queued
    /// `SetMode`, else the current one.
    ClockMode mode_after_requests() const;
    /// The multipliers `of` offers, in the settings' order.
    const std::vector<std::uint32_t>& multipliers_of(ClockMode of) const;
    /// Applies every queued request in order and queues the resulting events.
    void apply_requests();
    /// Whether the clock will be paused once the queued requests are applied: the state
    /// the last queued `Pause` or `Resume` asks for, else `paused`.
    bool paused_after_requests() const;

    /// The selected speed, lowered by every speed cap.
    std::uint32_t effective_multiplier() const;
    /// Game seconds of one step in the current mode.
    std::uint32_t step_game_seconds() const;
    /// Backlog units one step costs in the current mode.
    u128 step_cost() const;
    /// Backlog units one real nanosecond adds in the current mode at the effective speed.
    u128 units_per_nanosecond() const;
    /// True when a step may be taken: not paused, a whole step in the backlog and fewer
    /// than `max_ticks_per_frame` steps taken this frame.
    bool step_due() const;

    /// Starts the clock's part of a frame: resets the per-frame outputs, applies the
    /// queued requests and adds the clamped real time to the backlog (unless paused).
    /// Panics with "game clock backlog overflow" if the backlog would pass 2^128 - 1.
    void accumulate(Duration frame_delta);
    /// Ends the clock's part of a frame: judges lag and suggests (or, with automatic
    /// reduction, requests) a lower speed after enough lagging frames.
    void check_lag();

    /// Why `config` may not replace the settings of the running clock, if it may not: its
    /// validation message, or "tick length, round real time and minimum multiplier cannot
    /// change while the game runs".
    quillon::Expected<void, std::string_view> check_reconfigure(const GameClockConfig& config) const;
    /// Replaces the settings of the running clock, moving speeds the new lists lack to the
    /// minimum and dropping queued requests the new settings refuse.
    quillon::Expected<void, std::string_view> reconfigure(GameClockConfig config);

    /// The settings in force.
    GameClockConfig config;
    ClockMode mode = ClockMode::Strategic;
    bool paused = false;
    /// The selected speed of the current mode.
    std::uint32_t multiplier = 1;
    /// The strategic speed remembered while in tactical mode.
    std::uint32_t strategic_multiplier = 1;
    /// Speed caps by owner (byte order).
    std::map<std::string, std::uint32_t> speed_caps;
    /// The owner of the cap that currently limits the speed.
    std::optional<std::string> limiting_owner;
    /// Real time owed to game steps, in backlog units.
    u128 backlog = 0;
    /// Queued requests, in the order they were made.
    std::vector<ClockRequest> requests;
    /// Queued events, delivered by `flush_clock_events`.
    std::vector<ClockEvent> events;
    /// Consecutive lagging frames.
    std::uint32_t lag_frames = 0;

    // Per-frame outputs, reset by `accumulate`.
    /// Steps taken this frame.
    std::uint32_t ticks_this_frame = 0;
    /// Tactical rounds taken this frame.
    std::uint32_t rounds_this_frame = 0;
    /// Real time cut off by `max_frame_delta` this frame.
    Duration dropped_time;
    /// A whole step was still owed after this frame's steps.
    bool lagging = false;
    /// The effective speed is at or above `high_speed_multiplier`.
    bool at_high_speed = false;
    /// A lower speed suggested because the game lags.
    std::optional<std::uint32_t> suggested_multiplier;

private:
    explicit GameClock(GameClockConfig settings);
    void recompute_limits();
};

/// One game step's bookkeeping on the clock, for `time` already advanced by the step:
/// charges one step cost, counts the step and queues `Tick`, in tactical mode `Round`,
/// then `Minute`, `Hour` and `Day` for each boundary period the step crossed.
void push_clock_events(GameClock& clock, const GameTime& time);

/// Delivers every queued event of the world's `GameClock`, in order, to the observers of
/// `ClockEvent`; the queue is empty afterwards. Panics when the world has no clock.
void flush_clock_events(quillon_ecs::World& world);

}  // namespace quillon_core::game_clock
