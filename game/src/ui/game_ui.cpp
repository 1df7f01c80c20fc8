/*
 * Builds the game's UI state and puts it into the world. build_game_ui_model gathers the UI
 * system, the starting model and the resolved stats action into one GameUi resource, then adds the
 * accessors through which the drive and agent code reach the UI. It reads the TextUi, Input and,
 * when no UI system is waiting, RenderScene resources, so these must be in place first. Afterwards
 * tick needs GameUi on each call to watch for the stats key.
 */
#include "quillon_demo/game_ui.hpp"

#include "quillon_demo/scenes.hpp"
#include "quillon_demo/text.hpp"
#include "quillon_demo/ui_model.hpp"

#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/windows.hpp>
#include <quillon_ui/theme/load.hpp>

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <utility>

namespace quillon_demo::ui {

using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

namespace {

void set(UiModel& model, std::string_view key, UiValue value) {
    quillon_ui::model::model_set(model, key, std::move(value));
}

void set_text(UiModel& model, std::string_view key, std::string_view text) {
    quillon_ui::model::model_set_text(model, key, text);
}

}  // namespace

// Gives the UI's keys a value before the first event or refresh, so that windows bound to them
// have something to show. Several values repeat a starting state kept elsewhere and have to change
// together with it.
UiModel initial_ui_model() {
    UiModel model;
    set_text(model, "stats.tab", "stats");
    set_text(model, "saves.pick", "");
    set(model, "ui.reduce_motion", UiValue::boolean(false));
    set(model, "map.brightness", UiValue::number(1.0));
    set(model, "map.present", UiValue::boolean(false));
    set_text(model, "title", "");
    set_text(model, "detail", "");
    set_text(model, "audio.status", "");
    set(model, "audio.master", UiValue::number(1.0));
    set_text(model, "saves.status", "");
    set_text(model, "saves.manual", "");
    set(model, "saves.autosave", UiValue::boolean(false));
    set(model, "saves.keep", UiValue::number(3.0));
    set_text(model, "scene.current", "");
    set_text(model, "scene.index", "");
    // A placeholder for the time before a frame rate has been measured.
    set_text(model, "ui.fps", "-- fps");
    set_text(model, "stats.open", "active");
    // Two keys for each scene, a text under "scene." and a flag under "scene.on.", both built from
    // scene_name. A scene added to USER_ORDER gets its keys without a change here.
    for (const scenes::Scene scene : scenes::USER_ORDER) {
        set_text(model, fmt::format("scene.{}", scenes::scene_name(scene)), "");
        set(model, fmt::format("scene.on.{}", scenes::scene_name(scene)), UiValue::boolean(false));
    }
    set_text(model, "gallery.tab", "controls");
    set(model, "gallery.controls_enabled", UiValue::boolean(true));
    set(model, "gallery.check", UiValue::boolean(true));
    set(model, "gallery.switch", UiValue::boolean(false));
    set(model, "gallery.slider", UiValue::number(40.0));
    set_text(model, "gallery.input", "");
    set(model, "gallery.count", UiValue::number(3.0));
    set_text(model, "gallery.radio", "med");
    set_text(model, "gallery.select", "beta");
    set_text(model, "gallery.select_items", "");
    set_text(model, "gallery.date", "");
    set_text(model, "gallery.moment", "");
    set_text(model, "gallery.color", "#3B82F6C0");
    set(model, "gallery.palette", UiValue::list({"#EF4444", "#F59E0B", "#10B981", "#3B82F6", "#8B5CF6", "#EC4899"}));
    set(model, "gallery.progress", UiValue::number(0.0));
    set(model, "gallery.busy", UiValue::boolean(true));
    set_text(model, "gallery.image", "textures/pulse.png");
    set(model, "gallery.items", UiValue::list({"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta"}));
    set_text(model, "gallery.accordion", "");
    set(model, "gallery.expander", UiValue::boolean(false));
    set(model, "gallery.split", UiValue::number(0.35));
    // The same word that the gallery's theme handler takes to mean no override; "Dark" below is
    // the label it writes for that choice.
    set_text(model, "gallery.theme", "default");
    set_text(model, "ui.theme_name", "Dark");
    // Matches the UiScale of 1.0 that build_game_ui_model inserts. This is the text of the choice,
    // while UiScale holds the number in use.
    set_text(model, "gallery.scale", "1.0");
    set_text(model, "gallery.lang", "en");
    set_text(model, "gallery.status", "");
    set(model, "gallery.people.sel", UiValue::number(-1.0));
    set(model, "gallery.tree.sel", UiValue::number(-1.0));
    set(model, "gallery.stick", UiValue::pair(0.0f, 0.0f));
    // Written the way the gallery's stick_text formats the pair (0, 0), so the label does not
    // change its form at the first movement.
    set_text(model, "gallery.stick_text", "x 0.00, y 0.00");
    set(model, "vp3d.width", UiValue::number(920.0));
    set(model, "vp3d.height", UiValue::number(560.0));
    set_text(model, "vp3d.picked", "");
    set(model, "vp3d.wireframe", UiValue::boolean(true));
    return model;
}

// Tells the drive code where this game keeps its UI system: inside GameUi and not as a resource of
// its own. Both lookups return null while GameUi does not exist, so a caller may ask before the UI
// is built.
quillon::drive::ui::UiHome game_ui_home() {
    return quillon::drive::ui::UiHome{
        .find = [](const quillon_ecs::World& world) -> const quillon_ui::system::UiSystem* {
            const auto* game_ui = world.get_resource<GameUi>();
            return game_ui != nullptr ? &game_ui->ui : nullptr;
        },
        .find_mut = [](quillon_ecs::World& world) -> quillon_ui::system::UiSystem* {
            auto* game_ui = world.get_resource_mut<GameUi>();
            return game_ui != nullptr ? &game_ui->ui : nullptr;
        },
    };
}

quillon::agent::UiAccess game_ui_access() {
    return quillon::drive::ui::make_ui_access(quillon::drive::ui::BeforeFirstFrame::EmptyTree);
}

// Everything that can fail comes before the first insert, so an error leaves no GameUi, UiScale or
// accessor behind. The UI system is the exception: it is taken out of the world at the start and
// is not put back on an error.
quillon::Expected<void, std::string> build_game_ui_model(quillon_ecs::World& world,
                                                         const quillon::content::Defs& defs) {
    // Copied, because the string is still needed after the world has been changed below.
    const std::string font_family = world.resource<text::TextUi>().font_family;
    // A UI system already in the world is taken over and moved into GameUi, so there is one owner.
    // Only without one are the definitions loaded.
    std::optional<quillon_ui::system::UiSystem> system = world.remove_resource<quillon_ui::system::UiSystem>();
    if (!system) {
        const auto& scene = world.resource<quillon_render::RenderScene>();
        // The database is needed only on this path; a UI system that was handed over works without
        // it.
        if (!defs.database) return quillon::unexpected(std::string("game UI built without loaded definitions"));
        auto loaded = quillon_ui::theme::load_ui_defs(*defs.database, font_family, scene.assets);
        if (!loaded) return quillon::unexpected(std::move(loaded).error());
        system.emplace(std::move(*loaded));
    }
    // Resolved once here and stored, so tick does not look the action up by name each frame. A
    // missing action is returned as an error.
    auto stats_toggle =
        require_demo_action(world.resource<quillon_input::state::Input>().map(), "core:ui_stats_toggle");
    if (!stats_toggle) return quillon::unexpected(std::move(stats_toggle).error());

    world.insert_resource(quillon_ui::scale::UiScale{1.0f});
    // The UI system is moved in, so the local optional must not be used after this point.
    GameUi game_ui{
        .ui = std::move(*system),
        .events = {},
        .model = initial_ui_model(),
        .stats_toggle_action = *stats_toggle,
        .pointer_snapshot = std::nullopt,
        .slot_list_timer = std::numeric_limits<float>::max(),
        .fps_seconds = 0.0f,
        .fps_frames = 0,
        .nav_key_latch = {},
        .disabled = false,
        .reduce_motion_key_latch = false,
        .reduce_motion_override = std::nullopt,
    };
    world.insert_resource(std::move(game_ui));
    world.insert_resource(game_ui_home());
    world.insert_resource(game_ui_access());
    return {};
}

void tick(quillon_ecs::World& world) {
    const auto& input = world.resource<quillon_input::state::Input>();
    // just_pressed is true for the press and not for the time the key is held, so one press
    // toggles the window once.
    if (!input.action_state(world.resource<GameUi>().stats_toggle_action).just_pressed) return;
    quillon_ui::system::toggle_window(world.resource_mut<GameUi>().ui, STATS_WINDOW);
}

}  // namespace quillon_demo::ui
