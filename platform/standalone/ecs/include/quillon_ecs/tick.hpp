#pragma once
// Change ticks: the world's 32-bit wrapping clock of changes.
//
// The world's change tick advances once per system run. Every component value and
// every resource remembers the tick at which it was added and the tick at which it was
// last changed. A system compares those ticks with its own last-run tick to see what
// is new since it last ran. Comparisons work on the wrapping distance from "now", so
// they survive the counter wrapping around; ticks older than `MAX_CHANGE_AGE` are
// clamped to that age from time to time (see World::check_change_ticks), so an old
// change never looks new again.

#include <cstdint>

namespace quillon_ecs {

/// How many ticks may pass between two clamping passes over all stored ticks.
inline constexpr std::uint32_t CHECK_TICK_THRESHOLD = 518'400'000;

/// The oldest age a tick can have and still be compared; older ticks are clamped to it.
inline constexpr std::uint32_t MAX_CHANGE_AGE = UINT32_MAX - (2 * CHECK_TICK_THRESHOLD - 1);

/// A point of the world's change clock.
class Tick {
public:
    constexpr Tick() = default;
    constexpr explicit Tick(std::uint32_t value) : value_(value) {}

    /// The raw counter value.
    constexpr std::uint32_t get() const { return value_; }

    /// Wrapping distance from `earlier` to this tick.
    constexpr std::uint32_t ticks_since(Tick earlier) const { return value_ - earlier.value_; }

    /// The tick `age` ticks before this one (wrapping).
    constexpr Tick minus(std::uint32_t age) const { return Tick(value_ - age); }

    /// True when this tick is more recent than `last_run`, both seen from `this_run`.
    /// Ages beyond `MAX_CHANGE_AGE` count as exactly that age.
    constexpr bool is_newer_than(Tick last_run, Tick this_run) const {
        std::uint32_t since_this = this_run.ticks_since(*this);
        std::uint32_t since_last = this_run.ticks_since(last_run);
        if (since_this > MAX_CHANGE_AGE) since_this = MAX_CHANGE_AGE;
        if (since_last > MAX_CHANGE_AGE) since_last = MAX_CHANGE_AGE;
        return since_last > since_this;
    }

    /// Clamps this tick to at most `MAX_CHANGE_AGE` before `now`; true when it moved.
    constexpr bool clamp_to(Tick now) {
        if (now.ticks_since(*this) > MAX_CHANGE_AGE) {
            *this = now.minus(MAX_CHANGE_AGE);
            return true;
        }
        return false;
    }

    friend constexpr bool operator==(Tick, Tick) = default;

private:
    std::uint32_t value_ = 0;
};

/// The added and changed ticks of one component value or resource.
struct ComponentTicks {
    Tick added;
    Tick changed;

    /// Added after `last_run` (seen from `this_run`).
    constexpr bool is_added(Tick last_run, Tick this_run) const { return added.is_newer_than(last_run, this_run); }
    /// Changed (or added) after `last_run` (seen from `this_run`).
    constexpr bool is_changed(Tick last_run, Tick this_run) const { return changed.is_newer_than(last_run, this_run); }
    friend constexpr bool operator==(const ComponentTicks&, const ComponentTicks&) = default;
};

/// The window a change test looks through: changes after `last_run`, up to `this_run`.
struct SystemTicks {
    Tick last_run;
    Tick this_run;
};

}  // namespace quillon_ecs
