/*
 * Moves loaded content into the app's world as resources, from render assets and text to
 * definitions and hot-reload state. The order follows the moves: tile sets are built while
 * `content.defs` is still whole, and only then do the definitions become one shared read-only
 * database. UI and audio are optional. A failure in the tile sets or the audio ends the install
 * with an error, and what was inserted before it stays in the world.
 */
#include "quillon/content_install.hpp"

#include "quillon/reload_hooks.hpp"
#include "reload_poll.hpp"
#include "reload_state.hpp"

#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_mods/mount.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/set_build.hpp>
#include <quillon_ui/model.hpp>

#include <memory>
#include <string>

namespace quillon::content {

using quillon_ecs::World;

quillon::Expected<void, quillon::BoxedError> install_content(quillon_core::app::App& app, LoadedContent content) {
    World& world = app.world();
    world.insert_resource_if_absent(quillon_render::RenderScene{});
    // A scene that is already there keeps its other fields. The assets must be in place before the
    // tile sets are built, because the builder works on the scene's assets.
    world.resource_mut<quillon_render::RenderScene>().assets = std::move(content.render_assets);
    world.insert_resource(std::move(content.text));

    {
        const std::shared_ptr<quillon_vfs::Vfs> files = quillon_mods::mount_mod_assets(content.mods);
        auto tile_sets = quillon_tilemap::set::build_tile_set(
            content.defs, world.resource_mut<quillon_render::RenderScene>().assets, *files);
        if (!tile_sets) return quillon::unexpected(quillon::make_error<quillon::MessageError>(tile_sets.error()));
        world.insert_resource(std::move(*tile_sets));
    }
    world.insert_resource(quillon_input::state::Input(std::move(content.input_map)));
    world.insert_resource(std::move(content.localization));
    if (content.ui) {
        world.insert_resource(std::move(*content.ui));
        world.insert_resource_if_absent(quillon_ui::model::UiModel{});
    }
    if (content.audio) {
        auto audio = quillon_audio::system::create_audio_system();
        if (!audio)
            return quillon::unexpected(
                quillon::make_error<quillon_audio::system::AudioError>(std::move(audio).error()));
        // The audio system enters the world only after its bus graph was built, so a failed build
        // inserts none.
        if (auto built = quillon_audio::system::build_bus_graph(*audio, std::move(*content.audio)); !built) {
            return quillon::unexpected(
                quillon::make_error<quillon_audio::system::AudioError>(std::move(built).error()));
        }
        world.insert_resource(std::move(*audio));
    }

    // The last use of `content.defs`. `Defs` and `DebugDefs` below share this one database.
    const auto database = std::make_shared<const quillon_defs::database::DefDatabase>(std::move(content.defs));
    world.insert_resource(Defs{database});
    world.insert_resource(LoadedMods{loaded_mod_entries(content.mods)});
    world.insert_resource(ModAssets{quillon_mods::mount_mod_assets(content.mods)});
    world.insert_resource(std::move(content.report));
    world.insert_resource(quillon_debug::DebugDefs{database});
    world.insert_resource_if_absent(quillon_debug::HotReloadStatus{});
    world.insert_resource_if_absent(reload::ReloadHooks{});

    ReloadSetup& setup = content.reload;
    if (!setup.registrars.empty()) {
        world.insert_resource_if_absent(DefComponentRegistrars{});
        auto& registrars = world.resource_mut<DefComponentRegistrars>().registrars;
        // Appended, so registrars that are already in the resource stay ahead of these.
        for (Registrar& registrar : setup.registrars) registrars.push_back(std::move(registrar));
    }
    std::optional<reload::ContentWatch> watch;
    if (setup.watch_root) watch = reload::start_content_watch(*setup.watch_root);
    // Read before `watch` is moved into the state, so the test below does not rest on a moved-from
    // optional.
    const bool watching = watch.has_value();
    world.insert_resource(reload::ContentState{std::move(watch), std::move(setup.settings), {}});
    // Without a running watch the state is still inserted, but no poll system is added.
    if (watching) {
        app.add_systems(quillon_core::app::CoreSchedule::FrameStart,
                        quillon_ecs::system(std::string(RELOAD_POLL_SYSTEM), reload::poll)
                            .in_set(quillon_core::app::FrameStartSet::Late));
    }
    return {};
}

}  // namespace quillon::content
