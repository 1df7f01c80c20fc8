#pragma once
// What the event loop hands its application: events of the loop itself (resumed,
// suspended, about to wait, ...) and events of one window. Positions and sizes are
// physical pixels, with the origin at the window's top-left corner.
//
//     void handle(ActiveEventLoop& loop, AppEvent event) override {
//         if (auto* message = std::get_if<WindowMessage>(&event))
//             if (std::holds_alternative<CloseRequested>(message->event)) loop.exit();
//     }
//
// A key press that types text carries that text, so a consumer can deliver the text
// before the key; text typed without a key of its own (an input method's commit) comes
// as `ImeCommit`.

#include "quillon_window/keys.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace quillon_window {

/// Identifies a window of the event loop.
struct WindowId {
    std::uint32_t value = 0;
    friend bool operator==(const WindowId&, const WindowId&) = default;
};

/// The window's inner size changed.
struct Resized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Resized&, const Resized&) = default;
};
/// The user asked to close the window (its close button, the window manager's shortcut).
struct CloseRequested {
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
/// The window gained or lost the keyboard focus.
struct Focused {
    bool focused = false;
    friend bool operator==(const Focused&, const Focused&) = default;
};
/// A key went down or up.
struct KeyboardInput {
    PhysicalKey physical_key{};
    bool pressed = false;
    /// The key is held and the platform repeats it.
    bool repeat = false;
    /// Made up by the platform, not typed: the state of keys already held when the window
    /// gained focus.
    bool synthetic = false;
    /// The text the press typed (UTF-8; empty for releases and keys that type nothing).
    std::string text{};
    friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};
/// Text an input method committed without a key press of its own.
struct ImeCommit {
    std::string text{};
    friend bool operator==(const ImeCommit&, const ImeCommit&) = default;
};
/// The pointer moved to (x, y).
struct CursorMoved {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
/// The pointer entered the window.
struct CursorEntered {
    friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
};
/// The pointer left the window.
struct CursorLeft {
    friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
};
/// The wheel turned by (x, y) steps, fractions included (precise wheels and touchpads):
/// y > 0 away from the user, x > 0 to the left, as the platform reports them.
struct MouseWheel {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
};
/// A mouse button.
struct MouseButton {
    enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
    Kind kind = Kind::Left;
    /// The platform's button number; meaningful for `Other` only.
    std::uint16_t number = 0;
    friend bool operator==(const MouseButton&, const MouseButton&) = default;
};
/// A mouse button went down or up.
struct MouseInput {
    MouseButton button{};
    bool pressed = false;
    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};
/// The phase of a touch point.
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
/// A touch point started, moved or ended at (x, y).
struct Touch {
    TouchPhase phase = TouchPhase::Started;
    /// Stays the same for one finger from start to end.
    std::uint64_t id = 0;
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Touch&, const Touch&) = default;
};
/// The window's scale factor (physical pixels per logical pixel) changed.
struct ScaleFactorChanged {
    double scale_factor = 1.0;
    friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
};
/// The window can no longer be seen (minimised, hidden), or can again.
struct Occluded {
    bool occluded = false;
    friend bool operator==(const Occluded&, const Occluded&) = default;
};
/// The window should be drawn: asked for with `Window::request_redraw`, or exposed.
struct RedrawRequested {
    friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};

/// One event of a window.
using WindowEvent =
    std::variant<Resized, CloseRequested, Focused, KeyboardInput, ImeCommit, CursorMoved, CursorEntered, CursorLeft,
                 MouseWheel, MouseInput, Touch, ScaleFactorChanged, Occluded, RedrawRequested>;

/// A new iteration of the loop begins (the first one after `run` starts, or after a wait).
struct NewEvents {
    friend bool operator==(const NewEvents&, const NewEvents&) = default;
};
/// An event of one window.
struct WindowMessage {
    WindowId window_id{};
    WindowEvent event{};
    friend bool operator==(const WindowMessage&, const WindowMessage&) = default;
};
/// The application may create windows and draw: sent when `run` starts and when the
/// platform brings the application back to the foreground.
struct Resumed {
    friend bool operator==(const Resumed&, const Resumed&) = default;
};
/// The platform sent the application to the background.
struct Suspended {
    friend bool operator==(const Suspended&, const Suspended&) = default;
};
/// The loop has handed out every pending event and is about to wait.
struct AboutToWait {
    friend bool operator==(const AboutToWait&, const AboutToWait&) = default;
};
/// The loop is ending: the last event of a `run`.
struct LoopExiting {
    friend bool operator==(const LoopExiting&, const LoopExiting&) = default;
};
/// The platform is short of memory.
struct MemoryWarning {
    friend bool operator==(const MemoryWarning&, const MemoryWarning&) = default;
};

/// One event of the loop.
using AppEvent = std::variant<NewEvents, WindowMessage, Resumed, Suspended, AboutToWait, LoopExiting, MemoryWarning>;

}  // namespace quillon_window
