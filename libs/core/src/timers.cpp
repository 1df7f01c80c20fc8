/*
 * Advances timers against their clocks and triggers events for those that finish. advance_timers
 * handles the Simulation and Game clocks and advance_visual_timers the Visual one; both fill a Run
 * with readings and hand it to advance_all, which walks the timer components and then the named
 * entries of Timers. The arithmetic sits in advance_timer and works in whole clock units. Finished
 * one-shot timers are removed before the first event goes out.
 */
#include "quillon_core/timers.hpp"

#include "quillon_core/game_clock.hpp"
#include "quillon_core/time.hpp"

#include "quillon_ecs/world.hpp"

#include <quillon_base/log.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace quillon_core::timers {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
// Sort key of named timers: after every entity.
constexpr std::uint64_t NAMED_KEY = U64_MAX;
constexpr double SMALLEST_UNIT = 2.2250738585072014e-308;  // smallest positive normal double
constexpr double TWO_POW_64 = 18446744073709551616.0;

std::atomic<bool> g_game_fallback_warned{false};

// A seconds value in clock units: non-finite gives 1, others are clamped to 1 ..= 2^64
// and truncated, 2^64 itself giving 2^64 - 1.
std::uint64_t whole_units(double units) {
    if (!std::isfinite(units)) return 1;
    units = std::clamp(units, 1.0, TWO_POW_64);
    // Casting 2^64 to a 64-bit integer is undefined, so it is caught before the cast.
    if (units >= TWO_POW_64) return U64_MAX;
    return static_cast<std::uint64_t>(units);
}

// One recorded finish, sorted by `key` before it is triggered.
struct Finish {
    std::uint64_t key;
    TimerFinished event;
};

// Which timers a system handles, and how it reads their clocks.
struct Run {
    bool visual;
    ClockReadings readings;
    double simulation_unit;           // seconds of one fixed step
    std::optional<double> game_unit;  // game seconds of one game step, with a GameClock

    // A run takes either the Visual timers or all the others, so the two public functions never
    // advance the same timer.
    bool handles(const Timer& timer) const { return (timer.clock == TimerClock::Visual) == visual; }

    double unit_seconds(const Timer& timer) const {
        if (timer.clock == TimerClock::Game && game_unit) return *game_unit;
        return simulation_unit;
    }

    // Advances `timer` to its clock's reading; returns how many times it finished.
    std::uint64_t advance(Timer& timer) const {
        return advance_timer(timer, timer_clock_units(timer.duration, timer.clock, readings), unit_seconds(timer));
    }
};

void record(std::vector<Finish>& finishes, std::uint64_t count, std::uint64_t key, const TimerFinished& event) {
    for (std::uint64_t i = 0; i < count; ++i) finishes.push_back(Finish{key, event});
}

// The running state of a timer, which is all a run changes.
bool same_progress(const Timer& a, const Timer& b) {
    return a.duration_units == b.duration_units && a.started_at == b.started_at && a.elapsed_units == b.elapsed_units;
}

void advance_all(World& world, const Run& run) {
    std::vector<Finish> finishes;
    std::vector<Entity> finished_components;

    world.init_resource<TimerScan>();
    world.resource_scope<TimerScan>([&](World& w, TimerScan& scan) {
        scan.query.for_each(w, [&](Entity e, quillon_ecs::Mut<Timer> timer) {
            if (!run.handles(timer.get())) return;
            // Advances a copy and writes it back only if its progress changed, so a timer that
            // stands still is not written.
            Timer next = timer.get();
            const std::uint64_t count = run.advance(next);
            if (!same_progress(next, timer.get())) timer.set(next);
            if (count == 0) return;
            record(finishes, count, e.to_bits(), TimerFinished{std::nullopt, e});
            // Removal waits until the query has finished walking the components.
            if (!next.repeating) finished_components.push_back(e);
        });
    });
    for (Entity e : finished_components) world.remove<Timer>(e);

    world.try_resource_scope<Timers>([&](World&, Timers& timers) {
        std::vector<std::string> finished_names;
        for (auto& [name, timer] : timers.entries) {
            if (!run.handles(timer)) continue;
            const std::uint64_t count = run.advance(timer);
            if (count == 0) continue;
            record(finishes, count, NAMED_KEY, TimerFinished{name, std::nullopt});
            if (!timer.repeating) finished_names.push_back(name);
        }
        // The names were copied, because erasing inside the loop above would invalidate its
        // iterator.
        for (const std::string& name : finished_names) timers.entries.erase(name);
    });

    // Sorting by entity bits makes the order independent of the query's. Named timers share one
    // key, so the sort must be stable to keep them in the order of entries.
    std::stable_sort(finishes.begin(), finishes.end(), [](const Finish& a, const Finish& b) { return a.key < b.key; });
    // Triggered last, so an observer can start a timer again without this run removing it.
    for (const Finish& finish : finishes) emit_timer_finished(world, finish.event);
}

}  // namespace

