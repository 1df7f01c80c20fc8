#pragma once
// The engine's run entry. A game hands the engine a `GameSetup`, the object that knows how
// to build its `App`, and a configuration; the engine builds the `App` through
// `build_game_app` (with the engine plugin list) and then runs it headless (headless.hpp)
// or in a window. `WindowConfig` (with the renderer's `RenderSettings`) configures the
// windowed run, and `RunError` is what either run, or the game build inside it, fails with.
//
//     class MyGame final : public quillon::runtime::GameSetup {
//         BuildResult build(SimulationConfig config, PluginList plugins) override {
//             auto app = App::create(config);
//             if (!app) return unexpected(RunError(RunError::InvalidConfig{std::string(app.error())}));
//             if (auto added = app->add_plugins(std::move(plugins)); !added)
//                 return unexpected(RunError(RunError::Game{std::move(added).error()}));
//             ...  // content, game systems
//             return std::move(*app);
//         }
//     };

#include "quillon/plugins/engine_plugins.hpp"
#include "quillon_base/error.hpp"
#include "quillon_base/expected.hpp"
#include "quillon_core/app.hpp"
#include "quillon_core/duration.hpp"
#include "quillon_core/time.hpp"
#include "quillon_render/settings.hpp"

#include <quillon_window/keys.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillon::runtime {

/// Renderer settings of a windowed run (defined by the renderer, which reads them).
using RenderSettings = quillon_render::RenderSettings;

/// Configuration of a windowed run; the defaults are the engine's.
struct WindowConfig {
    /// Window title.
    std::string title = "quillon";
    /// Initial inner width in logical pixels.
    std::uint32_t width = 960;
    /// Initial inner height in logical pixels.
    std::uint32_t height = 540;
    /// From the start of one drawn frame to the time the next one is due.
    quillon_core::Duration frame_interval = quillon_core::Duration::from_nanos(16'666'667);
    /// The settings the application is built with.
    quillon_core::time::SimulationConfig simulation;
    /// Renderer settings.
    RenderSettings render;
    /// Open borderless-fullscreen on the current monitor.
    bool fullscreen = false;
    /// Open maximized.
    bool maximized = false;
    /// Enable the debug tools: the overlay, the console queue run and their resources.
    bool debug_tools = false;
    /// The key that shows and hides the inspector while the debug tools are on; none: no key.
    std::optional<quillon_window::KeyCode> overlay_key = quillon_window::KeyCode::F3;

    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

/// The error of the engine's build and run functions.
class RunError final : public quillon::Error {
public:
    /// The application's simulation settings or the window configuration were refused.
    struct InvalidConfig {
        std::string message;
    };
    /// A plugin build or the game's own build failed.
    struct Game {
        BoxedError error;
    };
    /// The window could not be created.
    struct Window {
        std::string message;
    };
    /// The event loop could not be created or ended with an error.
    struct EventLoop {
        std::string message;
    };
    /// The GPU device or the renderer could not be set up.
    struct Render {
        std::string message;
    };
    /// A headless run whose simulation tick stopped moving (`HEADLESS_STALL_FRAMES` frames
    /// in a row): the frozen tick and the run's tick target (the largest u64: none).
    struct Stalled {
        std::uint64_t tick = 0;
        std::uint64_t target = 0;
    };
    using Variant = std::variant<InvalidConfig, Game, Window, EventLoop, Render, Stalled>;

    explicit RunError(Variant value) : value_(std::move(value)) {}

    /// The variant and its payload.
    const Variant& value() const { return value_; }

    /// "engine configuration: {}", "game setup: {}", "window: {}", "event loop: {}" or
    /// "renderer: {}" with the payload's display text; a stall is "headless run stalled:
    /// sim tick {tick} of {target}", without " of {target}" when the run has no target.
    std::string display() const override;
    /// The variant name and the payload's debug rendering in parentheses, such as
    /// `InvalidConfig("frame_interval must be greater than zero")` or `Stalled(tick: 6, target: 120)`.
    std::string debug() const override;
    /// The boxed error of `Game`; null for the other variants.
    const quillon::Error* source() const override;

private:
    Variant value_;
};

/// The refusal of a zero `width` or `height`.
inline constexpr std::string_view ZERO_WINDOW_SIZE_MESSAGE = "initial window dimensions must be nonzero";
/// The refusal of a zero `frame_interval`.
inline constexpr std::string_view ZERO_FRAME_INTERVAL_MESSAGE = "frame_interval must be greater than zero";
/// The refusal of a `frame_interval` that cannot be added to the monotonic clock's now.
inline constexpr std::string_view FRAME_INTERVAL_RANGE_MESSAGE = "frame_interval exceeds the monotonic clock range";

/// A game as the runs see it: the one object that builds the game's `App`. A run takes
/// it by value, calls `build` at most once and releases it right after the call.
class GameSetup {
public:
    /// The `App` of a successful build.
    using BuildResult = quillon::Expected<quillon_core::app::App, RunError>;

    virtual ~GameSetup() = default;

    /// Builds the game's `App` from `config`, adding `plugins` (the engine plugin list)
    /// first. A refused `config` is `RunError::InvalidConfig` with the refusal's message;
    /// a failed plugin or game build is `RunError::Game` with that error.
    virtual BuildResult build(quillon_core::time::SimulationConfig config, plugins::PluginList plugins) = 0;
};

/// Sets the process to ignore SIGXFSZ. By default that signal ends a process whose write
/// goes past its file-size limit (`ulimit -f`); ignored, the write fails with EFBIG ("File
/// too large") instead, and the caller handles it as any other failed write: a save fails
/// with that message, leaves no temporary file behind, and the game goes on.
void ignore_file_size_signal();

/// Calls `game`'s build with `config` and a fresh `engine_plugins` list, releases the game
/// object and returns what the build returned. Panics when `game` is null. Every run comes
/// here, so it first calls `ignore_file_size_signal`.
GameSetup::BuildResult build_game_app(std::unique_ptr<GameSetup> game, quillon_core::time::SimulationConfig config);

/// The checks of a windowed run's configuration that come before anything is built, in
/// this order: the `simulation` settings (their first broken rule), a zero `width` or
/// `height`, a zero `frame_interval`. Each failure is `RunError::InvalidConfig`.
quillon::Expected<void, RunError> validate_window_config(const WindowConfig& config);

/// The windowed run up to its window: `validate_window_config` (a failure releases
/// `game` unbuilt), `build_game_app` with the configuration's `simulation` (its error is
/// returned unchanged), then the check that the monotonic clock's now plus
/// `frame_interval` is in the clock's range (else the `App` is released and the result
/// is `RunError::InvalidConfig` with `FRAME_INTERVAL_RANGE_MESSAGE`).
GameSetup::BuildResult build_window_app(std::unique_ptr<GameSetup> game, const WindowConfig& config);

/// The windowed run: `build_window_app`, then the window-side resources
/// (`insert_window_resources`), the event loop (`RunError::EventLoop` with the window
/// library's text when there is no display or a loop was made before in this process) and
/// a `WindowRunner` around the `App`, run until it asks the loop to exit. The result is the
/// last failure the runner recorded, else success. Runs on the main thread and returns
/// only when the loop has ended; the window closes before it returns.
quillon::Expected<void, RunError> run_window_event_loop(std::unique_ptr<GameSetup> game, WindowConfig config);

/// `instant` + `span`, or nothing when the sum is beyond the monotonic clock's range.
std::optional<quillon_core::app::MonotonicClock::time_point> checked_instant_add(
    quillon_core::app::MonotonicClock::time_point instant, quillon_core::Duration span);

}  // namespace quillon::runtime
