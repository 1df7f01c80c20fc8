#include "quillon/plugins/save_plugin.hpp"

#include "quillon/content.hpp"
#include "quillon/saves.hpp"

#include <quillon_core/app.hpp>
#include <quillon_save/core_codecs.hpp>

namespace quillon::plugins {

void register_from_def_codec(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<content::FromDef>(registry, "engine:from_def", 1, {});
}

quillon_core::plugin::BuildResult SavePlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    quillon_save::codecs::SaveCodecs& queue = quillon_save::codecs::save_codecs_mut(world);
    queue.push(quillon_save::register_core_codecs);
    queue.push(register_from_def_codec);
    if (world.contains_resource<saves::Saves>()) {
        saves::apply_pending_codecs(world);
    } else {
        world.insert_resource(saves::Saves::from_world(world));
    }
    return {};
}

}  // namespace quillon::plugins
