#pragma once
// Timers: wait for a span of simulation steps, game steps, presented frames or real
// time, once or repeatedly, and be told when it has passed.
//
// A timer is a `Timer` component on an entity or a named entry of the `Timers` resource.
// `advance_timers` (once per fixed step) advances those on the simulation and game
// clocks, `advance_visual_timers` (once per frame) those on real time. A finished timer
// triggers `TimerFinished`; a one-shot timer is removed as it finishes, a repeating one
// starts its next period counted from the first start, so it never drifts.
//
//     world.spawn(Timer::once(TimerClock::Game, Seconds{90.0}));            // 90 game seconds
//     world.resource_mut<Timers>().insert("autosave", Timer::every(TimerClock::Visual, Seconds{300.0}));
//     world.add_observer<TimerFinished>("on_timer", [](World& w, const Trigger<TimerFinished>& t) { ... });
//
// Each run of a system advances all its timers first, removes the finished one-shot
// timers, and only then triggers the finishes, sorted: component timers in ascending
// entity order, then named timers in name order; the finishes of one timer stay
// together. A timer that fell k periods behind finishes k times in one run, but never
// more than `MAX_FINISHES_PER_RUN` times: the periods beyond are passed over without an
// event, and the next period still starts at a whole multiple of the duration.

#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/query.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_core::timers {

/// A duration in whole units of the timer's clock.
struct Ticks {
    std::uint64_t count = 0;
    friend bool operator==(const Ticks&, const Ticks&) = default;
};

/// A duration in seconds, converted to the timer's clock units when it first runs.
struct Seconds {
    double value = 0.0;
    friend bool operator==(const Seconds&, const Seconds&) = default;
};

/// How long a timer runs: `Ticks` (index 0) or `Seconds` (index 1).
using TimerDuration = std::variant<Ticks, Seconds>;

/// What a timer counts.
enum class TimerClock : std::uint8_t {
    /// Fixed simulation steps (`SimulationTime::tick`).
    Simulation = 0,
    /// Game steps (`GameTime::tick`); seconds count game seconds of the clock's mode.
    Game = 1,
    /// Real time: presented frames for `Ticks`, nanoseconds of `FrameTime::elapsed`
    /// for `Seconds`.
    Visual = 2,
};

/// Most finishes one run delivers for one timer.
inline constexpr std::uint64_t MAX_FINISHES_PER_RUN = 1000;

/// A timer; as a component it belongs to its entity.
struct Timer {
    static constexpr std::string_view type_path = "quillon_core::timers::Timer";

    /// How long one period lasts.
    TimerDuration duration = Ticks{1};
    /// A repeating timer starts its next period when it finishes; a one-shot timer is removed.
    bool repeating = false;
    /// What it counts.
    TimerClock clock = TimerClock::Simulation;
    /// The duration in clock units; 0 until the timer's first run resolves it.
    std::uint64_t duration_units = 0;
    /// Clock reading at which the current period began. Without it a resolved timer
    /// stands still: it reports 0 elapsed units and never finishes.
    std::optional<std::uint64_t> started_at;
    /// Units elapsed in the current period as of the latest run.
    std::uint64_t elapsed_units = 0;

    /// A new one-shot timer.
    static Timer once(TimerClock clock, TimerDuration duration) {
        Timer timer;
        timer.duration = duration;
        timer.clock = clock;
        return timer;
    }
    /// A new repeating timer.
    static Timer every(TimerClock clock, TimerDuration duration) {
        Timer timer = once(clock, duration);
        timer.repeating = true;
        return timer;
    }

    friend bool operator==(const Timer&, const Timer&) = default;
};

/// Resource of named timers, advanced in ascending byte order of their names.
struct Timers {
    static constexpr std::string_view type_path = "quillon_core::timers::Timers";

    std::map<std::string, Timer, std::less<>> entries;

    /// Adds `timer` under `name`, replacing a timer of that name.
    void insert(std::string name, Timer timer) { entries.insert_or_assign(std::move(name), timer); }
    /// The timer named `name`, or null.
    const Timer* get(std::string_view name) const;
    /// Removes the timer named `name`; false when there was none.
    bool remove(std::string_view name);

    friend bool operator==(const Timers&, const Timers&) = default;
};

/// Observer event of a finished timer: the entity of a component timer, or the name of
/// a named timer.
struct TimerFinished {
    static constexpr std::string_view type_path = "quillon_core::timers::TimerFinished";

    std::optional<std::string> name;
    std::optional<quillon_ecs::Entity> entity;

    friend bool operator==(const TimerFinished&, const TimerFinished&) = default;
};

/// Resource holding the timer systems' cached query over entities with a `Timer`.
struct TimerScan {
    static constexpr std::string_view type_path = "quillon_core::timers::TimerScan";

    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<Timer>> query;
};

/// The clock readings available to a timer system.
struct ClockReadings {
    /// `SimulationTime::tick`.
    std::uint64_t simulation_tick = 0;
    /// `GameTime::tick`, when there is a `GameTime`.
    std::optional<std::uint64_t> game_tick;
    /// `FrameTime::frame`.
    std::uint64_t frame = 0;
    /// `FrameTime::elapsed` in nanoseconds, saturated to 64 bits.
    std::uint64_t elapsed_nanos = 0;
};

/// `duration` in units of `clock`, at least 1: `Ticks` n gives n (1 for 0); `Seconds` s
/// gives s × 10^9 nanoseconds on the visual clock, else s ÷ `unit_seconds` rounded half
/// away from zero. A non-finite result gives 1; others are clamped to 1 ..= 2^64 − 1.
std::uint64_t timer_duration_ticks(const TimerDuration& duration, TimerClock clock, double unit_seconds);

/// The reading of `clock` in the units of a `duration_kind` duration. A game reading
/// without `GameTime` falls back to the simulation tick, with a warning the first time
/// in the process.
std::uint64_t timer_clock_units(const TimerDuration& duration_kind, TimerClock clock, const ClockReadings& readings);

/// Triggers one `TimerFinished` on the world.
void emit_timer_finished(quillon_ecs::World& world, const TimerFinished& event);

/// Advances one timer to clock reading `now`, resolving it first with `unit_seconds` when
/// it is new; returns how many times it finished, at most `MAX_FINISHES_PER_RUN`. A
/// one-shot timer finishes at most once; removing it is the caller's business.
std::uint64_t advance_timer(Timer& timer, std::uint64_t now, double unit_seconds);

/// System: advances the timers on the `Simulation` and `Game` clocks. Needs
/// `SimulationTime`; reads `GameTime` and `GameClock` when present.
void advance_timers(quillon_ecs::World& world);

/// System: advances the timers on the `Visual` clock. Needs `FrameTime` and `SimulationTime`.
void advance_visual_timers(quillon_ecs::World& world);

}  // namespace quillon_core::timers
