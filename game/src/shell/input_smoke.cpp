/*
 * Plays a scripted input session in a real window and checks how the game responds. Each call
 * moves on by at most one phase: it waits for that phase's condition, puts the next events into
 * the Input resource and returns, leaving the reaction to be looked for in a later call. The
 * phases run 0, 9, then 1 to 8, and cover a drag selection, zoom, a captured pixel, pausing, clock
 * modes and the menu. Around them, the outer step adds a frame limit and a check for
 * pointer-capture errors.
 */
#include "quillon_demo/input_smoke.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/controls.hpp"

#include <quillon/window_resources.hpp>
#include <quillon/window_state.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_window/window.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_demo::input_smoke {

namespace {

using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_input::state::WheelScrolled;

// The drag's two window pixels.
constexpr std::array<float, 2> DRAG_START{150.0f, 300.0f};
constexpr std::array<float, 2> DRAG_END{400.0f, 400.0f};
// In a frame that passes these limits, the pixel at (120, 100) is sure to exist.
constexpr std::uint32_t MIN_CAPTURE_WIDTH = 121;
constexpr std::uint32_t MIN_CAPTURE_HEIGHT = 101;

void push(quillon_ecs::World& world, std::initializer_list<quillon_input::state::InputEvent> events) {
    auto& input = world.resource_mut<quillon_input::state::Input>();
    for (const auto& event : events) input.push_event(event);
}

SmokeStep fail(std::string message) { return SmokeStep{.failure = std::move(message), .passed = false}; }

// Halves away from zero; negative and not-a-number values are 0.
std::uint64_t to_pixel(float value) {
    // The negated comparison is deliberate in effect: not-a-number fails every comparison, so it
    // is stopped here too and never reaches the integer cast, where its result would be undefined.
    if (!(value > 0.0f)) return 0;
    return static_cast<std::uint64_t>(std::round(value));
}

// Phase 3: the middle of the selection's top edge in the captured frame must be the
// tinted border colour.
std::optional<std::string> check_border_pixel(const quillon_render::CaptureImage& image,
                                              const quillon_ecs::World& world) {
    const auto& controls = world.resource<controls::Controls>();
    if (image.width < MIN_CAPTURE_WIDTH || image.height < MIN_CAPTURE_HEIGHT) {
        return "capture is smaller than selection test area";
    }
    float x = 0.0f;
    float y = 0.0f;
    if (controls.selection) {
        // A drag can go in either direction, so min and max sort out the edges. A start of (10,
        // 40) and a current point of (30, 20) give the test point (20, 20).
        const auto& s = *controls.selection;
        x = (std::min(s.start[0], s.current[0]) + std::max(s.start[0], s.current[0])) / 2.0f;
        y = std::min(s.start[1], s.current[1]);
    }
    // The selection is kept in world coordinates and the zoom has changed since the drag, so the
    // drag's own pixels can't be reused here.
    const auto [screen_x, screen_y] = controls::world_to_screen(world, controls, x, y);
    const std::uint64_t px = to_pixel(screen_x);
    const std::uint64_t py = to_pixel(screen_y);
    // Tested after rounding: in a frame 800 pixels wide, an x of 799.6 becomes 800 and is already
    // outside.
    if (px >= image.width || py >= image.height) {
        return fmt::format("selection border lands outside the frame: Vec2({}, {})", screen_x, screen_y);
    }
    // Pixels take four bytes and rows follow each other without padding. In a frame 800 wide,
    // pixel (20, 10) starts at (10 * 800 + 20) * 4 = 32080.
    const std::size_t at = static_cast<std::size_t>((py * image.width + px) * 4);
    if (at + 4 > image.pixels.size()) return "capture is smaller than selection test area";
    const std::uint8_t r = image.pixels[at], g = image.pixels[at + 1], b = image.pixels[at + 2],
                       a = image.pixels[at + 3];
    // Bands are used instead of one exact colour: red from 250, green 190 to 215, blue 75 to 105,
    // so (255, 200, 90) passes. Alpha is shown in the message but not tested.
    if (r < 250 || g < 190 || g > 215 || b < 75 || b > 105) {
        return fmt::format("selection border GPU pixel mismatch: [{}, {}, {}, {}]", r, g, b, a);
    }
    return std::nullopt;
}

// An empty step is returned both while a phase waits and after it moves on; `state.phase` tells
// the two apart.
SmokeStep run_phase(SmokeState& state, quillon_ecs::World& world, std::uint64_t frames, std::FILE* out) {
    using quillon_core::game_clock::ClockMode;
    using quillon_core::game_clock::GameClock;
    using quillon_core::game_clock::GameTime;
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    const auto& capture = world.resource<quillon_input::PointerCapture>();
    switch (state.phase) {
        case 0:
            if (frames < 5) return {};
            // Without a WindowState resource there is no focus to wait for, so the test goes on as
            // if the window were focused.
            if (!window || window->focused) {
                push(world, {PointerMoved{DRAG_START[0], DRAG_START[1]}});
                // Phase 9 sits between 0 and 1 so that the pointer move is sent in an earlier call
                // than the button press that starts the drag.
                state.phase = 9;
                return {};
            }
            // Focus is requested once. Later calls only wait until the window reports it or the
            // frame limit is passed.
            if (!state.focus_requested) {
                if (const auto* handle = world.get_resource<quillon::window::WindowHandle>())
                    handle->window().focus_window();
                state.focus_requested = true;
            }
            return {};
        case 9:
            // Converted with the view as it is now, before the D key and the wheel are sent,
            // because the same pixel can map to another world point once the view changes.
            state.expected_start =
                controls::screen_to_world(world, world.resource<controls::Controls>(), DRAG_START[0], DRAG_START[1]);
            push(world, {KeyInput{Key::KeyD, true}, MouseButtonInput{true, MouseButton::left()}});
            state.phase = 1;
            return {};
        case 1: {
            // Applied capture shows that the button press has taken effect. D is still held at
            // this point, so the move action must read exactly 1.
            if (!capture.applied) return {};
            const auto& input = world.resource<quillon_input::state::Input>();
            const auto move = input.map().action_id("core:move_x");
            if (!move) return fail("demo move action was not registered");
            if (input.action_state(*move).value != 1.0f) return fail("move action did not observe injected key");
            state.expected_current =
                controls::screen_to_world(world, world.resource<controls::Controls>(), DRAG_END[0], DRAG_END[1]);
            // The order within the batch counts: the pointer reaches the end point before the
            // button is released, so the drag ends there, and the wheel turns only after that.
            push(world, {KeyInput{Key::KeyD, false}, PointerMoved{DRAG_END[0], DRAG_END[1]},
                         MouseButtonInput{false, MouseButton::left()}, WheelScrolled{0.0f, 1.0f}});
            state.phase = 2;
            return {};
        }
        case 2: {
            if (capture.applied) return {};
            const auto& controls = world.resource<controls::Controls>();
            // The endpoints are compared only once the zoom has taken effect, so the check also
            // shows that zooming left the selection's world coordinates alone.
            if (!(controls.zoom > 1.0f)) return {};
            const auto expected =
                controls::Selection{.start = state.expected_start.value_or(std::array<float, 2>{}),
                                    .current = state.expected_current.value_or(std::array<float, 2>{})};
            // A missing selection fails here as well, because an empty optional is not equal to a
            // value.
            if (controls.selection != expected) return fail("selection endpoints did not survive release");
            world.resource_mut<quillon_render::FrameCapture>().requested = true;
            state.phase = 3;
            return {};
        }
        case 3: {
            auto& frame_capture = world.resource_mut<quillon_render::FrameCapture>();
            if (!frame_capture.image) return {};
            const quillon_render::CaptureImage image = std::move(*frame_capture.image);
            // Moving the image out leaves the optional still engaged, so it is reset to stop a
            // later reader from taking the emptied image for a new capture.
            frame_capture.image.reset();
            if (auto bad = check_border_pixel(image, world)) {
                return fail(std::move(*bad));
            }
            push(world, {KeyInput{Key::Space, true}});
            state.phase = 4;
            return {};
        }
        case 4:
            if (!world.resource<GameClock>().paused) return {};
            // Tick and frame count are noted when the pause is first seen, as the baseline for
            // phase 5.
            state.paused_tick = world.resource<GameTime>().tick;
            state.paused_frames = frames;
            push(world, {KeyInput{Key::Space, false}, KeyInput{Key::KeyT, true}});
            state.phase = 5;
            return {};
        case 5:
            // Besides the mode change, this waits for five more frames, so a pause seen at frame
            // 40 is judged at frame 45 at the earliest. That gives a clock still running time to
            // show itself.
            if (world.resource<GameClock>().mode != ClockMode::Tactical || frames < state.paused_frames + 5) return {};
            if (world.resource<GameTime>().tick != state.paused_tick) return fail("game ticks advanced during pause");
            // Space ends the pause and 3 picks the speed; the next phase waits until the clock is
            // running with a multiplier of 4.
            push(world, {KeyInput{Key::KeyT, false}, KeyInput{Key::Digit3, true}, KeyInput{Key::Space, true}});
            state.phase = 6;
            return {};
        case 6: {
            const auto& clock = world.resource<GameClock>();
            if (clock.paused || clock.multiplier != 4) return {};
            push(world, {KeyInput{Key::Escape, true}});
            state.phase = 7;
            return {};
        }
        case 7:
            if (!world.resource<controls::Controls>().menu_open) return {};
            if (capture.applied) return fail("menu retained pointer capture");
            push(world, {KeyInput{Key::Escape, false}, KeyInput{Key::KeyQ, true}});
            // No case handles phase 8, so later calls reach the default branch and the success
            // line is printed once.
            state.phase = 8;
            std::fputs(SMOKE_PASSED.data(), out);
            std::fputc('\n', out);
            std::fflush(out);
            return SmokeStep{.failure = std::nullopt, .passed = true};
        default: return {};
    }
}

}  // namespace

SmokeStep input_smoke_step(SmokeState& state, quillon_ecs::World& world, std::uint64_t frames, std::FILE* out) {
    // Tested before the phase runs, so a phase whose condition never comes true is reported by its
    // number instead of waiting forever.
    if (frames > SMOKE_TIMEOUT_FRAMES) {
        return fail(fmt::format("input smoke timed out in phase {} (requires a focused window and cursor confinement)",
                                state.phase));
    }
    // This call can change `state.phase`, and the test for phase 0 below sees the new value. The
    // call that leaves phase 0 is therefore already checked for capture errors.
    SmokeStep step = run_phase(state, world, frames, out);
    if (step.failure) return step;
    // Waiting for the window (and its focus) skips the capture check.
    if (state.phase == 0) return step;
    if (const auto& error = world.resource<quillon_input::PointerCapture>().error) {
        return fail(fmt::format("native pointer capture: {}", *error));
    }
    return step;
}

}  // namespace quillon_demo::input_smoke
