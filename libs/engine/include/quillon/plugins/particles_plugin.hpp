#pragma once
// `ParticlesPlugin`, the seventh engine plugin: the particle resources and the particle
// frame driver (libs/render, particles.hpp), which runs once per presented frame after
// the render plugin's sprite collection. The particle kinds themselves are registered by
// the render plugin.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class ParticlesPlugin final : public quillon_core::plugin::TypedPlugin<ParticlesPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::ParticlesPlugin";

    /// Inserts, replacing earlier values, `ParticleRng` seeded with 3720 (whatever the
    /// game's seed), `ParticleBudget` of 100,000 and zeroed `ParticleStats`, then appends the
    /// frame driver `simulate_particles`. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
