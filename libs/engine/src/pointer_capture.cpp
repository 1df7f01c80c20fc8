/*
 * Compares the wanted pointer capture with the one in force and asks the window for a change when
 * they differ. The `PointerCapture` resource carries the request, the applied state and the last
 * refusal from call to call.
 */
#include "pointer_capture.hpp"

#include <quillon_base/log.hpp>
#include <quillon_input/pointer_capture.hpp>

namespace quillon::runtime {

void apply_pointer_capture(quillon_ecs::World& world, const quillon_input::native::NativeInput* native,
                           const CursorGrab& grab) {
    if (native == nullptr || !grab) return;
    auto& capture = world.resource_mut<quillon_input::PointerCapture>();
    // Losing the focus withdraws the request; the game asks again once it is back.
    if (!native->focused) {
        // Clears an old refusal with the withdrawn request, so that asking again after the focus
        // returns is a new attempt.
        if (capture.enabled) capture.error.reset();
        capture.enabled = false;
    }
    const bool wanted = capture.enabled;
    if (wanted == capture.applied) return;
    // A stored refusal blocks capturing but not releasing. `applied` changes after a grant alone,
    // so it keeps describing the real grab.
    if (wanted && capture.error) return;
    auto granted = grab(wanted ? quillon_window::CursorGrabMode::Confined : quillon_window::CursorGrabMode::None);
    if (granted) {
        capture.applied = wanted;
        capture.error.reset();
        return;
    }
    quillon::log::warn("quillon_input::native", "Pointer capture: {}", granted.error());
    capture.error = std::move(granted).error();
}

void apply_pointer_capture(quillon_ecs::World& world, const quillon_input::native::NativeInput* native,
                           quillon_window::Window* window) {
    if (window == nullptr) return;
    apply_pointer_capture(world, native,
                          [window](quillon_window::CursorGrabMode mode) { return window->set_cursor_grab(mode); });
}

}  // namespace quillon::runtime
