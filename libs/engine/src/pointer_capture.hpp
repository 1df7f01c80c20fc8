#pragma once
// Applying the game's pointer capture request (`quillon_input::PointerCapture`) to the
// window: after every window event and frame, and when the application is suspended. The
// request is withdrawn while the window has no focus; a refusal is logged once ("Pointer
// capture: {}", target `quillon_input::native`), kept in `error` and not tried again
// until the request changes.

#include <quillon_base/expected.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_input/native.hpp>
#include <quillon_window/window.hpp>

#include <functional>
#include <string>

namespace quillon::runtime {

/// Asks the window for a grab mode; a refusal carries the window system's text.
using CursorGrab = std::function<quillon::Expected<void, std::string>(quillon_window::CursorGrabMode)>;

/// Brings the grab in line with `PointerCapture` through `grab`. Does nothing without a
/// native input record or without `grab` (no window). Panics when `PointerCapture` is missing.
void apply_pointer_capture(quillon_ecs::World& world, const quillon_input::native::NativeInput* native,
                           const CursorGrab& grab);

/// The same through `window`'s own grab (nothing when `window` is null).
void apply_pointer_capture(quillon_ecs::World& world, const quillon_input::native::NativeInput* native,
                           quillon_window::Window* window);

}  // namespace quillon::runtime
