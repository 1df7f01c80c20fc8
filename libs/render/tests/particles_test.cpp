/*
 * Drives simulate_particles one frame at a time on a small ECS world and checks spawning, limits,
 * motion, drawing, finishing and random numbers. Scene puts the effect asset, the two clocks and
 * the stats into the world; frame() then sets the frame time, empties the sprite list, runs the
 * pass and returns the sprites it added. Tests read the outcome from the entity's ParticleEffect,
 * from the stats and from the finish events an observer collects. The two clocks do different
 * work: frame time ages and moves particles, while the simulation step paces their animation.
 */
#include "quillon_render/particles.hpp"

#include "quillon_render/scene.hpp"
#include "quillon_render/sprites.hpp"

#include <quillon_base/math.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::particles {
namespace {

using assets::EmitterAsset;
using assets::EmitterShapeKind;
using assets::ParticleEffectAsset;
using assets::SpriteAsset;
using quillon_core::Duration;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_defs::DefId;
using quillon_ecs::Entity;
using quillon_ecs::World;

constexpr DefId FX{1};

// `x` marks the frame: the sprites differ only in the left edge of their rectangle, so a test can
// tell from a draw which frame was chosen. The uneven origin and size expose swapped axes.
SpriteAsset frame_sprite(std::uint32_t x) {
    SpriteAsset sprite;
    sprite.texture = atlas::TextureHandle{7, 3, 1};
    sprite.rect = {x, 0, 8, 8};
    sprite.origin = {0.25f, 0.75f};
    sprite.size = {8.0f, 4.0f};
    return sprite;
}

// One point emitter, particles living `lifetime` seconds and not moving.
ParticleEffectAsset still_effect(float lifetime = 10.0f) {
    ParticleEffectAsset fx;
    // The zeros are an empty burst range and a rate of 0, so nothing spawns until a test adds
    // bursts or a rate. The limit of 1000 is far above what these tests spawn.
    fx.emitters = {EmitterAsset{EmitterShapeKind::Point, 0.0f, 0, 0, 0.0f, 1000}};
    fx.frames = {frame_sprite(0)};
    // Equal ends make the lifetime fixed whatever the random number is.
    fx.lifetime = {lifetime, lifetime};
    fx.max_particles = 1000;
    return fx;
}

// Appends to the arrays shared by the emitters and records the half-open range just added. Call it
// once per emitter, since a second call would move the range and leave the first bursts out of it.
// It does not sort, so give the times in rising order, as the asset build would produce them.
void add_bursts(ParticleEffectAsset& fx, std::size_t emitter, std::vector<std::pair<float, std::uint32_t>> bursts) {
    fx.emitters[emitter].burst_start = fx.burst_times.size();
    for (const auto& [at, count] : bursts) {
        fx.burst_times.push_back(at);
        fx.burst_counts.push_back(count);
    }
    fx.emitters[emitter].burst_end = fx.burst_times.size();
}

ParticleEffect playing(DefId id = FX) {
    ParticleEffect effect;
    effect.effect = *quillon_defs::DefRef::parse("fx:sparks");
    // Sets the id by hand, because no definition database exists in this world. The simulation
    // finds the effect by this id.
    effect.effect.resolved = id;
    return effect;
}

// A world with a render scene, the time resources and the particle resources, driven one
// frame at a time.
struct Scene {
    World world;
    std::vector<ParticleEffectFinished> finished;

