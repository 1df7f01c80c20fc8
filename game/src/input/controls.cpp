/*
 * Drives the camera, the menu, the drag selection and the player-moved sprites from input. tick
 * runs on simulation steps and changes the Controls resource, while update copies zoom and camera
 * position from it into the render scene. Both combine the controls' zoom with the stage's content
 * fit, so pointer positions and the drawn picture agree. While the menu is open, tick stops after
 * the quit, menu and confirm actions.
 */
#include "quillon_demo/controls.hpp"

#include "log_targets.hpp"

#include "quillon_demo/scenes.hpp"
#include "quillon_demo/stage_view.hpp"
#include "quillon_demo/time_controls.hpp"

#include <quillon/window_resources.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/math.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/state.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_window/window.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_demo::controls {

namespace {

constexpr float CAMERA_LIMIT = 1e9f;

using Point = std::array<float, 2>;

// How the pointer meets the world: the view's corner and half size (the stage below the
// top bar when the render scene has one, else the window, else 480 × 270) and the factor
// the view's zoom carries beyond the controls' own.
struct PointerView {
    Point origin{0.0f, 0.0f};
    Point half{480.0f, 270.0f};
    float fit = 1.0f;
};

PointerView pointer_view(const quillon_ecs::World& world) {
    PointerView view;
    // The sources are tried from weakest to strongest: the defaults stand without a window, and a
    // stage rectangle replaces the window's size when there is one.
    if (const auto* window = world.get_resource<quillon::runtime::WindowState>()) {
        view.half = {static_cast<float>(window->width) * 0.5f, static_cast<float>(window->height) * 0.5f};
    }
    if (const auto* scene = world.get_resource<quillon_render::RenderScene>()) {
        if (const auto rect = stage::view_rect(world, *scene)) {
            view.origin = {rect->x, rect->y};
            view.half = {rect->width * 0.5f, rect->height * 0.5f};
        }
        view.fit = stage::content_fit(world, *scene);
    }
    return view;
}

// Measures from the centre of the view. With zoom 2, fit 1, camera 0, origin 0 and half width 480,
// screen x 580 gives (580 - 480) / 2 = 50.
Point to_world(const Controls& controls, float x, float y, const PointerView& view) {
    const float zoom = controls.zoom * view.fit;
    return {controls.camera[0] + (x - view.origin[0] - view.half[0]) / zoom,
            controls.camera[1] + (y - view.origin[1] - view.half[1]) / zoom};
}

// Flips the menu when its contexts can be set; a refusal keeps the menu and the stack.
void toggle_menu(quillon_input::state::Input& input, Controls& controls) {
    const bool open = !controls.menu_open;
    // The contexts are switched before menu_open changes, so the flag and the input stack cannot
    // disagree after a refusal.
    if (auto set = input.set_contexts(setup_input_contexts(open)); !set) {
        quillon::log::warn(CONTROLS_LOG, "Input context switch refused: {}", set.error());
        return;
    }
    controls.menu_open = open;
    controls.title_dirty = true;
    quillon::log::info(CONTROLS_LOG, "Input context: {}", open ? "menu" : "gameplay");
}

}  // namespace

// Does nothing when the menu is already in the wanted state. A refused switch is only logged, so
// callers that need to know must read menu_open afterwards.
void set_menu_open(quillon_ecs::World& world, bool open) {
    auto& controls = world.resource_mut<Controls>();
    if (controls.menu_open != open) toggle_menu(world.resource_mut<quillon_input::state::Input>(), controls);
}

std::array<float, 2> screen_to_world(const quillon_ecs::World& world, const Controls& controls, float x, float y) {
    return to_world(controls, x, y, pointer_view(world));
}

