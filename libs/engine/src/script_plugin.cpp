/*
 * Registers the script and event definition types in the app's component registry, then queues the
 * script-state save registration with the world's save codecs. A failed type registration ends the
 * build with a registry error, so the save codecs are reached only when both types are in.
 */
#include "quillon/plugins/script_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_save/codecs.hpp>
#include <quillon_script/defs.hpp>
#include <quillon_script/events.hpp>
#include <quillon_script/state_codec.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult ScriptPlugin::build(quillon_core::app::App& app) {
    using quillon_defs::registry::register_def_type;
    quillon_defs::registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    auto done = register_def_type<quillon_script::defs::ScriptDef>(components, "ScriptDef");
    // Tried only after the first type succeeded, so `done` keeps the first error.
    if (done) done = register_def_type<quillon_script::events::EventDef>(components, "EventDef");
    if (!done) {
        return quillon::unexpected(quillon::make_error<quillon_defs::registry::RegistryError>(std::move(done).error()));
    }
    quillon_save::codecs::save_codecs_mut(app.world()).push(quillon_script::state_codec::register_script_state_save);
    return {};
}

}  // namespace quillon::plugins
