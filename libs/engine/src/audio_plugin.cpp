/*
 * Schedules the audio driver in the post-physics part of the fixed update, registers three audio
 * definition types and adds the listener's save codec. The first registration that fails ends the
 * build with its message.
 */
#include "quillon/plugins/audio_plugin.hpp"

#include "drive/audio.hpp"
#include "quillon/plugins/def_components.hpp"

#include <quillon_audio/defs.hpp>
#include <quillon_audio/save.hpp>
#include <quillon_audio/system/listener.hpp>
#include <quillon_core/app.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_save/codecs.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;

quillon_core::plugin::BuildResult AudioPlugin::build(quillon_core::app::App& app) {
    app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("drive_audio", quillon::drive::audio::drive_audio)
                                                   .in_set(SimulationSet::PostPhysics)
                                                   .ambiguous_with_all());

    using namespace quillon_defs::registry;
    ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    // Each later registration runs only while `registered` holds success, so the first error is
    // the one kept and returned.
    auto registered = register_def_type<quillon_audio::defs::AudioBusDef>(components, "AudioBusDef");
    if (registered) registered = register_def_type<quillon_audio::defs::SoundDef>(components, "SoundDef");
    if (registered) registered = register_def_type<quillon_audio::system::AudioListener>(components, "AudioListener");
    if (!registered) return quillon::unexpected(quillon::make_error<RegistryError>(std::move(registered).error()));

    // Reached only once all three types are registered; a failed build adds no codec, though the
    // system above is already scheduled.
    quillon_save::codecs::save_codecs_mut(app.world()).push(quillon_audio::save::register_audio_listener_save);
    return {};
}

}  // namespace quillon::plugins