// The inverse of screen_to_world: with zoom 2, fit 1, camera 0, origin 0 and half width 480, world
// x 50 gives 50 * 2 + 480 = 580. Both must change together.
std::array<float, 2> world_to_screen(const quillon_ecs::World& world, const Controls& controls, float x, float y) {
    const PointerView view = pointer_view(world);
    const float zoom = controls.zoom * view.fit;
    return {(x - controls.camera[0]) * zoom + view.half[0] + view.origin[0],
            (y - controls.camera[1]) * zoom + view.half[1] + view.origin[1]};
}

void tick(quillon_ecs::World& world) {
    const auto& time = world.resource<quillon_core::time::SimulationTime>();
    const std::uint64_t sim_tick = time.tick;
    // The step is whole seconds plus nanoseconds; 16,000,000 ns with no whole seconds gives 0.016.
    const float dt = static_cast<float>(time.step.secs()) + static_cast<float>(time.step.subsec_nanos()) / 1e9f;
    const Actions actions = world.resource<Actions>();
    const scenes::Scene scene = world.resource<quillon_core::state::State<scenes::Scene>>().value;
    const PointerView view = pointer_view(world);
    const auto* clock = world.get_resource<quillon_core::game_clock::GameClock>();
    const bool paused = clock && clock->paused;

    auto& input = world.resource_mut<quillon_input::state::Input>();
    auto& controls = world.resource_mut<Controls>();
    auto& capture = world.resource_mut<quillon_input::PointerCapture>();

    const bool menu = input.action_state(actions.menu).just_pressed;
    const bool quit = input.action_state(actions.quit).just_pressed;
    const bool confirm = input.action_state(actions.confirm).just_pressed;
    const bool reset = input.action_state(actions.reset).just_pressed;
    const float move_x = input.action_state(actions.move_x).value;
    const float move_y = input.action_state(actions.move_y).value;
    const float pan_x = input.action_state(actions.pan_x).value;
    const float pan_y = input.action_state(actions.pan_y).value;
    // Zoom input is dropped while the pointer is over the UI, so scrolling a panel does not also
    // zoom the world.
    const float zoom_held = controls.pointer_over_ui ? 0.0f : input.action_state(actions.zoom).value;
    const float zoom_delta = controls.pointer_over_ui ? 0.0f : input.action_state(actions.zoom_delta).value;
    const auto select = input.action_state(actions.select);
    const auto* press = input.fixed.press_positions.find(actions.select);
    std::optional<quillon_core::transform::Vec2> end;
    // The recorded release position is preferred, because the pointer may have moved on since the
    // button went up.
    if (const auto* release = input.fixed.release_positions.find(actions.select)) {
        end = *release;
    } else {
        end = input.fixed.pointer;
    }

    if (quit) world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    if (menu) toggle_menu(input, controls);
    if (confirm) quillon::log::info(CONTROLS_LOG, "Menu confirm action");
    // Tested after the toggle: the tick that opens the menu already stops here, and the tick that
    // closes it goes on to move the camera and sprites.
    if (controls.menu_open) {
        capture.set_enabled(false);
        return;
    }

    const bool sprites_scene = scene == scenes::Scene::Sprites;
    // Capture lasts only while select is held in the Sprites scene with the pointer off the UI; it
    // is set again on each tick that gets this far.
    capture.set_enabled(select.pressed && sprites_scene && !controls.pointer_over_ui);
    if (sprites_scene) {
        // A selection starts at the recorded press position, converted with the zoom and camera
        // from before this tick's changes.
        if (select.just_pressed && !controls.pointer_over_ui && press) {
            const Point start = to_world(controls, press->x, press->y, view);
            controls.selection = Selection{.start = start, .current = start};
        }
        // The release tick counts too, otherwise the rectangle would stop at the last position
        // seen while the button was held.
        if ((select.pressed || select.just_released) && controls.selection && end) {
            controls.selection->current = to_world(controls, end->x, end->y, view);
        }
    }

    // Zoom works as an exponent, so equal inputs scale by equal ratios. Holding zoom at 1 for
    // 0.016 s gives k = 0.032, a factor of about 1.033; no input gives exp(0) = 1. The clamp
    // limits one tick to a factor of e^4 before the zoom range applies.
    const float k = std::clamp(zoom_delta + zoom_held * dt * 2.0f, -4.0f, 4.0f);
    controls.zoom = std::clamp(quillon::math::exp(k) * controls.zoom, controls.min_zoom, controls.max_zoom);
    // A drag moves the view by as many pixels as the pointer went.
    const float view_zoom = controls.zoom * view.fit;
    // Uses the zoom just computed. At a view zoom of 2, a 10 pixel pan shifts the camera by 5
    // world units the opposite way, so the world follows the pointer.
    controls.camera[0] = std::clamp(controls.camera[0] - pan_x / view_zoom, -CAMERA_LIMIT, CAMERA_LIMIT);
    controls.camera[1] = std::clamp(controls.camera[1] - pan_y / view_zoom, -CAMERA_LIMIT, CAMERA_LIMIT);

    // Comes after zooming and panning, so reset wins over both when they arrive in the same tick.
    if (reset) {
        controls.zoom = 1.0f;
        controls.camera = {0.0f, 0.0f};
        controls.selection.reset();
        capture.set_enabled(false);
    }

    const bool pins = scene == scenes::Scene::City;
    // In the City scene, movement and sprite scale are divided by the controls' zoom to cancel it
    // on screen: at zoom 2 both are halved in world units.
    const float screen_unit = pins ? 1.0f / controls.zoom : 1.0f;
    // Never below 1, so only long inputs are shortened. (1, 1) has length 1.414 and becomes about
    // (0.707, 0.707), while a half push (0.5, 0) keeps its half speed.
    const float length = std::max(std::hypot(move_x, move_y), 1.0f);
    const float speed = MOVE_SPEED * screen_unit * dt;
    const Point step{move_x / length * speed, move_y / length * speed};
    // Derived from the tick number instead of added up, so the same tick gives the same rotation
    // without accumulated error.
    const float spin = static_cast<float>(sim_tick) * SPIN_PER_TICK;
    quillon_ecs::QueryState<quillon_core::transform::Transform2d, const Controlled,
                            quillon_render::assets::SpriteVisual>
        sprites;
    sprites.for_each(world, [&](quillon_core::transform::Transform2d& transform, const Controlled& controlled,
                                quillon_render::assets::SpriteVisual& visual) {
        // Reset sends the sprites home even while the clock is paused; a pause only blocks their
        // steps.
        if (reset) {
            transform.translation = {controlled.home[0], controlled.home[1]};
        } else if (!paused) {
            transform.translation.x += step[0];
            transform.translation.y += step[1];
        }
        visual.rotation = spin;
        if (pins) visual.scale = {CONTROLLED_SPRITE_SCALE * screen_unit, CONTROLLED_SPRITE_SCALE * screen_unit};
    });
}

void update(quillon_ecs::World& world) {
    auto& controls = world.resource_mut<Controls>();
    const bool title_dirty = controls.title_dirty;
    // Cleared before the early return below, so one menu change triggers one title rewrite.
    controls.title_dirty = false;
    auto& scene = world.resource_mut<quillon_render::RenderScene>();
    scene.camera.zoom = controls.zoom * stage::content_fit(world, scene);
    scene.camera.position = controls.camera;
    // The title is the render frame's clock line, which marks the open menu: forgetting the
    // last one written has this frame write it again.
    if (!title_dirty) return;
    if (auto* title = world.get_resource_mut<time_controls::ClockTitle>()) title->text.clear();
}

void add_update_system(quillon_core::app::App& app) {
    app.add_systems(quillon_core::app::CoreSchedule::Update,
                    quillon_ecs::system("quillon_demo::controls::update", update).ambiguous_with_all());
}

}  // namespace quillon_demo::controls
