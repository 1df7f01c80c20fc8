/*
 * Builds a game's app from its setup and configuration, and gives the errors of a run their texts.
 * A windowed start goes through `build_window_app`, which validates the configuration, lets
 * `build_game_app` build the game with the engine plugins and then checks the frame interval
 * against the clock. `RunError` holds one of several error kinds in a variant, and its text
 * methods visit whichever is set.
 */
#include "quillon/runtime.hpp"

#include "quillon_base/overloaded.hpp"
#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <signal.h>

#include <limits>
#include <ratio>

namespace quillon::runtime {

std::string RunError::display() const {
    return std::visit(quillon::Overloaded{
                          [](const InvalidConfig& e) { return "engine configuration: " + e.message; },
                          [](const Game& e) { return "game setup: " + e.error->display(); },
                          [](const Window& e) { return "window: " + e.message; },
                          [](const EventLoop& e) { return "event loop: " + e.message; },
                          [](const Render& e) { return "renderer: " + e.message; },
                          [](const Stalled& e) {
                              // The largest u64 as target is left out of the text: tick 7 gives
                              // "sim tick 7", while a target of 100 gives "sim tick 7 of 100".
                              if (e.target == std::numeric_limits<std::uint64_t>::max())
                                  return fmt::format("headless run stalled: sim tick {}", e.tick);
                              return fmt::format("headless run stalled: sim tick {} of {}", e.tick, e.target);
                          },
                      },
                      value_);
}

std::string RunError::debug() const {
    return std::visit(
        quillon::Overloaded{
            [](const InvalidConfig& e) { return "InvalidConfig(" + debug_quoted(e.message) + ")"; },
            [](const Game& e) { return "Game(" + e.error->debug() + ")"; },
            [](const Window& e) { return "Window(" + debug_quoted(e.message) + ")"; },
            [](const EventLoop& e) { return "EventLoop(" + debug_quoted(e.message) + ")"; },
            [](const Render& e) { return "Render(" + debug_quoted(e.message) + ")"; },
            [](const Stalled& e) { return fmt::format("Stalled(tick: {}, target: {})", e.tick, e.target); },
        },
        value_);
}

// Only `Game` wraps another error. The pointer is borrowed, so it must not be used after this
// `RunError` is gone.
const quillon::Error* RunError::source() const {
    if (const auto* game = std::get_if<Game>(&value_)) return game->error.get();
    return nullptr;
}

namespace {

using quillon_core::Duration;
using quillon_core::app::MonotonicClock;

quillon::Unexpected<RunError> invalid_config(std::string_view message) {
    return quillon::unexpected(RunError(RunError::InvalidConfig{std::string(message)}));
}

}  // namespace

// With the signal ignored, a write beyond the process's file size limit fails with an error the
// caller can handle instead of ending the process. The setting holds for the whole process.
void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

GameSetup::BuildResult build_game_app(std::unique_ptr<GameSetup> game, quillon_core::time::SimulationConfig config) {
    if (game == nullptr) quillon::panic("build_game_app: no game to build");
    // Set before the build, so that files written while building are covered too.
    ignore_file_size_signal();
    GameSetup::BuildResult built = game->build(config, plugins::engine_plugins());
    // The setup is destroyed before the app is handed back, so the app must hold nothing that
    // points into it.
    game.reset();
    return built;
}

quillon::Expected<void, RunError> validate_window_config(const WindowConfig& config) {
    // The first failed check decides the message, so a bad simulation configuration hides a zero
    // size.
    if (auto valid = config.simulation.validate(); !valid) return invalid_config(valid.error());
    if (config.width == 0 || config.height == 0) return invalid_config(ZERO_WINDOW_SIZE_MESSAGE);
    if (config.frame_interval.is_zero()) return invalid_config(ZERO_FRAME_INTERVAL_MESSAGE);
    return {};
}

GameSetup::BuildResult build_window_app(std::unique_ptr<GameSetup> game, const WindowConfig& config) {
    // An invalid configuration returns before the setup is used; the game is then destroyed
    // without being built.
    if (auto valid = validate_window_config(config); !valid) return quillon::unexpected(std::move(valid).error());
    GameSetup::BuildResult built = build_game_app(std::move(game), config.simulation);
    if (!built) return built;
    // Only the check matters here and the sum is discarded. It runs after the build, so a build
    // error is reported first, and an interval out of range drops the finished app.
    if (!checked_instant_add(MonotonicClock::now(), config.frame_interval)) {
        return invalid_config(FRAME_INTERVAL_RANGE_MESSAGE);
    }
    return built;
}

std::optional<MonotonicClock::time_point> checked_instant_add(MonotonicClock::time_point instant, Duration span) {
    using Rep = MonotonicClock::rep;
    // The span and the clock's count are compared as plain numbers below, which only works while
    // both are in nanoseconds.
    static_assert(std::is_same_v<MonotonicClock::period, std::nano>, "the monotonic clock counts nanoseconds");
    static_assert(std::is_signed_v<Rep> && sizeof(Rep) <= sizeof(std::int64_t));
    const Rep now = instant.time_since_epoch().count();
    // The room left before the clock's largest value, taken in 128 bits because subtracting a
    // negative `now` would overflow `Rep`. With `now` 10 below the maximum the room is 10: a span
    // of 10 fits, and one of 11 gives none.
    const quillon_core::u128 room = static_cast<quillon_core::u128>(
        static_cast<__int128>(std::numeric_limits<Rep>::max()) - static_cast<__int128>(now));
    if (span.as_nanos() > room) return std::nullopt;
    return instant + MonotonicClock::duration(static_cast<Rep>(span.as_nanos()));
}

}  // namespace quillon::runtime