    explicit Scene(ParticleEffectAsset fx, float step_seconds = 0.1f) {
        RenderScene scene;
        scene.assets.particle_effects.emplace(FX, std::move(fx));
        // The effect is already in the scene at this point, because the scene is moved into the
        // world here.
        world.insert_resource(std::move(scene));
        quillon_core::time::SimulationTime time;
        time.step = Duration::from_nanos(static_cast<std::uint64_t>(step_seconds * 1e9));
        world.insert_resource(time);
        world.insert_resource(quillon_core::time::FrameTime{});
        world.insert_resource(ParticleStats{});
        // The observer keeps a pointer to this Scene, so a Scene must stay where it was built and
        // must not be copied or moved.
        world.add_observer<ParticleEffectFinished>(
            "record",
            [this](World&, const quillon_ecs::Trigger<ParticleEffectFinished>& t) { finished.push_back(t.event); });
    }
    // Gives access to the live asset, so a test can change an effect while its particles are
    // already flying.
    ParticleEffectAsset& fx() { return world.resource_mut<RenderScene>().assets.particle_effects.at(FX); }
    Entity emitter(ParticleEffect effect = playing(), Transform2d at = {}) {
        return world.spawn(at, std::move(effect));
    }

    /// One frame of `dt` seconds: the particles' sprites of that frame.
    std::vector<batch::SpriteDraw> frame(double dt) {
        world.resource_mut<quillon_core::time::FrameTime>().delta = Duration::from_nanos(std::llround(dt * 1e9));
        // The pass appends to this list. Without the clear, the returned sprites would include
        // those of earlier frames.
        world.resource_mut<RenderScene>().sprites.sprites.clear();
        simulate_particles(world);
        return world.resource<RenderScene>().sprites.sprites;
    }
    const ParticleStats& stats() const { return world.resource<ParticleStats>(); }
    const ParticleEffect& effect(Entity e) const { return *world.get<ParticleEffect>(e); }
};

TEST(SimulateParticlesTest, BurstsFireOnceWhenTheirTimeComes) {
    ParticleEffectAsset fx = still_effect();
    add_bursts(fx, 0, {{0.0f, 2}, {0.25f, 3}, {0.25f, 4}, {5.0f, 100}});
    fx.duration = 1.0f;  // the burst at 5 s lies beyond it and never fires
    Scene s(fx);
    const Entity e = s.emitter();
    EXPECT_EQ(s.frame(0.1).size(), 2u);
    EXPECT_EQ(s.stats().spawned, 2u);
    s.frame(0.1);
    EXPECT_EQ(s.stats().spawned, 0u);
    // Elapsed time goes 0.1, 0.2, 0.3, so the third frame is the first to reach 0.25. It spawns 3
    // + 4 = 7, and with the first two particles 9 are live.
    s.frame(0.1);  // both bursts at 0.25 s in the same frame
    EXPECT_EQ(s.stats().spawned, 7u);
    EXPECT_EQ(s.stats().live, 9u);
    // Runs ten more seconds, well past the 5 s mark, to show that the last burst is not merely
    // late. bursts_fired counts bursts, not particles.
    for (int i = 0; i < 100; ++i) s.frame(0.1);
    EXPECT_EQ(s.effect(e).emitter_states[0].bursts_fired, 3u);
}

TEST(SimulateParticlesTest, TheRateAccumulatorCarriesItsFractions) {
    ParticleEffectAsset fx = still_effect();
    fx.emitters[0].rate = 30.0f;
    Scene s(fx);
    s.emitter();
    std::vector<std::uint32_t> spawned;
    for (int i = 0; i < 6; ++i) {
        s.frame(0.05);
        spawned.push_back(s.stats().spawned);
    }
    // 30 per second over 0.05 s is 1.5 particles per frame. The first frame spawns 1 and keeps
    // 0.5, the second has 2.0 and spawns 2, and so on: nine in six frames. Dropping the fraction
    // would give only six.
    EXPECT_EQ(spawned, (std::vector<std::uint32_t>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(s.stats().live, 9u);
    EXPECT_EQ(s.stats().dropped, 0u);
}

TEST(SimulateParticlesTest, EmittersAndTheBudgetCapSpawnsAndCountWhatTheyDrop) {
    ParticleEffectAsset fx = still_effect();
    fx.emitters[0].max_particles = 5;
    add_bursts(fx, 0, {{0.0f, 8}});
    Scene s(fx);
    s.emitter();
    s.frame(0.1);
    // The values are live, spawned, dropped and finished. The burst asks for 8, the emitter allows
    // 5, so 3 are dropped.
    EXPECT_EQ(s.stats(), (ParticleStats{5, 5, 3, 0}));
    // The budget counts every effect: with 7 live, a second effect gets two of its eight.
    s.world.insert_resource(ParticleBudget{7});
    const Entity second = s.emitter();
    s.frame(0.1);
    // Of the second burst's 8 particles, 2 fit under the budget of 7 and 6 are dropped. Spawned
    // and dropped count this frame only, while live covers all the effects being simulated.
    EXPECT_EQ(s.stats(), (ParticleStats{7, 2, 6, 0}));
    EXPECT_EQ(s.effect(second).particles.size(), 2u);
    // At its limit every spawn is dropped; the refused particles never come later.
    s.emitter();
    s.frame(0.1);
    EXPECT_EQ(s.stats(), (ParticleStats{7, 0, 8, 0}));
    // Without the resource the budget is 100,000.
    s.world.remove_resource<ParticleBudget>();
    s.emitter();
    s.frame(0.1);
    // The new emitter gets its own 5. The total is 5 + 2 + 0 + 5 = 12: the third emitter, whose
    // burst was refused in full, gets nothing later even though there is room now.
    EXPECT_EQ(s.stats(), (ParticleStats{12, 5, 3, 0}));
}

TEST(SimulateParticlesTest, ParticlesAgeMoveAndDie) {
    ParticleEffectAsset fx = still_effect(0.3f);
    add_bursts(fx, 0, {{0.0f, 1}});
    fx.speed = {10.0f, 10.0f};
    fx.gravity = {0.0f, 20.0f};
    fx.drag = 1.0f;
    fx.spin = {2.0f, 2.0f};
    Scene s(fx);
    const Entity e = s.emitter(playing(), Transform2d{{100.0f, 50.0f}, 0.0f, {1.0f, 1.0f}});
    // 0.125 is exact in binary, so the results can be compared for equality without a tolerance.
    std::vector<batch::SpriteDraw> drawn = s.frame(0.125);
    ASSERT_EQ(drawn.size(), 1u);
    // Spawned at the entity along +x, then in the same frame: velocity (10, 0) + g, times
    // the drag factor, then moved and turned.
    const float k = 1.0f - 0.125f * 1.0f;
    const float vx = 10.0f * k;
    const float vy = (20.0f * 0.125f) * k;
    EXPECT_EQ(drawn[0].position, (std::array<float, 2>{100.0f + vx * 0.125f, 50.0f + vy * 0.125f}));
    EXPECT_EQ(drawn[0].rotation, 2.0f * 0.125f);
    EXPECT_EQ(s.effect(e).particles[0].age, 0.125f);
    EXPECT_EQ(s.frame(0.125).size(), 1u);
    EXPECT_EQ(s.frame(0.125).size(), 0u);  // age 0.375 reached the lifetime
    EXPECT_EQ(s.stats().live, 0u);
    EXPECT_EQ(s.effect(e).emitter_states[0].live, 0u);

    // A lifetime not above dt dies in its first frame and is never drawn; lifetimes are
    // never below 1 ms.
    ParticleEffectAsset brief = still_effect(-5.0f);
    add_bursts(brief, 0, {{0.0f, 3}});
    Scene t(brief);
    const Entity b = t.emitter();
    // The lifetime of -5 is raised to 0.001 s. After 0.0005 s the particles are still alive and
    // drawn; the next frame brings the age to 0.001, which counts as dead because reaching the
    // lifetime is enough.
    EXPECT_EQ(t.frame(0.0005).size(), 3u);
    EXPECT_EQ(t.effect(b).particles[0].lifetime, 0.001f);
    EXPECT_EQ(t.frame(0.0005).size(), 0u);
    EXPECT_EQ(t.stats(), (ParticleStats{0, 0, 0, 0}));
    t.world.get_mut<ParticleEffect>(b)->restart();
    EXPECT_EQ(t.frame(0.1).size(), 0u);  // spawned and dead within the frame
    // Particles that die in their first frame still count as spawned, but not as live.
    EXPECT_EQ(t.stats(), (ParticleStats{0, 3, 0, 0}));
}

TEST(SimulateParticlesTest, AnEffectWithADurationFinishesOrRepeatsAfterItsLastParticle) {
    ParticleEffectAsset fx = still_effect(0.25f);
    add_bursts(fx, 0, {{0.0f, 2}});
    fx.duration = 0.05f;
    Scene s(fx);
    const Entity once = s.emitter();
    ParticleEffect repeating = playing();
    repeating.repeat = true;
    const Entity again = s.emitter(repeating);
    s.frame(0.1);
    // The duration of 0.05 s is long over, but the particles are only 0.2 s old and live 0.25 s.
    // An effect does not finish while it still has particles.
    s.frame(0.1);
    EXPECT_TRUE(s.finished.empty());
    EXPECT_EQ(s.effect(again).particles.size(), 2u);
    s.frame(0.1);  // the particles die at 0.3 s: one finishes, the other starts over
    // Only the effect that does not repeat sends an event; starting over is not reported as
    // finishing.
    EXPECT_EQ(s.finished, (std::vector<ParticleEffectFinished>{{once, FX}}));
    EXPECT_EQ(s.stats().finished, 1u);
    EXPECT_TRUE(s.effect(once).finished);
    // The repeating effect is reset in the frame its last particle dies, and its first burst comes
    // in the next frame, not in the same one.
    EXPECT_EQ(s.effect(again).elapsed, 0.0f);
    EXPECT_TRUE(s.effect(again).particles.empty());  // no particle of the old run is left
    s.frame(0.1);                                    // the new run's burst
    EXPECT_EQ(s.effect(again).particles.size(), 2u);
    EXPECT_TRUE(s.effect(once).particles.empty());
    // Playing again does not revive a finished effect; a restart does.
    s.world.get_mut<ParticleEffect>(once)->playing = true;
    s.frame(0.1);
    EXPECT_TRUE(s.effect(once).particles.empty());
    EXPECT_EQ(s.finished.size(), 1u);
    restart_particle_effect(*s.world.get_mut<ParticleEffect>(once));
    // The restarted effect bursts again; the repeating one's second run has just died.
    EXPECT_EQ(s.frame(0.1).size(), 2u);
    // Two sprites in all, and both belong to the restarted effect. The other one's second run
    // spawned three frames ago, reached 0.3 s and was cleared in this frame.
    EXPECT_EQ(s.effect(once).particles.size(), 2u);
    EXPECT_TRUE(s.effect(again).particles.empty());
}

TEST(SimulateParticlesTest, WithoutADurationAnEffectNeverFinishes) {
    ParticleEffectAsset fx = still_effect(0.1f);
    add_bursts(fx, 0, {{0.0f, 1}});
    Scene s(fx);
    ParticleEffect repeating = playing();
    // Repeat only has a meaning at the end of a run. Without a duration there is no end, so the
    // setting changes nothing even when no particles are left.
    repeating.repeat = true;
    const Entity e = s.emitter(repeating);
    for (int i = 0; i < 20; ++i) s.frame(0.1);
    EXPECT_FALSE(s.effect(e).finished);
    EXPECT_EQ(s.effect(e).emitter_states[0].bursts_fired, 1u);  // fired once, never re-armed
    EXPECT_TRUE(s.finished.empty());
}

TEST(SimulateParticlesTest, APausedEffectIsDrawnFrozen) {
    ParticleEffectAsset fx = still_effect();
    add_bursts(fx, 0, {{0.0f, 3}});
    // The particles fly apart at different speeds, so any movement during the pause would change
    // the compared sprites.
    fx.speed = {5.0f, 9.0f};
    fx.spread = 3.0f;
    Scene s(fx);
    const Entity e = s.emitter();
    const std::vector<batch::SpriteDraw> first = s.frame(0.1);
    s.world.get_mut<ParticleEffect>(e)->playing = false;
    const std::vector<batch::SpriteDraw> paused = s.frame(0.1);
    EXPECT_EQ(paused, s.frame(0.1));
    EXPECT_EQ(s.effect(e).elapsed, 0.1f);
    EXPECT_EQ(s.effect(e).particles[0].age, 0.1f);
    EXPECT_EQ(paused.size(), 3u);
    EXPECT_EQ(paused, first);
}

TEST(SimulateParticlesTest, HiddenOrUntransformedEffectsStandStillAndCountForNothing) {
    ParticleEffectAsset fx = still_effect();
    add_bursts(fx, 0, {{0.0f, 4}});
    Scene s(fx);
    const Entity e = s.emitter();
    s.frame(0.1);
    // The inherited value is false and the entity's own value is Visible. The inherited one
    // decides, so the effect stays hidden.
    s.world.insert(e, InheritedVisibility{false});
    s.world.insert(e, Visibility::Visible);
    EXPECT_TRUE(s.frame(0.1).empty());
    EXPECT_EQ(s.stats().live, 0u);  // not counted, so not against the budget
    EXPECT_EQ(s.effect(e).particles[0].age, 0.1f);
    s.world.remove<InheritedVisibility>(e);
    // With no inherited value present, the entity's own setting is used: Hidden hides it, and
    // Inherited below counts as visible.
    s.world.insert(e, Visibility::Hidden);
    EXPECT_TRUE(s.frame(0.1).empty());
    s.world.insert(e, Visibility::Inherited);
    EXPECT_EQ(s.frame(0.1).size(), 4u);  // they continue where they were
    // 0.1 s before it was hidden plus 0.1 s now; the two hidden frames added nothing.
    EXPECT_EQ(s.effect(e).particles[0].age, 0.2f);
    // No transform at all: skipped; an unresolved or unknown effect: inert.
    const Entity loose = s.world.spawn(playing());
    ParticleEffect unknown = playing(DefId{42});
    const Entity stray = s.emitter(unknown);
    ParticleEffect unresolved = playing();
    unresolved.effect.resolved.reset();
    const Entity lost = s.emitter(unresolved);
    s.frame(0.1);
    EXPECT_EQ(s.stats().live, 4u);
    // last_effect stays empty for these three, which shows that the pass did not start them at
    // all, not just that they drew nothing.
    EXPECT_EQ(s.effect(loose).last_effect, std::nullopt);
    EXPECT_EQ(s.effect(stray).last_effect, std::nullopt);
    EXPECT_EQ(s.effect(lost).last_effect, std::nullopt);
}

TEST(SimulateParticlesTest, AnimatedParticlesStepByTheirAgeInFixedSteps) {
    ParticleEffectAsset fx = still_effect();
    fx.frames = {frame_sprite(0), frame_sprite(8), frame_sprite(16)};
    fx.ticks_per_frame = 2;
    add_bursts(fx, 0, {{0.0f, 1}});
    Scene s(fx, 0.25f);
    s.emitter();
    // Frames of 0.125 s: two frames per fixed step, so each sprite frame shows four times.
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < 13; ++i) shown.push_back(s.frame(0.125)[0].rect->x);
    // Each sprite lasts 2 steps of 0.25 s, or 0.5 s. The first shows only three times because a
    // particle has already aged 0.125 s when first drawn: ages 0.125 to 0.375 give frame 0, 0.5
    // gives frame 1, 1.0 gives frame 2, and 1.5 wraps back to frame 0.
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{0, 0, 0, 8, 8, 8, 8, 16, 16, 16, 16, 0, 0}));
}

