// Windows over SDL. Pointer confinement and the fullscreen state on X11 go to the X server
// directly: SDL's own grab blocks for seconds and reports no refusal, and SDL's fullscreen
// flag says what was asked, not what the window manager did.

#include "platform.hpp"

#include <quillon_base/panic.hpp>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

namespace quillon_window {

namespace detail {

WindowState::WindowState(std::shared_ptr<Platform> platform_, SDL_Window* window_)
    : platform(std::move(platform_)), window(window_), id(SDL_GetWindowID(window_)) {
    // The tracked values start from the window as it is now. EventTranslator reports only
    // differences from them, so an SDL size event that repeats the opening size yields no Resized.
    tracking.size = pixel_size(window);
    tracking.scale_factor = scale_of(window);
    tracking.occluded = (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    // The map keeps a bare pointer to this object, so its address must not change while it lives:
    // copying is deleted, and the destructor takes the entry out again.
    platform->windows[id] = this;
}

// The order matters: the native handles can only be read while the SDL window exists, so the grab
// is freed first. The `platform` member is released after this body, which keeps SDL up for
// SDL_DestroyWindow even when this is the last holder.
WindowState::~WindowState() {
    if (x11_grabbed) {
        const NativeWindow native = native_of(window);
        XUngrabPointer(static_cast<Display*>(native.display), CurrentTime);
        XSync(static_cast<Display*>(native.display), False);
    }
    platform->windows.erase(id);
    // The id may be queued several times, so every entry goes; one left behind would name a window
    // that `Platform::find` no longer knows.
    std::erase(platform->pending_redraws, id);
    SDL_DestroyWindow(window);
}

PhysicalSize pixel_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // A negative int would turn into a huge unsigned size, so each side is held at 0 or above.
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// The scale comes from the widths alone: 1920 pixels over 1280 points give 1.5. If either width is
// zero the result is 1.0, so nothing divides by zero and callers never get a scale of 0.
double scale_of(SDL_Window* window) {
    int points = 0, pixels = 0, unused = 0;
    SDL_GetWindowSize(window, &points, &unused);
    SDL_GetWindowSizeInPixels(window, &pixels, &unused);
    return points > 0 && pixels > 0 ? static_cast<double>(pixels) / points : 1.0;
}

NativeWindow native_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version from the struct to learn which layout the caller was built with, so it
    // must be set before SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    NativeWindow native;
    if (!SDL_GetWindowWMInfo(window, &info)) quillon::panic("window: no native handles: {}", SDL_GetError());
    switch (info.subsystem) {
        case SDL_SYSWM_X11:
            native.system = NativeWindow::System::X11;
            native.display = info.info.x11.display;
            native.x11_window = info.info.x11.window;
            break;
        case SDL_SYSWM_WAYLAND:
            native.system = NativeWindow::System::Wayland;
            native.display = info.info.wl.display;
            native.wayland_surface = info.info.wl.surface;
            break;
        default: quillon::panic("window: the window system is neither X11 nor Wayland");
    }
    return native;
}

}  // namespace detail

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a new icon
// without a case. The return after it covers values outside the enumerators.
SDL_SystemCursor system_cursor(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::Default: return SDL_SYSTEM_CURSOR_ARROW;
        case CursorIcon::Pointer: return SDL_SYSTEM_CURSOR_HAND;
        case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        case CursorIcon::Wait: return SDL_SYSTEM_CURSOR_WAIT;
        case CursorIcon::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
        case CursorIcon::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorIcon::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorIcon::NeswResize: return SDL_SYSTEM_CURSOR_SIZENESW;
        case CursorIcon::NwseResize: return SDL_SYSTEM_CURSOR_SIZENWSE;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

/// Why the X server refused a pointer grab.
std::string grab_refusal(int status) {
    switch (status) {
        case AlreadyGrabbed: return "the pointer is grabbed by another client";
        case GrabNotViewable: return "the window is not viewable";
        case GrabFrozen: return "the pointer is frozen by another client's grab";
        case GrabInvalidTime: return "the grab request is older than the pointer's last grab";
        default: return "the X server refused the pointer grab (status " + std::to_string(status) + ")";
    }
}

/// Whether the window manager lists the window as fullscreen in _NET_WM_STATE.
bool x11_fullscreen(const NativeWindow& native) {
    auto* display = static_cast<Display*>(native.display);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 1024 atoms are read. A window without the property
    // still gives Success, but with no type, and the check on `type` below then answers false.
    if (XGetWindowProperty(display, native.x11_window, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool found = false;
    // Xlib returns format 32 data as an array of longs, also where a long has 64 bits, so reading
    // it as Atom values fits.
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, fullscreen) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

Window::Window(std::shared_ptr<detail::WindowState> state) : state_(std::move(state)) {}

Window::~Window() = default;

WindowId Window::id() const { return WindowId{state_->id}; }

std::string Window::title() const { return SDL_GetWindowTitle(state_->window); }

// A string_view need not end in a null byte; the temporary string adds the one SDL needs.
void Window::set_title(std::string_view title) { SDL_SetWindowTitle(state_->window, std::string(title).c_str()); }

// Asks SDL afresh instead of reading `tracking`, so the answer can be ahead of a Resized still
// waiting in the queue.
PhysicalSize Window::inner_size() const { return detail::pixel_size(state_->window); }

double Window::scale_factor() const { return detail::scale_of(state_->window); }

bool Window::has_focus() const { return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void Window::focus_window() {
    SDL_RaiseWindow(state_->window);
    SDL_SetWindowInputFocus(state_->window);
}

bool Window::is_fullscreen() const {
    // After `set_fullscreen` this can still give the old answer until the window manager has
    // updated the property.
    if (state_->platform->system == NativeWindow::System::X11) return x11_fullscreen(native());
    return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::set_fullscreen(bool fullscreen) {
    // The desktop variant covers the screen without changing the display mode; 0 goes back to a
    // normal window.
    SDL_SetWindowFullscreen(state_->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool Window::is_maximized() const { return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MAXIMIZED) != 0; }

void Window::set_cursor(CursorIcon icon) {
    // The enumerator's value is the index. The table has 12 slots for the 12 icons of
    // `system_cursor`, so a new icon needs a larger table too.
    auto& cursor = state_->platform->cursors[static_cast<std::size_t>(icon)];
    // Cursors are shared by all windows and made on first use. If SDL fails to make one, the slot
    // stays null, the current cursor remains and the next call tries again.
    if (cursor == nullptr) cursor = SDL_CreateSystemCursor(system_cursor(icon));
    if (cursor != nullptr) SDL_SetCursor(cursor);
}

quillon::Expected<void, std::string> Window::set_cursor_grab(CursorGrabMode mode) {
    const bool confine = mode == CursorGrabMode::Confined;
    if (state_->platform->system != NativeWindow::System::X11) {
        // The compositor grants confinement on its own time and tells no refusal.
        SDL_SetWindowMouseGrab(state_->window, confine ? SDL_TRUE : SDL_FALSE);
        return {};
    }
    const NativeWindow native = this->native();
    auto* display = static_cast<Display*>(native.display);
    if (!confine) {
        // A round trip: the pointer is free for other clients once this returns.
        if (state_->x11_grabbed) XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        state_->x11_grabbed = false;
        return {};
    }
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // The second `x11_window` is the confining window, which keeps the pointer inside.
    // XGrabPointer waits for the server's reply, so a refusal is known here. Owner events are on,
    // so pointer events still reach this client's windows as usual.
    const int status = XGrabPointer(display, native.x11_window, True, mask, GrabModeAsync, GrabModeAsync,
                                    native.x11_window, 0, CurrentTime);
    if (status != GrabSuccess) return quillon::unexpected(grab_refusal(status));
    // Set only after success, because the destructor and the release path above ungrab on the
    // strength of this flag.
    state_->x11_grabbed = true;
    return {};
}

std::string Window::clipboard_text() const {
    char* text = SDL_GetClipboardText();  // never null; empty on failure
    // SDL hands over a buffer the caller must free, so the text is copied out first.
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

void Window::set_clipboard_text(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

// Only queues the id, in the same list that exposed windows go to; repeats are appended as they
// come.
void Window::request_redraw() { state_->platform->pending_redraws.push_back(state_->id); }

NativeWindow Window::native() const { return detail::native_of(state_->window); }

}  // namespace quillon_window
