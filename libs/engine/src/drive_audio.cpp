#include "drive/audio.hpp"

#include <quillon_audio/system.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_audio/system/playback.hpp>
#include <quillon_core/time.hpp>
#include <quillon_render/scene.hpp>

#include <optional>
#include <utility>

namespace quillon::drive::audio {

using quillon_audio::system::AudioSystem;
using quillon_core::transform::GlobalTransform2d;

void drive_audio(quillon_ecs::World& world) {
    if (!world.contains_resource<AudioSystem>()) return;
    world.init_resource<AudioScan>();

    // The listener: the first listening entity's world translation, else the 2D camera.
    std::optional<std::pair<float, float>> listener;
    world.resource_scope<AudioScan>([&](quillon_ecs::World& w, AudioScan& scan) {
        scan.listeners.for_each(w, [&](const GlobalTransform2d& transform) {
            if (!listener) listener = std::pair{transform.tx, transform.ty};
        });
    });
    if (!listener) {
        if (const auto* scene = world.get_resource<quillon_render::RenderScene>()) {
            listener = std::pair{scene->camera.position[0], scene->camera.position[1]};
        }
    }

    quillon_core::Duration step;
    if (const auto* time = world.get_resource<quillon_core::time::SimulationTime>()) step = time->step;

    world.resource_scope<AudioSystem>([&](quillon_ecs::World&, AudioSystem& system) {
        if (listener) quillon_audio::system::set_listener_position(system, listener->first, listener->second);
        quillon_audio::system::advance_silent_output(system, step.secs(), step.subsec_nanos());
        quillon_audio::system::prune_stopped_voices(system);
        quillon_audio::system::update_ducking(system);
        // What the mixer handed back (ended sounds, applied commands) is freed here too when
        // a device plays, where no offline block does it.
        system.output.engine.collect();
    });
}

}  // namespace quillon::drive::audio
