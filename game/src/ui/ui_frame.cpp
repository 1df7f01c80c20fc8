#include "quillon_demo/ui_frame.hpp"

#include "quillon_demo/game_menu.hpp"
#include "quillon_demo/overlays.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/stage_view.hpp"
#include "quillon_demo/ui_events.hpp"
#include "quillon_demo/ui_model.hpp"
#include "quillon_demo/viewport3d.hpp"

#include <quillon/drive/ui.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_localization/miss_log.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/model.hpp>

#include <utility>

namespace quillon_demo::ui {

namespace {

namespace drive = quillon::drive::ui;

// Each key a translation was missing for, once per run, with the locales that lacked it.
void log_missing_translations(quillon_ecs::World& world) {
    auto& log = world.init_resource<quillon_localization::MissLog>();
    const auto& localization = world.resource<quillon_localization::Localization>();
    for (const auto& miss : log.take_new(localization)) {
        quillon::log::warn(LOG_TARGET, "translation '{}' is missing in {}", miss.key, miss.locales_text());
    }
}

}  // namespace

std::string reduce_motion_text(std::optional<bool> choice) {
    if (!choice) return "None";
    return *choice ? "Some(true)" : "Some(false)";
}

bool step_reduce_motion(GameUi& game_ui, bool held) {
    if (held && !game_ui.reduce_motion_key_latch) {
        std::optional<bool>& choice = game_ui.reduce_motion_override;
        if (!choice) {
            choice = true;
        } else if (*choice) {
            choice = false;
        } else {
            choice.reset();
        }
        quillon::log::info(LOG_TARGET, "UI reduced motion: {}", reduce_motion_text(choice));
    }
    game_ui.reduce_motion_key_latch = held;
    return game_ui.reduce_motion_override.value_or(false);
}

namespace {

// Over a pixel frame the UI keeps its own scale: the surface is the window in window
// pixels, and the pointer and touches, which the input maps onto the pixel frame, are
// mapped back (the frame's integer scale and its offset in the window).
void lay_out_over_window(const quillon_ecs::World& world, drive::UiInputFrame& frame) {
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    const auto* pixels = world.get_resource<quillon_render::camera::VirtualResolution>();
    if (!frame.pixel_scale || window == nullptr || pixels == nullptr) return;
    const float scale = *frame.pixel_scale;
    const auto to_window = [&](float& x, float& y) {
        x = x * scale + pixels->offset[0];
        y = y * scale + pixels->offset[1];
    };
    if (frame.pointer) to_window((*frame.pointer)[0], (*frame.pointer)[1]);
    for (drive::UiTouch& touch : frame.touches) to_window(touch.x, touch.y);
    frame.pixel_scale.reset();
    frame.width = static_cast<float>(window->width);
    frame.height = static_cast<float>(window->height);
    frame.scale_factor = static_cast<float>(window->scale_factor);
}

}  // namespace

drive::UiInputFrame game_ui_input(const quillon_ecs::World& world, GameUi& game_ui) {
    drive::UiInputFrame frame = drive::gather_ui_input(world, game_ui.nav_key_latch);
    lay_out_over_window(world, frame);
    game_ui.pointer_snapshot = frame.pointer;
    return frame;
}

UiFrameOutcome run_game_ui_frame(quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    // The resources the frame cannot do without: a missing one stops the program here.
    const auto& input = world.resource<quillon_input::state::Input>();
    (void)world.resource<quillon_core::time::FrameTime>();
    (void)world.resource<quillon_localization::Localization>();
    (void)world.resource<quillon_render::text::TextSystem>();

    const float scale = drive::frame_ui_scale(world);
    const bool f4_held = input.frame.keys_held.contains(REDUCE_MOTION_KEY);
    auto& game_ui = world.resource_mut<GameUi>();
    game_ui.ui.base_scale = scale;
    const bool reduce_motion = step_reduce_motion(game_ui, f4_held);
    game_ui.ui.animations_off = reduce_motion;
    quillon_ui::model::model_set(game_ui.model, "ui.reduce_motion", quillon_ui::model::UiValue::boolean(reduce_motion));

    const drive::UiInputFrame frame = game_ui_input(world, game_ui);

    UiFrameOutcome outcome = world.resource_scope<GameUi>([&](quillon_ecs::World& w, GameUi& ui) -> UiFrameOutcome {
        auto output = drive::run_ui_frame_in(w, ui.ui, ui.model, scene, frame);
        for (const std::string& path : quillon_ui::system::take_missing_bindings(ui.ui)) {
            quillon::log::warn(LOG_TARGET, "UI binding '{}' is missing from the model", path);
        }
        if (!output) return std::move(output).error();
        ui.events.insert(ui.events.end(), std::make_move_iterator(output->events.begin()),
                         std::make_move_iterator(output->events.end()));
        return UiFrameFlags{.text_input = output->text_input,
                            .keyboard_focus = output->keyboard_focus,
                            .escape_closes = output->escape_closes,
                            .pointer_over_ui = output->pointer_over_ui,
                            .hand_cursor = output->hand_cursor};
    });
    log_missing_translations(world);
    return outcome;
}

void update_game_ui(std::uint64_t frames, quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    // The lists this step owns start empty; their storage is kept.
    scene.ui.sprites.clear();
    scene.ui_below.sprites.clear();
    scene.debug_lines.clear();
    scene.debug_lines_3d.clear();

    // The 2D scenes draw below the top bar as the UI laid it out in the last frame.
    stage::place_stage(world, scene);
    overlays::draw_scene_overlay(world, scene);
    overlays::draw_world_overlays(world, scene);
    if (scenes::current_scene(world) == scenes::Scene::Mesh3d) mesh3d::update_viewport3d(frames, world, scene);

    // After a failed UI frame only the drawing above goes on, until a reload.
    if (world.resource<GameUi>().disabled) return;
    sync_menu_window(world);
    refresh_ui_model(world);
    apply_ui_events(world, run_game_ui_frame(world, scene));
}

}  // namespace quillon_demo::ui
