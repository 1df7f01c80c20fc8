// The particles plugin: its three resources and the particle frame driver.
#include "quillon/plugins/particles_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/render_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/particles.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::ParticlesPlugin;
using quillon_core::app::App;
using namespace quillon_render::particles;

using quillon::testing::make_app;

// Checks the state the particles plugin starts from and then one frame of an effect through the
// render scene. The first test calls `build` directly on an app that already holds used particle
// resources and expects them to be overwritten. The second adds the plugin after the render
// plugin, spawns an entity that refers to an effect asset, and reads the result from the
// statistics and the sprite list.
TEST(ParticlesPlugin, InsertsFreshParticleResources) {
    App app = make_app();
    app.world().insert_resource(ParticleBudget{3});
    app.world().insert_resource(ParticleStats{1, 1, 1, 1});
    ParticleRng used;
    // One draw advances the generator, so a kept resource would differ from a freshly seeded one.
    used.uniform();
    app.world().insert_resource(used);
    ASSERT_TRUE(ParticlesPlugin{}.build(app));
    EXPECT_EQ(app.world().resource<ParticleBudget>().limit, 100'000u);
    EXPECT_EQ(app.world().resource<ParticleStats>(), ParticleStats{});
    EXPECT_EQ(app.world().resource<ParticleRng>().generator, quillon_core::rng::SimulationRng::seed_from_u64(3720));
    EXPECT_EQ(ParticlesPlugin{}.name(), "quillon::plugins::ParticlesPlugin");
    // Whatever the game's seed.
    App other = make_app({.seed = 99});
    // The particle generator has its own fixed seed, so an app seeded with 99 starts with the same
    // one.
    ASSERT_TRUE(ParticlesPlugin{}.build(other));
    EXPECT_EQ(other.world().resource<ParticleRng>().generator, app.world().resource<ParticleRng>().generator);
}

TEST(ParticlesPlugin, TheDriverRunsEveryFrameAfterTheSpriteCollection) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::RenderPlugin{}, ParticlesPlugin{}));
    quillon_ecs::World& world = app.world();
    quillon_render::assets::ParticleEffectAsset fx;
    fx.emitters = {
        quillon_render::assets::EmitterAsset{quillon_render::assets::EmitterShapeKind::Point, 0.0f, 0, 1, 0.0f, 10}};
    // Times and counts are parallel lists: entry 0 emits 4 particles at time 0, so the first frame
    // already has them.
    fx.burst_times = {0.0f};
    fx.burst_counts = {4};
    fx.frames = {quillon_render::assets::SpriteAsset{{}, {0, 0, 1, 1}, {0.5f, 0.5f}, {1.0f, 1.0f}}};
    // The shortest and longest lifetime are both 5 seconds, far beyond the 10 ms step below, so no
    // particle expires before the counts are read.
    fx.lifetime = {5.0f, 5.0f};
    world.resource_mut<quillon_render::RenderScene>().assets.particle_effects.emplace(quillon_defs::DefId{0}, fx);
    ParticleEffect effect;
    // The reference must carry the id under which the asset was stored in the scene, here 0.
    effect.effect = quillon_defs::DefRef{quillon_defs::DefId{0}, "demo:fx"};
    world.spawn(quillon_core::transform::Transform2d{}, effect);
    // The budget falls back to 100,000 without its resource.
    world.remove_resource<ParticleBudget>();
    app.step(quillon_core::Duration::from_nanos(10'000'000));
    app.render_frame();
    EXPECT_EQ(world.resource<ParticleStats>(), (ParticleStats{4, 4, 0, 0}));
    // One sprite per live particle. The scene holds no other sprites, so the total is exactly the
    // burst of 4.
    EXPECT_EQ(world.resource<quillon_render::RenderScene>().sprites.sprites.size(), 4u);
}

}  // namespace
