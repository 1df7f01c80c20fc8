#pragma once
// The particle simulation: once per presented frame `simulate_particles` advances every
// visible `ParticleEffect` by the frame's real time and appends one sprite draw record per
// live particle to the render scene.
//
// Per effect and frame, while it plays and has not finished:
//
//     elapsed += dt; bursts fire when the elapsed time (at most the duration) reaches them;
//     the rate fills an accumulator whose whole part is emitted; every particle ages by
//     dt and dies when its age reaches its lifetime (the last particle takes its place);
//     survivors get gravity, drag, movement and spin
//
// An effect with a duration stops its rate emission once the time is up, and when its last
// particle has died it starts over (`repeat`) or finishes, triggering
// `ParticleEffectFinished` once. A paused effect is still drawn. Spawns are capped by the
// emitter's `max_particles` and by `ParticleBudget` over all effects; what they refuse is
// counted in `ParticleStats::dropped`. Particles are visual only: they draw from their own
// generator, `ParticleRng`, in a fixed order, and take their angles through the engine's
// own sine, cosine and arc tangent, so a headless run replays exactly.

#include "quillon_render/assets.hpp"
#include "quillon_render/particle_defs.hpp"

#include <quillon_core/rng.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_render::particles {

/// The seed of the particle generator, whatever the game's seed.
inline constexpr std::uint64_t PARTICLE_SEED = 3720;
/// The particle budget when `ParticleBudget` is missing.
inline constexpr std::uint32_t DEFAULT_PARTICLE_BUDGET = 100'000;
/// 2π as the 32-bit float the spawn angles use.
inline constexpr float TWO_PI = 6.2831855f;

/// The generator of the particle simulation: the simulation's generator kind, seeded with
/// `PARTICLE_SEED` unless told otherwise.
struct ParticleRng {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleRng";
    quillon_core::rng::SimulationRng generator = quillon_core::rng::SimulationRng::seed_from_u64(PARTICLE_SEED);

    /// A uniform number in [0, 1): the top 24 bits of the next 32-bit word times 2^-24.
    float uniform() { return static_cast<float>(generator.next_u32() >> 8) * 0x1p-24f; }
};

/// The most live particles across all effects.
struct ParticleBudget {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleBudget";
    std::uint32_t limit = DEFAULT_PARTICLE_BUDGET;
};

/// The counts of the last simulated frame (saturating).
struct ParticleStats {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleStats";
    /// Live particles after the frame.
    std::uint32_t live = 0;
    std::uint32_t spawned = 0;
    /// Asked for but not spawned (an emitter's `max_particles` or the budget).
    std::uint32_t dropped = 0;
    /// Effects that finished this frame.
    std::uint32_t finished = 0;
    friend bool operator==(const ParticleStats&, const ParticleStats&) = default;
};

/// Triggered once per effect run that finishes (without `repeat`).
struct ParticleEffectFinished {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleEffectFinished";
    quillon_ecs::Entity entity;
    /// The `ParticleEffectDef` that finished.
    quillon_defs::DefId effect;
    friend bool operator==(const ParticleEffectFinished&, const ParticleEffectFinished&) = default;
};

/// The simulation's cached query; created by its first run.
struct ParticleScan {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleScan";
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<ParticleEffect>,
                            quillon_ecs::Opt<const quillon_core::transform::GlobalTransform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::Transform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::InheritedVisibility>,
                            quillon_ecs::Opt<const quillon_core::transform::Visibility>>
        query;
};

/// What one spawn call works on besides its emitter: the effect's particles, the entity's
/// rotation and world matrix, the generator, the live count over all effects so far, the
/// budget and the frame's counts.
struct SpawnTarget {
    std::vector<Particle>& particles;
    float emission_angle = 0.0f;
    const quillon_core::transform::GlobalTransform2d& world;
    ParticleRng& rng;
    std::uint32_t& running_total;
    std::uint32_t budget = DEFAULT_PARTICLE_BUDGET;
    ParticleStats& counts;
};

/// Spawns up to `count` particles of emitter `index`: as many as its `max_particles` and
/// the budget leave room for; the rest is counted as dropped. Each particle draws, in this
/// order: its offset by the shape (Disk: √u × radius, then u × 2π; Ring: u × 2π; Line:
/// (2u − 1) × half), its angle, speed, lifetime (at least 0.001) and spin.
void spawn_particles(const assets::ParticleEffectAsset& effect, std::uint16_t index,
                     const assets::EmitterAsset& emitter, std::uint32_t count, EmitterState& state,
                     SpawnTarget& target);

/// A curve's value at `t` as a factor: 1 when the curve is absent, fails to sample, or
/// gives a negative or non-finite value.
float sample_factor_curve(const std::optional<quillon_defs::values::CurveDef>& curve, float t);

/// The frame driver. Does nothing without `RenderScene` or with `SpriteAutoRender` off.
/// Needs `SimulationTime` (the fixed step sets the pace of particle animations); reads
/// `FrameTime` (dt 0 without it), `ParticleBudget`; creates `ParticleScan` and
/// `ParticleRng` when missing; overwrites `ParticleStats` when present.
void simulate_particles(quillon_ecs::World& world);

}  // namespace quillon_render::particles
