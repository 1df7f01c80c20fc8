#pragma once
// `Window`: one window of the event loop. Windows are made by `ActiveEventLoop::
// create_window` and shared through `std::shared_ptr`; the window closes when the last
// reference goes, which may be after its event loop has ended. Every operation runs on
// the main thread, where the event loop runs.
//
//     auto window = loop.create_window({.title = "quillon", .width = 960, .height = 540});
//     if (!window) return fail(window.error());
//     (*window)->set_cursor(CursorIcon::Pointer);

#include "quillon_window/events.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillon_window {

namespace detail {
struct Platform;
struct WindowState;
}  // namespace detail

/// A size in physical pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

/// How a window is made. The defaults are a resizable, decorated, visible window.
struct WindowAttributes {
    std::string title = "quillon";
    /// Inner width in logical pixels (physical pixels on a display of scale factor 1).
    std::uint32_t width = 960;
    /// Inner height in logical pixels.
    std::uint32_t height = 540;
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool maximized = false;
    /// Borderless fullscreen on the monitor the window opens on.
    bool fullscreen = false;
};

/// The pointer's look over the window.
enum class CursorIcon : std::uint8_t {
    Default,
    Pointer,  ///< the pointing hand, over something clickable
    Text,
    Crosshair,
    Move,
    NotAllowed,
    Wait,
    Progress,
    EwResize,
    NsResize,
    NeswResize,
    NwseResize,
};

/// How the pointer is held by the window.
enum class CursorGrabMode : std::uint8_t {
    None,      ///< free
    Confined,  ///< cannot leave the window's area
};

/// The display system a window lives on, with the native handles a GPU surface is made from.
struct NativeWindow {
    enum class System : std::uint8_t { X11, Wayland };
    System system = System::X11;
    /// The Xlib `Display*` or the `wl_display*`.
    void* display = nullptr;
    /// The X11 window id (X11 only).
    std::uint64_t x11_window = 0;
    /// The `wl_surface*` (Wayland only).
    void* wayland_surface = nullptr;
};

class Window {
public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    /// Closes the window.
    ~Window();

    /// The window's id, as window events name it.
    WindowId id() const;
    /// The title.
    std::string title() const;
    /// Sets the title.
    void set_title(std::string_view title);
    /// The inner size in physical pixels.
    PhysicalSize inner_size() const;
    /// Physical pixels per logical pixel.
    double scale_factor() const;
    /// True while the window has the keyboard focus.
    bool has_focus() const;
    /// Asks the window system to raise the window and give it the keyboard focus.
    void focus_window();
    /// True while the window is fullscreen, as the window system reports it.
    bool is_fullscreen() const;
    /// Asks for borderless fullscreen on the window's current monitor, or for the windowed
    /// mode. The window system may refuse; `is_fullscreen` tells what it did.
    void set_fullscreen(bool fullscreen);
    /// True while the window is maximised.
    bool is_maximized() const;
    /// Shows `icon` while the pointer is over the window.
    void set_cursor(CursorIcon icon);
    /// Confines the pointer to the window or frees it. A refusal carries the window
    /// system's reason (on X11: another client holds a grab, the window is not viewable).
    quillon::Expected<void, std::string> set_cursor_grab(CursorGrabMode mode);
    /// The clipboard's text; empty when it holds none.
    std::string clipboard_text() const;
    /// Puts `text` on the clipboard.
    void set_clipboard_text(std::string_view text);
    /// Asks for a `RedrawRequested` event, delivered once in the loop's next round
    /// however often it was asked for.
    void request_redraw();
    /// The display system and native handles.
    NativeWindow native() const;

private:
    friend class ActiveEventLoop;
    friend struct detail::Platform;
    explicit Window(std::shared_ptr<detail::WindowState> state);
    std::shared_ptr<detail::WindowState> state_;
};

}  // namespace quillon_window
