#pragma once
// The engine's run configuration and the error of its runs: `WindowConfig` (with the
// renderer's `RenderSettings`) configures a windowed run, its `simulation` part also the
// headless run, and `RunError` is what either run, or the game build inside it, fails with.

#include "quillon_base/error.hpp"
#include "quillon_core/duration.hpp"
#include "quillon_core/time.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillon::runtime {

/// Renderer settings of a windowed run; the defaults are the engine's.
struct RenderSettings {
    /// Draw into an off-screen pixel frame of this size, scaled up by a whole factor.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_resolution;
    /// Clear colour of the scene (RGBA).
    std::array<float, 4> clear_color = {0.012f, 0.022f, 0.045f, 1.0f};
    /// Requested multisample count; the renderer takes the largest supported one not above it.
    std::uint32_t msaa = 1;
    /// Colour of the window area around a scaled pixel frame (RGBA).
    std::array<float, 4> border_color = {0.0f, 0.0f, 0.0f, 1.0f};
    /// Present in step with the display.
    bool vsync = true;
    /// Sample sprites linearly instead of taking the nearest texel.
    bool linear_sprite_filter = false;
    /// Ask the GPU layer for its software fallback adapter.
    bool force_fallback_adapter = false;
    /// Side of the sun shadow map in units of 1024 texels; 0 turns sun shadows off.
    std::uint8_t shadow_resolution = 0;

    friend bool operator==(const RenderSettings&, const RenderSettings&) = default;
};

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
    /// Enable the debug overlay.
    bool debug_tools = false;

    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

/// The error of the engine's build and run functions.
class RunError final : public quillon::Error {
public:
    /// The application's simulation settings or the window configuration were refused.
    struct InvalidConfig { std::string message; };
    /// A plugin build or the game's own build failed.
    struct Game { BoxedError error; };
    /// The window could not be created.
    struct Window { std::string message; };
    /// The event loop could not be created or ended with an error.
    struct EventLoop { std::string message; };
    /// The GPU device or the renderer could not be set up.
    struct Render { std::string message; };
    using Variant = std::variant<InvalidConfig, Game, Window, EventLoop, Render>;

    explicit RunError(Variant value) : value_(std::move(value)) {}

    /// The variant and its payload.
    const Variant& value() const { return value_; }

    /// "engine configuration: {}", "game setup: {}", "window: {}", "event loop: {}" or
    /// "renderer: {}" with the payload's display text.
    std::string display() const override;
    /// The variant name and the payload's debug rendering in parentheses, such as
    /// `InvalidConfig("frame_interval must be greater than zero")`.
    std::string debug() const override;
    /// The boxed error of `Game`; null for the other variants.
    const quillon::Error* source() const override;

private:
    Variant value_;
};

}  // namespace quillon::runtime
