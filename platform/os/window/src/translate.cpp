// SDL's events as the window layer's: sizes and positions in physical pixels, a key
// press joined with the text it typed, keys that SDL makes up on focus marked synthetic,
// occlusion and scale changes reported only when they change.

#include "platform.hpp"

#include <cmath>
#include <string>

namespace quillon_window::detail {

namespace {

/// Key events SDL sends within this many milliseconds after a focus gain, with nothing
/// else in between, restate keys held while the window was unfocused. SDL sends them in the
/// same call as the focus gain, after asking the X server which keys are down: normally
/// within a millisecond, but that round trip took 28 ms on a loaded machine.
constexpr std::uint32_t SYNTHETIC_KEY_WINDOW_MS = 100;

MouseButton mouse_button(std::uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return {MouseButton::Kind::Left, 0};
        case SDL_BUTTON_RIGHT: return {MouseButton::Kind::Right, 0};
        case SDL_BUTTON_MIDDLE: return {MouseButton::Kind::Middle, 0};
        case SDL_BUTTON_X1: return {MouseButton::Kind::Back, 0};
        case SDL_BUTTON_X2: return {MouseButton::Kind::Forward, 0};
        default: return {MouseButton::Kind::Other, button};
    }
}

bool is_key_event(std::uint32_t type) { return type == SDL_KEYDOWN || type == SDL_KEYUP; }

}  // namespace

bool EventTranslator::next(std::vector<AppEvent>& out) {
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    if (!is_key_event(e.type)) {
        if (e.type != SDL_WINDOWEVENT || e.window.event != SDL_WINDOWEVENT_FOCUS_GAINED) focus_gained_.reset();
    }
    const auto message = [&out](std::uint32_t id, WindowEvent event) {
        out.push_back(WindowMessage{WindowId{id}, std::move(event)});
    };
    switch (e.type) {
        case SDL_WINDOWEVENT: window_event(e.window, out); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: key_event(e.key, out); break;
        case SDL_TEXTINPUT: message(e.text.windowID, ImeCommit{e.text.text}); break;
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            const WindowState* w = platform_.find(e.motion.windowID);
            const double scale = w ? w->tracking.scale_factor : 1.0;
            message(e.motion.windowID, CursorMoved{e.motion.x * scale, e.motion.y * scale});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            message(e.button.windowID, MouseInput{mouse_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN});
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            message(e.wheel.windowID, MouseWheel{e.wheel.preciseX * flip, e.wheel.preciseY * flip});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const WindowState* w = platform_.find(e.tfinger.windowID);
            const PhysicalSize size = w ? w->tracking.size : PhysicalSize{};
            const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                                     : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                              : TouchPhase::Moved;
            message(e.tfinger.windowID, Touch{phase, static_cast<std::uint64_t>(e.tfinger.fingerId),
                                              static_cast<double>(e.tfinger.x) * size.width,
                                              static_cast<double>(e.tfinger.y) * size.height});
            break;
        }
        case SDL_APP_DIDENTERBACKGROUND: out.push_back(Suspended{}); break;
        case SDL_APP_DIDENTERFOREGROUND: out.push_back(Resumed{}); break;
        case SDL_APP_LOWMEMORY: out.push_back(MemoryWarning{}); break;
        default: break;
    }
    return true;
}

void EventTranslator::window_event(const SDL_WindowEvent& e, std::vector<AppEvent>& out) {
    WindowState* w = platform_.find(e.windowID);
    if (w == nullptr) return;
    const auto message = [&out, id = e.windowID](WindowEvent event) {
        out.push_back(WindowMessage{WindowId{id}, std::move(event)});
    };
    const auto occluded = [&](bool now) {
        if (w->tracking.occluded == now) return;
        w->tracking.occluded = now;
        message(Occluded{now});
    };
    switch (e.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: occluded(false); break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: occluded(true); break;
        case SDL_WINDOWEVENT_EXPOSED: platform_.pending_redraws.push_back(e.windowID); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            const double scale = scale_of(w->window);
            if (scale != w->tracking.scale_factor) {
                w->tracking.scale_factor = scale;
                message(ScaleFactorChanged{scale});
            }
            const PhysicalSize size = pixel_size(w->window);
            if (size != w->tracking.size) {
                w->tracking.size = size;
                message(Resized{size.width, size.height});
            }
            break;
        }
        case SDL_WINDOWEVENT_ENTER: message(CursorEntered{}); break;
        case SDL_WINDOWEVENT_LEAVE: message(CursorLeft{}); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focus_gained_ = std::pair{e.windowID, e.timestamp};
            message(Focused{true});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: message(Focused{false}); break;
        case SDL_WINDOWEVENT_CLOSE: message(CloseRequested{}); break;
        default: break;
    }
}

void EventTranslator::key_event(const SDL_KeyboardEvent& e, std::vector<AppEvent>& out) {
    KeyboardInput input;
    const auto scancode = static_cast<std::uint32_t>(e.keysym.scancode);
    input.physical_key = PhysicalKey{key_code_from_scancode(scancode), scancode};
    input.pressed = e.state == SDL_PRESSED;
    input.repeat = e.repeat != 0;
    // SDL restates the keys held elsewhere right after it reports the focus gain.
    input.synthetic = focus_gained_ && focus_gained_->first == e.windowID &&
                      e.timestamp - focus_gained_->second <= SYNTHETIC_KEY_WINDOW_MS;
    if (input.pressed) {
        // The text a press typed follows it in SDL's queue, possibly cut into several events.
        SDL_Event next;
        while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
               next.type == SDL_TEXTINPUT && next.text.windowID == e.windowID) {
            SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
            input.text += next.text.text;
        }
    }
    out.push_back(WindowMessage{WindowId{e.windowID}, std::move(input)});
}

}  // namespace quillon_window::detail
