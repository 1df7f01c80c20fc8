/*
 * Decides whether recurring work is due on the current game step. cadence_due keeps no state and
 * needs a GameTime that has already advanced: tick periods go by the tick counter, the others
 * compare game seconds before and after the step.
 */
#include "quillon_core/cadence.hpp"

#include "quillon_base/overloaded.hpp"
#include "quillon_base/panic.hpp"

namespace quillon_core::cadence {

std::uint64_t boundary_seconds(ClockBoundary boundary) {
    switch (boundary) {
        case ClockBoundary::Minute: return game_clock::MINUTE_SECONDS;
        case ClockBoundary::Hour: return game_clock::HOUR_SECONDS;
        case ClockBoundary::Day: return game_clock::DAY_SECONDS;
    }
    quillon::panic("unknown clock boundary");
}

GameCadence::Every::Every(std::uint64_t period, std::string_view key) : period_(period), key_(key) {
    // cadence_due takes remainders by the period, so zero must not get past this point.
    if (period == 0) quillon::panic("cadence period must be positive");
}

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool crossed_boundary(const game_clock::GameTime& time, std::uint64_t period) {
    // True once however many boundaries the step passes: from 50 to 130 seconds with period 60
    // compares 0 with 2.
    return time.seconds_before_step() / period != time.seconds / period;
}

bool cadence_due(const GameCadence& cadence, const game_clock::GameTime& time) {
    return std::visit(
        quillon::Overloaded{
            [](const GameCadence::EveryTick&) { return true; },
            [&](const GameCadence::Every& every) {
                // The key's hash sets the phase, so equal periods can fall on different ticks:
                // period 4 with hash remainder 3 is due at ticks 3, 7 and 11.
                return time.tick % every.period() == fnv1a_64(every.key()) % every.period();
            },
            [&](const GameCadence::Hourly&) { return crossed_boundary(time, game_clock::HOUR_SECONDS); },
            [&](const GameCadence::Daily&) { return crossed_boundary(time, game_clock::DAY_SECONDS); },
            [&](const GameCadence::OnBoundary& on) { return crossed_boundary(time, boundary_seconds(on.boundary)); },
        },
        cadence.value);
}

}  // namespace quillon_core::cadence
