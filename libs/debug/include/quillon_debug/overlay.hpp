#pragma once
// The debug overlay: an immediate-mode GUI drawn over the game in the windowed run. It
// hosts the "Inspector" window and the panels, the "Profiler" window and the "Console"
// window. The window runner owns one per GPU state and uses it at three places:
//
//     // every window event, before the game's input handling
//     if (offer_window_event(overlay, world, debug_switch, event)) return;   // consumed
//
//     // every drawn frame, after the scene is submitted and before presenting
//     PlatformOverlayWindow window(*runner.window);
//     paint_overlay_and_deliver_lines(overlay, window, world, debug_switch,
//                                     {device, queue, surface_texture, width, height});
//
//     // the inspector key is not handled while the overlay takes keyboard input
//     if (!overlay.wants_keyboard()) ...
//
// The runner offers it the window layer's events and gives it its window through
// `PlatformOverlayWindow` (size, scale factor, cursor, clipboard). While the
// overlay is inactive (inspector hidden and console closed, or the tools not allowed) it
// costs nothing: no GUI frame, no tessellation, no render pass, no allocation.

#include "quillon_debug/console_ui.hpp"
#include "quillon_debug/panels.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_gpu/gpu.hpp>
#include <quillon_window/events.hpp>
#include <quillon_window/window.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_debug::overlay {

// ---- the window ----------------------------------------------------------------------

/// What the overlay needs of the game window. `PlatformOverlayWindow` is this over a
/// window of the window layer; tests use their own.
class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    /// The drawable size in physical pixels.
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    /// Physical pixels per logical point.
    virtual double scale_factor() const = 0;
    /// Shows the pointer shape.
    virtual void set_cursor(quillon_window::CursorIcon icon) = 0;
    /// Puts text on the clipboard (the overlay's copy and cut).
    virtual void set_clipboard_text(std::string_view text) = 0;
    /// The clipboard's text (the overlay's paste); empty when there is none.
    virtual std::string clipboard_text() = 0;
};

/// An `OverlayWindow` over a window of the window layer.
class PlatformOverlayWindow final : public OverlayWindow {
public:
    explicit PlatformOverlayWindow(quillon_window::Window& window) : window_(window) {}
    std::uint32_t width() const override { return window_.inner_size().width; }
    std::uint32_t height() const override { return window_.inner_size().height; }
    double scale_factor() const override { return window_.scale_factor(); }
    void set_cursor(quillon_window::CursorIcon icon) override { window_.set_cursor(icon); }
    void set_clipboard_text(std::string_view text) override { window_.set_clipboard_text(text); }
    std::string clipboard_text() override { return window_.clipboard_text(); }

private:
    quillon_window::Window& window_;
};

// ---- what a GUI frame produces --------------------------------------------------------

/// One vertex: position in points, texture coordinates, colour as RGBA bytes (red in the
/// lowest byte).
struct GuiVertex {
    float x = 0, y = 0;
    float u = 0, v = 0;
    std::uint32_t color = 0;
};

/// One draw: a run of indices into the frame's vertices, clipped to a rectangle in points.
struct GuiDraw {
    float clip_min_x = 0, clip_min_y = 0, clip_max_x = 0, clip_max_y = 0;
    std::uint64_t texture = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
};

/// A texture to create or replace: one coverage byte per texel, rows top to bottom.
struct TextureUpdate {
    std::uint64_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage{};
};

/// What the window is asked to do after the frame.
struct PlatformOutput {
    quillon_window::CursorIcon cursor = quillon_window::CursorIcon::Default;
    /// Text copied in this frame.
    std::optional<std::string> copied_text{};
};

/// The output of one GUI frame, consumed by `paint_debug_overlay`.
struct DebugUiOutput {
    std::vector<GuiVertex> vertices{};
    std::vector<std::uint32_t> indices{};
    std::vector<GuiDraw> draws{};
    std::vector<TextureUpdate> texture_updates{};
    std::vector<std::uint64_t> textures_to_free{};
    /// Physical pixels per point of this frame.
    float pixels_per_point = 1.0f;
    PlatformOutput platform{};
};

// ---- the overlay ----------------------------------------------------------------------