TEST(SimulateParticlesTest, TheRecordCarriesTheFrameTheColourAndTheSize) {
    using quillon_defs::values::CurveDef;
    ParticleEffectAsset fx = still_effect(1.0f);
    add_bursts(fx, 0, {{0.0f, 1}});
    fx.scale = {2.0f, 3.0f};
    fx.color = {1.0f, 0.0f, 0.5f, 0.5f};
    fx.layer = -2;
    fx.blend = batch::SpriteBlend::Additive;
    Scene s(fx);
    s.emitter();
    batch::SpriteDraw d = s.frame(0.25)[0];
    EXPECT_EQ(d.texture, (atlas::TextureHandle{7, 3, 1}));
    EXPECT_EQ(d.rect, (atlas::PixelRect{0, 0, 8, 8}));
    EXPECT_EQ(d.origin, (std::array<float, 2>{0.25f, 0.75f}));
    // The scale works per axis on the sprite's size of 8 by 4: 8 * 2 = 16 and 4 * 3 = 12. It is
    // not a random range like speed.
    EXPECT_EQ(d.size, (std::array<float, 2>{16.0f, 12.0f}));
    EXPECT_EQ(d.color, (std::array<float, 4>{1.0f, 0.0f, 0.5f, 0.5f}));  // no end colour: constant
    EXPECT_EQ(d.layer, -2);
    EXPECT_EQ(d.blend, batch::SpriteBlend::Additive);
    EXPECT_EQ(d.flip, (std::array<bool, 2>{false, false}));

    // An end colour fades linearly by age, or by the colour curve clamped to [0, 1]; the
    // size and alpha curves scale; a negative size factor counts as 1.
    s.fx().color_end = std::array<float, 4>{0.0f, 1.0f, 0.5f, 1.0f};
    s.fx().alpha_curve = CurveDef::create({{0.0, 1.0}, {1.0, 0.0}}).value();
    s.fx().size_curve = CurveDef::create({{0.0, -1.0}, {1.0, -1.0}}).value();
    d = s.frame(0.25)[0];  // age 0.5
    // Halfway, alpha is 0.75, midway between 0.5 and 1.0, and the alpha curve then multiplies it
    // by 0.5. The size curve gives -1, which counts as 1 and leaves the size as it was.
    EXPECT_EQ(d.color, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f * 0.75f}));
    EXPECT_EQ(d.size, (std::array<float, 2>{16.0f, 12.0f}));
    s.fx().color_curve = CurveDef::create({{0.0, 3.0}, {1.0, 3.0}}).value();
    s.fx().size_curve = CurveDef::create({{0.0, 0.5}, {1.0, 0.5}}).value();
    d = s.frame(0.25)[0];  // age 0.75
    // The colour curve's 3 is clamped to 1, so the end colour applies in full; its alpha of 1 is
    // multiplied by the alpha curve's 0.25 at age 0.75.
    EXPECT_EQ(d.color, (std::array<float, 4>{0.0f, 1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(d.size, (std::array<float, 2>{8.0f, 6.0f}));
}

TEST(SimulateParticlesTest, SpawnsDrawInAFixedOrderFromTheParticleGenerator) {
    ParticleEffectAsset fx = still_effect(10.0f);
    fx.emitters[0].shape = EmitterShapeKind::Disk;
    fx.emitters[0].shape_param = 4.0f;
    add_bursts(fx, 0, {{0.0f, 2}});
    fx.speed = {1.0f, 3.0f};
    fx.lifetime = {1.0f, 2.0f};
    fx.spin = {-1.0f, 1.0f};
    fx.direction = 0.5f;
    fx.spread = 0.25f;
    Scene s(fx);
    const Transform2d at{{10.0f, -5.0f}, 0.0f, {2.0f, 2.0f}};
    const Entity e = s.emitter(playing(), at);
    s.frame(0.0);  // dt 0: spawned, not moved

    ParticleRng rng;  // the same seed, drawn in the documented order
    // Each particle uses six numbers in this order: disk radius, disk angle, heading, speed,
    // lifetime, spin. Swapping two draws, or adding one, shifts the numbers that follow and
    // changes how effects look for the same seed.
    for (const Particle& p : s.effect(e).particles) {
        // The square root spreads the points evenly over the disk's area; without it they would
        // crowd around the centre.
        const float r = std::sqrt(rng.uniform()) * 4.0f;
        const float theta = rng.uniform() * TWO_PI;
        const float ox = r * quillon::math::cos(theta);
        const float oy = r * quillon::math::sin(theta);
        // The entity's rotation of 0, plus the direction, plus a share of the spread on either
        // side: headings lie between 0.25 and 0.75.
        const float angle = 0.0f + 0.5f + (2.0f * rng.uniform() - 1.0f) * 0.25f;
        const float speed = 1.0f + rng.uniform() * 2.0f;
        const float lifetime = 1.0f + rng.uniform() * 1.0f;
        const float spin = -1.0f + rng.uniform() * 2.0f;
        // The offset inside the shape goes through the entity's transform, here a scale of 2 and a
        // shift to (10, -5). The velocity below is not scaled.
        EXPECT_EQ(p.position, (std::array<float, 2>{2.0f * ox + 0.0f * oy + 10.0f, 0.0f * ox + 2.0f * oy + -5.0f}));
        EXPECT_EQ(p.velocity,
                  (std::array<float, 2>{quillon::math::cos(angle) * speed, quillon::math::sin(angle) * speed}));
        EXPECT_EQ(p.lifetime, lifetime);
        EXPECT_EQ(p.spin, spin);
    }
    // Both generators stand at the same word, so the simulation drew no extra numbers beyond those
    // replayed here.
    EXPECT_EQ(s.world.resource<ParticleRng>().generator.word_position(), rng.generator.word_position());
}

TEST(SimulateParticlesTest, FinishEventsComeAfterEverythingIsBack) {
    ParticleEffectAsset fx = still_effect(0.05f);
    add_bursts(fx, 0, {{0.0f, 1}});
    fx.duration = 0.01f;
    Scene s(fx);
    s.emitter();
    bool all_back = false;
    // A frame of 0.1 s is longer than both the lifetime and the duration, so spawn, death and
    // finish happen in one pass. The observer must find the scene, the scan and the generator in
    // the world, since a handler may want to use them.
    s.world.add_observer<ParticleEffectFinished>("look", [&](World& w, const auto&) {
        all_back = w.contains_resource<RenderScene>() && w.contains_resource<ParticleScan>() &&
                   w.contains_resource<ParticleRng>();
    });
    s.frame(0.1);
    EXPECT_EQ(s.finished.size(), 1u);
    EXPECT_TRUE(all_back);
}

TEST(SimulateParticlesTest, WhatTheDriverDoesWithoutItsResources) {
    // No particle effects loaded: the pass is skipped, the stats are still written and no
    // generator is made.
    Scene empty(still_effect());
    empty.world.resource_mut<RenderScene>().assets.particle_effects.clear();
    // Starts from non-zero stats so that a reset to zero can be told from stats that were not
    // written. The idle cases below use the same values to show the opposite: there the pass
    // leaves them alone.
    empty.world.insert_resource(ParticleStats{1, 2, 3, 4});
    empty.emitter();
    empty.frame(0.1);
    EXPECT_EQ(empty.stats(), ParticleStats{});
    EXPECT_FALSE(empty.world.contains_resource<ParticleRng>());
    EXPECT_TRUE(empty.world.contains_resource<ParticleScan>());

    // No scene, or sprite collection off: nothing at all.
    for (const bool remove_scene : {true, false}) {
        Scene idle(still_effect());
        add_bursts(idle.fx(), 0, {{0.0f, 1}});
        const Entity e = idle.emitter();
        if (remove_scene) {
            idle.world.remove_resource<RenderScene>();
        } else {
            idle.world.insert_resource(sprites::SpriteAutoRender{false});
        }
        idle.world.insert_resource(ParticleStats{1, 2, 3, 4});
        simulate_particles(idle.world);
        EXPECT_EQ(idle.stats(), (ParticleStats{1, 2, 3, 4}));
        EXPECT_EQ(idle.effect(e).last_effect, std::nullopt);
        EXPECT_FALSE(idle.world.contains_resource<ParticleScan>());
    }

    // Without FrameTime dt is 0: effects draw but never advance.
    ParticleEffectAsset fx = still_effect();
    add_bursts(fx, 0, {{0.0f, 2}});
    // A rate of 100 times a dt of 0 adds nothing, so only the burst at time 0 spawns, and it does
    // so once over the three passes.
    fx.emitters[0].rate = 100.0f;
    Scene timeless(fx);
    const Entity e = timeless.emitter();
    timeless.world.remove_resource<quillon_core::time::FrameTime>();
    for (int i = 0; i < 3; ++i) {
        // Done by hand because frame() writes to FrameTime, which this world no longer has.
        timeless.world.resource_mut<RenderScene>().sprites.sprites.clear();
        simulate_particles(timeless.world);
    }
    EXPECT_EQ(timeless.world.resource<RenderScene>().sprites.sprites.size(), 2u);
    EXPECT_EQ(timeless.effect(e).elapsed, 0.0f);
    EXPECT_EQ(timeless.effect(e).particles[0].age, 0.0f);

    // Without SimulationTime the driver cannot pace animations: a broken invariant.
    timeless.world.remove_resource<quillon_core::time::SimulationTime>();
    // Missing frame time falls back to 0, but a missing simulation step has no fallback and stops
    // the pass with a panic.
    EXPECT_THROW(simulate_particles(timeless.world), quillon::Panic);
}

TEST(ParticleRngTest, UniformNumbersAreTheTopBitsOfTheWordsOfSeed3720) {
    ParticleRng rng;
    quillon_core::rng::SimulationRng words = quillon_core::rng::SimulationRng::seed_from_u64(3720);
    EXPECT_EQ(rng.generator.seed(), 3720u);
    for (int i = 0; i < 100; ++i) {
        const float u = rng.uniform();
        // Dropping 8 of the 32 bits leaves 24, which a float holds exactly, and 16777216 is 2 to
        // the power of 24. The largest result is therefore 16777215 / 16777216, just below 1. Each
        // call uses one word, so both generators stay in step.
        EXPECT_EQ(u, static_cast<float>(words.next_u32() >> 8) / 16777216.0f);
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
}

TEST(SampleFactorCurveTest, OneWhenAbsentFailingNegativeOrNotFinite) {
    using quillon_defs::values::CurveDef;
    EXPECT_EQ(sample_factor_curve(std::nullopt, 0.5f), 1.0f);
    const std::optional<CurveDef> ramp = CurveDef::create({{0.0, 0.0}, {1.0, 2.0}}).value();
    // The ramp rises from 0 to 2, so 0.25 gives 0.5. Factors above 1 are not ruled out by this
    // function; only unusable values turn into 1.
    EXPECT_EQ(sample_factor_curve(ramp, 0.25f), 0.5f);
    EXPECT_EQ(sample_factor_curve(ramp, NAN), 1.0f);
    const std::optional<CurveDef> negative = CurveDef::create({{0.0, -0.5}, {1.0, -0.5}}).value();
    EXPECT_EQ(sample_factor_curve(negative, 0.5f), 1.0f);
    // 1e300 is a valid double but far beyond the range of a float, so it does not stay finite as a
    // factor and the neutral 1 is used.
    const std::optional<CurveDef> huge = CurveDef::create({{0.0, 1e300}, {1.0, 1e300}}).value();
    EXPECT_EQ(sample_factor_curve(huge, 0.5f), 1.0f);
}

}  // namespace
}  // namespace quillon_render::particles
