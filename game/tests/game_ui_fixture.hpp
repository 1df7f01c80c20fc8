#pragma once
// Small game UI worlds for the tests: an input map with the demo's UI actions bound to
// keys, UI systems with hand-made windows, and a world that can run UI frames (render
// scene, DejaVu Sans, translations, frame time).

#include "quillon_demo/game_ui.hpp"

#include <quillon_core/time.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/def/node.hpp>
#include <quillon_ui/def/window.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quillon_demo::testing {

/// A UI action of `ui_input`: its key, id and binding key.
struct UiTestAction {
    std::string_view name;
    quillon_defs::DefId id;
    quillon_input::mapping::Key key;
};

/// "core:language" on G and "core:ui_stats_toggle" on F2.
inline constexpr UiTestAction LANGUAGE_ACTION{"core:language", quillon_defs::DefId{1},
                                              quillon_input::mapping::Key::KeyG};
inline constexpr UiTestAction STATS_ACTION{"core:ui_stats_toggle", quillon_defs::DefId{2},
                                           quillon_input::mapping::Key::F2};

/// An input whose map holds `actions` (gameplay context, each bound to its key).
inline quillon_input::state::Input ui_input(std::span<const UiTestAction> actions) {
    quillon_input::mapping::ActionMap map;
    map.contexts.insert("gameplay");
    for (const UiTestAction& action : actions) {
        map.actions.emplace(action.id, quillon_input::mapping::ActionInfo{.context = "gameplay"});
        map.action_ids.emplace(std::string(action.name), action.id);
        quillon_input::mapping::Binding binding;
        binding.name = std::string(action.name) + "_key";
        binding.action = action.id;
        binding.source = action.key;
        map.bindings.push_back(std::move(binding));
    }
    map.default_bindings = map.bindings;
    return quillon_input::state::Input(std::move(map));
}

inline quillon_input::state::Input ui_input(std::initializer_list<UiTestAction> actions) {
    return ui_input(std::span<const UiTestAction>(actions.begin(), actions.size()));
}

/// A UI system with one window per name, each a panel holding `root`, none open.
inline quillon_ui::system::UiSystem ui_with_windows(
    std::initializer_list<std::string_view> names,
    const quillon_ui::def::NodeDef& root = quillon_ui::def::NodeDef(quillon_ui::def::Panel{})) {
    quillon_ui::system::UiSystem system;
    system.default_font_family = "DejaVu Sans";
    for (const std::string_view name : names) {
        quillon_ui::def::UiWindowDef window;
        window.root = root;
        system.window_defs.emplace(std::string(name), quillon_ui::system::UiWindowEntry{.def = std::move(window)});
        system.window_names.insert(std::string(name));
    }
    return system;
}

/// A world that runs game UI frames: `GameUi` over `system` (statistics action F2), input,
/// frame time (1/60 s), English translations, DejaVu Sans and a render scene.
inline quillon_ecs::World game_ui_world(quillon_ui::system::UiSystem system = ui_with_windows({})) {
    quillon_ecs::World world;
    world.insert_resource(quillon_render::RenderScene{});
    static const auto fonts = quillon_vfs::DirSource::create("/usr/share/fonts/truetype/dejavu").value();
    quillon_render::text::TextSystem text;
    EXPECT_TRUE(quillon_render::text::load_font_file(text, *fonts, {"DejaVu Sans", "DejaVuSans.ttf"}).has_value());
    world.insert_resource(std::move(text));
    world.insert_resource(quillon_localization::Localization("en", "en"));
    quillon_core::time::FrameTime time;
    time.delta = quillon_core::Duration::from_nanos(16'666'667);
    world.insert_resource(time);
    world.insert_resource(ui_input({LANGUAGE_ACTION, STATS_ACTION}));
    ui::GameUi game_ui;
    game_ui.ui = std::move(system);
    game_ui.stats_toggle_action = STATS_ACTION.id;
    world.insert_resource(std::move(game_ui));
    return world;
}

/// One fixed step of `world`'s input without new events.
inline void fixed_step(quillon_ecs::World& world) { world.resource_mut<quillon_input::state::Input>().update_fixed(); }

/// One fixed step of `world`'s input with `key` going down (`down`) or up.
inline void fixed_key(quillon_ecs::World& world, quillon_input::mapping::Key key, bool down) {
    auto& input = world.resource_mut<quillon_input::state::Input>();
    input.push_event(quillon_input::state::KeyInput{key, down});
    input.update_fixed();
}

}  // namespace quillon_demo::testing
