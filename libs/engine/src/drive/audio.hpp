#pragma once
// The audio driver: once per fixed step it keeps the audio engine in step with the
// simulation. In this order: it moves the engine's listener to the first entity with
// `AudioListener` and `GlobalTransform2d`, or else to the render scene's 2D camera (it
// stays where it is when there is neither), renders the silent output for one fixed step when no device is open, forgets the
// voices that have stopped, and applies bus ducking. Without an `AudioSystem` it does
// nothing.

#include <quillon_audio/system/listener.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <string_view>

namespace quillon::drive::audio {

/// The driver's cached query over listening entities, created on its first run.
struct AudioScan {
    static constexpr std::string_view type_path = "quillon::drive::audio::AudioScan";

    quillon_ecs::QueryState<const quillon_core::transform::GlobalTransform2d,
                            quillon_ecs::With<quillon_audio::system::AudioListener>>
        listeners;
};

/// One run of the driver (an exclusive system). The silent output advances by the fixed
/// step of `SimulationTime` (by nothing, so by one block, when there is none).
void drive_audio(quillon_ecs::World& world);

}  // namespace quillon::drive::audio