// Returns null for an unknown name; the pointer is good only while the entry exists.
const Timer* Timers::get(std::string_view name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
}

bool Timers::remove(std::string_view name) {
    const auto found = entries.find(name);
    if (found == entries.end()) return false;
    entries.erase(found);
    return true;
}

// The result is at least 1, which lets advance_timer use 0 to mean "not started".
std::uint64_t timer_duration_ticks(const TimerDuration& duration, TimerClock clock, double unit_seconds) {
    if (const Ticks* ticks = std::get_if<Ticks>(&duration)) return std::max<std::uint64_t>(ticks->count, 1);
    const double seconds = std::get<Seconds>(duration).value;
    if (clock == TimerClock::Visual) return whole_units(seconds * 1e9);
    // A unit below the smallest normal double, or not a number, becomes that value.
    const double unit = unit_seconds >= SMALLEST_UNIT ? unit_seconds : SMALLEST_UNIT;
    // Rounds to the nearest step: 0.1 s at 0.016666667 s per step is about 5.9999999, which
    // truncation would turn into 5 instead of 6.
    return whole_units(std::round(seconds / unit));
}

std::uint64_t timer_clock_units(const TimerDuration& duration_kind, TimerClock clock, const ClockReadings& readings) {
    switch (clock) {
        case TimerClock::Simulation: return readings.simulation_tick;
        case TimerClock::Game:
            if (readings.game_tick) return *readings.game_tick;
            // exchange returns the old value, so the warning is logged once per process.
            if (!g_game_fallback_warned.exchange(true)) {
                quillon::log::warn("quillon_core::timers", "a Game-clock timer ran without GameClock; sim ticks used");
            }
            return readings.simulation_tick;
        case TimerClock::Visual:
            // Must match the unit chosen in timer_duration_ticks: frames for Ticks, nanoseconds
            // for Seconds.
            return std::holds_alternative<Ticks>(duration_kind) ? readings.frame : readings.elapsed_nanos;
    }
    return readings.simulation_tick;
}

void emit_timer_finished(World& world, const TimerFinished& event) { world.trigger(event); }

std::uint64_t advance_timer(Timer& timer, std::uint64_t now, double unit_seconds) {
    if (timer.duration_units == 0) {
        timer.duration_units = timer_duration_ticks(timer.duration, timer.clock, unit_seconds);
        timer.started_at = now;
        timer.elapsed_units = 0;
        return 0;  // never finishes in the run that starts it
    }
    // A converted duration without a start means the timer is held at zero.
    if (!timer.started_at) {
        timer.elapsed_units = 0;
        return 0;
    }
    const std::uint64_t start = *timer.started_at;
    // A reading earlier than the start counts as zero instead of wrapping round.
    timer.elapsed_units = now >= start ? now - start : 0;
    if (timer.elapsed_units < timer.duration_units) return 0;
    // The timer keeps its start, so the caller must remove it or it finishes again on the next
    // run.
    if (!timer.repeating) return 1;
    // Every whole period that has passed is consumed, so the next one starts at
    // start + k·duration (at most `now`, so the sum cannot overflow) whatever the cap.
    const std::uint64_t periods = timer.elapsed_units / timer.duration_units;
    // With a duration of 10, a start of 100 and now at 135, 3 periods have passed; the start
    // becomes 130 and 5 units stay elapsed.
    timer.started_at = start + periods * timer.duration_units;
    timer.elapsed_units = now - *timer.started_at;
    return std::min(periods, MAX_FINISHES_PER_RUN);
}

void advance_timers(World& world) {
    const time::SimulationTime& simulation = world.resource<time::SimulationTime>();
    Run run{};
    run.visual = false;
    run.readings.simulation_tick = simulation.tick;
    run.simulation_unit = simulation.step.as_secs_f64();
    // GameTime supplies the reading and GameClock the length of a unit; either may be absent.
    if (const auto* game_time = world.get_resource<game_clock::GameTime>()) run.readings.game_tick = game_time->tick;
    if (const auto* clock = world.get_resource<game_clock::GameClock>()) run.game_unit = clock->step_game_seconds();
    advance_all(world, run);
}

void advance_visual_timers(World& world) {
    const time::FrameTime& frame = world.resource<time::FrameTime>();
    const time::SimulationTime& simulation = world.resource<time::SimulationTime>();
    const u128 nanos = frame.elapsed.as_nanos();
    Run run{};
    run.visual = true;
    run.readings.simulation_tick = simulation.tick;
    run.readings.frame = frame.frame;
    // Clamped because the 128-bit count may not fit; 64 bits hold about 584 years of nanoseconds.
    run.readings.elapsed_nanos = nanos > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(nanos);
    run.simulation_unit = simulation.step.as_secs_f64();
    advance_all(world, run);
}

}  // namespace quillon_core::timers
