/*
 * Prepares the world for the demo's input and interface. register_demo_actions resolves action
 * names to ids, stores them as one resource per feature, checks the context stacks, registers the
 * selection texture, and then hands over to the time controls, text and UI setup. It needs Input,
 * RenderScene and Defs in the world beforehand. It stops at the first failure, and resources
 * inserted before that point stay in the world.
 */
#include "quillon_demo/actions.hpp"
#include "quillon_demo/game_ui.hpp"

#include "quillon_demo/text.hpp"

#include "quillon_demo/time_controls.hpp"

#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>

#include <fmt/format.h>

namespace quillon_demo {

using quillon::unexpected;

quillon::Expected<ActionId, std::string> require_demo_action(const quillon_input::mapping::ActionMap& map,
                                                             std::string_view name) {
    if (auto id = map.action_id(name)) return *id;
    return unexpected(fmt::format("demo requires ActionDef '{}'", name));
}

// Turns the render error into plain text, so texture failures can leave through the same string
// error as missing actions.
quillon::Expected<quillon_render::atlas::TextureHandle, std::string> texture_or_text(
    quillon::Expected<quillon_render::atlas::TextureHandle, quillon_render::RenderError> registered) {
    if (registered) return *registered;
    return unexpected(registered.error().to_string());
}

namespace {

// Looks each name up in order into the fields `out` points at; the first missing name fails.
template <std::size_t N>
quillon::Expected<void, std::string> look_up(const quillon_input::mapping::ActionMap& map,
                                             const std::array<std::string_view, N>& names,
                                             const std::array<ActionId*, N>& out) {
    // Names and targets are paired by index, and the shared N makes a length mismatch a compile
    // error. A wrong order still compiles and would bind ids to the wrong fields.
    for (std::size_t i = 0; i < N; ++i) {
        auto id = require_demo_action(map, names[i]);
        if (!id) return unexpected(std::move(id).error());
        *out[i] = *id;
    }
    return {};
}

}  // namespace

quillon::Expected<void, std::string> register_demo_actions(quillon_ecs::World& world, std::string font_family) {
    auto& input = world.resource_mut<quillon_input::state::Input>();

    controls::Actions actions;
    // The pointers must follow the order of controls::ACTION_NAMES entry by entry, because only
    // the position links a name to its field.
    if (auto found =
            look_up(input.map(), controls::ACTION_NAMES,
                    {&actions.move_x, &actions.move_y, &actions.zoom, &actions.reset, &actions.menu, &actions.quit,
                     &actions.confirm, &actions.pan_x, &actions.pan_y, &actions.zoom_delta, &actions.select});
        !found) {
        return found;
    }
    // Tries both stacks at start-up, so a bad context fails setup rather than the first menu
    // toggle. Ending on false leaves the menu closed.
    for (const bool menu_open : {false, true, false}) {
        if (auto set = input.set_contexts(controls::setup_input_contexts(menu_open)); !set) return set;
    }
    world.insert_resource(actions);

    auto& scene = world.resource_mut<quillon_render::RenderScene>();
    auto texture = texture_or_text(
        scene.assets.atlas.register_texture(SELECTION_TEXTURE, 1, 1, quillon::Bytes{255, 255, 255, 255}));
    if (!texture) return unexpected(std::move(texture).error());
    world.insert_resource(controls::Controls{.selection_texture = *texture});

    const auto& map = world.resource<quillon_input::state::Input>().map();
    camera::CameraActions camera_actions;
    // The count is written out because it cannot be deduced from braced lists; the call above
    // deduces it from ACTION_NAMES.
    if (auto found = look_up<6>(
            map,
            {"core:move_x", "core:move_y", "core:select", "core:zoom_delta", "core:camera_shake", "core:camera_pixel"},
            {&camera_actions.move_x, &camera_actions.move_y, &camera_actions.select, &camera_actions.zoom_delta,
             &camera_actions.camera_shake, &camera_actions.camera_pixel});
        !found) {
        return found;
    }
    world.insert_resource(camera_actions);
    world.insert_resource(camera::CameraSceneState{});

    sprites::SpritesActions sprites_actions;
    if (auto found = look_up<1>(map, {"core:sprites_hide"}, {&sprites_actions.hide}); !found) return found;
    world.insert_resource(sprites_actions);

    tweens::TweensActions tweens_actions;
    if (auto found =
            look_up<2>(map, {"core:select", "core:tween_reduced"}, {&tweens_actions.select, &tweens_actions.reduced});
        !found) {
        return found;
    }
    world.insert_resource(tweens_actions);

    if (auto time = time_controls::register_time_actions(world); !time) return time;
    if (auto text = text::setup_text_ui(world, std::move(font_family)); !text) return text;
    // Held by value, so the UI build does not work from a reference into the world it is also
    // given.
    const quillon::content::Defs defs = world.resource<quillon::content::Defs>();
    return ui::build_game_ui_model(world, defs);
}

}  // namespace quillon_demo

namespace quillon_demo::controls {

// Builds the stack for both setup and toggle_menu. With false it is gameplay, global; with true it
// is gameplay, menu, global, where only menu is modal.
std::vector<quillon_input::state::SceneInputContext> setup_input_contexts(bool menu_open) {
    std::vector<quillon_input::state::SceneInputContext> contexts;
    contexts.push_back({.name = "gameplay", .modal = false});
    if (menu_open) contexts.push_back({.name = "menu", .modal = true});
    contexts.push_back({.name = "global", .modal = false});
    return contexts;
}

}  // namespace quillon_demo::controls