/// How an overlay is made.
struct DebugOverlayDesc {
    /// Where DejaVuSans.ttf, DejaVuSans-Bold.ttf, DejaVuSans-Oblique.ttf and
    /// DejaVuSansMono.ttf are looked for; a missing file falls back to the toolkit's
    /// built-in font for that style.
    std::string font_directory = "/usr/share/fonts/truetype/dejavu";
    /// Size of plain text in points (small text is 0.8 times it, headings 1.35 times).
    float font_size = 15.0f;
    /// Seconds on a monotonic clock, for the frame delta; empty: the process's monotonic clock.
    std::function<double()> clock{};
};

class DebugOverlay {
public:
    /// A GUI context with its fonts, no event adapter and no renderer yet.
    explicit DebugOverlay(DebugOverlayDesc desc = {});
    ~DebugOverlay();
    DebugOverlay(DebugOverlay&&) noexcept;
    DebugOverlay& operator=(DebugOverlay&&) noexcept;
    DebugOverlay(const DebugOverlay&) = delete;
    DebugOverlay& operator=(const DebugOverlay&) = delete;

    /// Sets up the event adapter for the game window (the runner does it when it creates
    /// the window with its debug switch on); without it no GUI frame runs.
    void attach_event_adapter();
    bool has_event_adapter() const;

    /// Gives a window event to the adapter for the next GUI frame; true when the overlay
    /// consumes it (it wants the pointer or the keyboard for it), so the game must not see
    /// it. Keys, text, the pointer, buttons, the wheel and focus changes reach the GUI;
    /// other events are not taken.
    bool offer_event(const quillon_window::WindowEvent& event);

    /// True while one of the overlay's text fields takes keyboard input.
    bool wants_keyboard() const;

    /// True once the first paint created the GPU renderer.
    bool has_renderer() const;

    /// The panels' selections, filters, edit buffers, window flags and queued lines.
    panels::PanelState panels;
    /// The console window's input line, history cursor, suggestions and requests.
    console_ui::ConsoleUiState console_ui;

    struct Impl;

private:
    friend Impl& impl_of(DebugOverlay& overlay);
    std::unique_ptr<Impl> impl_;
};

/// Event routing: offers the event to the overlay only while the debug tools are allowed
/// and the overlay is active; true when it was consumed.
bool offer_window_event(DebugOverlay& overlay, const quillon_ecs::World& world, bool debug_switch,
                        const quillon_window::WindowEvent& event);

/// Runs one GUI frame with the overlay's windows over the world and applies its platform
/// output to the window; nothing without an event adapter.
std::optional<DebugUiOutput> run_debug_ui(DebugOverlay& overlay, OverlayWindow& window,
                                          const quillon_ecs::World& world);

/// Paints a frame output into `target` (a view of `format`, `width` by `height` physical
/// pixels) in the render pass "debug-ui", which loads and stores the target: the
/// renderer (made on the first paint, one sample, no depth) takes the texture changes
/// and meshes, and its work is one submission after the scene's.
void paint_debug_overlay(DebugOverlay& overlay, const quillon_gpu::Device& device, const quillon_gpu::Queue& queue,
                         quillon_gpu::TextureFormat format, const quillon_gpu::TextureView& target, std::uint32_t width,
                         std::uint32_t height, const DebugUiOutput& output);

/// Hands the console window's submitted lines, then the panels' queued lines, to
/// `DevConsole::submit` (dropped without a console) and empties both lists; a close
/// request closes the console.
void deliver_overlay_lines(DebugOverlay& overlay, quillon_ecs::World& world);

/// Sets `SystemTimings::enabled` (when the world has it) to whether the tools are
/// allowed, the overlay is active and the Profiler window is open; writes only a change.
void apply_measuring_switch(const DebugOverlay& overlay, quillon_ecs::World& world, bool debug_switch);

/// The frame's surface texture and what draws into it.
struct OverlayTarget {
    quillon_gpu::Device device{};
    quillon_gpu::Queue queue{};
    quillon_gpu::Texture surface_texture{};
    /// The surface configuration's size in physical pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The overlay's part of a drawn frame: when the tools are allowed and the overlay is
/// active, a GUI frame painted through the non-sRGB view of the surface texture, then
/// the lines delivered to the console; then the measuring switch.
void paint_overlay_and_deliver_lines(DebugOverlay& overlay, OverlayWindow& window, quillon_ecs::World& world,
                                     bool debug_switch, const OverlayTarget& target);

}  // namespace quillon_debug::overlay
