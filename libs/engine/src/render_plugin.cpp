/*
 * Sets up rendering in an app: it inserts the render resources, adds the camera and sprite frame
 * drivers, registers the render definition kinds and queues the render save codecs.
 */
#include "quillon/plugins/render_plugin.hpp"

#include "camera2d.hpp"
#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/registration.hpp>
#include <quillon_render/save_codecs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/sprites.hpp>
#include <quillon_save/codecs.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult RenderPlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    world.insert_resource(quillon_render::RenderScene{});
    world.insert_resource(quillon_render::RenderDiagnostics{});
    world.insert_resource(quillon_render::FrameCapture{});
    world.insert_resource(quillon_render::sprites::SpriteAutoRender{true});
    app.add_frame_driver(quillon::camera2d::drive_camera2d);
    app.add_frame_driver(quillon_render::sprites::collect_sprites);
    auto registered = quillon_render::register_render_def_kinds(DefComponents::get_or_create(app).registry);
    if (!registered) {
        // Returning here leaves the resources and frame drivers added above in the app, but the
        // save codecs are not queued.
        return quillon::unexpected(
            quillon::make_error<quillon_defs::registry::RegistryError>(std::move(registered).error()));
    }
    // Only queued: the function runs when `Saves` is created or the pending codecs are applied, so
    // `Saves` need not exist yet.
    quillon_save::codecs::save_codecs_mut(world).push(quillon_render::save::register_render_saves);
    return {};
}

}  // namespace quillon::plugins
