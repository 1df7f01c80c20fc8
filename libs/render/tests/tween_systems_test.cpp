#include "quillon_render/tween_systems.hpp"

#include "render_fixture.hpp"

#include "quillon_render/scene.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillon_render::tween {
namespace {

using assets::SpriteVisual;
using quillon_core::Duration;
using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;

// A world with the time resources, advanced one fixed step or one frame at a time, and
// the `TweenFinished` events it triggered.
struct TweenScene {
    World world;
    std::vector<Entity> finished;

    TweenScene() {
        quillon_core::time::SimulationTime time;
        time.step = Duration::from_nanos(16'666'667);
        world.insert_resource(time);
        world.insert_resource(quillon_core::time::FrameTime{});
        world.add_observer<TweenFinished>("record", [this](World&, const quillon_ecs::Trigger<TweenFinished>& t) {
            finished.push_back(t.event.entity);
        });
    }

    /// One fixed step: the tick advances, then `advance_tweens` runs.
    void step() {
        world.resource_mut<quillon_core::time::SimulationTime>().advance();
        advance_tweens(world);
    }
    /// One frame of `nanos` real time, then `advance_visual_tweens`.
    void frame(std::uint64_t nanos = 16'000'000) {
        auto& time = world.resource_mut<quillon_core::time::FrameTime>();
        time.frame += 1;
        time.delta = Duration::from_nanos(nanos);
        time.elapsed = time.elapsed + time.delta;
        advance_visual_tweens(world);
    }
    Entity mover(Tween tween) { return world.spawn(Transform2d{}, std::move(tween)); }
    float x(Entity e) const { return world.get<Transform2d>(e)->translation.x; }
};

Tween move_x(float to, TweenDuration span, TweenClock clock = TweenClock::Simulation) {
    Tween tween;
    tween.target = TweenTarget::translation(to, 0.0f);
    tween.span = span;
    tween.clock = clock;
    return tween;
}

// The x written by each of `steps` fixed steps, and whether the tween was still there.
std::vector<float> xs_over_steps(TweenScene& s, Entity e, int steps) {
    std::vector<float> xs;
    for (int i = 0; i < steps; ++i) {
        s.step();
        xs.push_back(s.x(e));
    }
    return xs;
}

TEST(AdvanceTweensTest, ATweenRunsItsSpanAndFinishesOnce) {
    TweenScene s;
    const Entity e = s.mover(move_x(8.0f, Ticks{4}));
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i) {
        s.step();
        xs.push_back(s.x(e));
        EXPECT_TRUE(s.world.has<Tween>(e));
    }
    EXPECT_EQ(xs, (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f}));
    EXPECT_TRUE(s.finished.empty());
    s.step();
    EXPECT_EQ(s.x(e), 8.0f);
    EXPECT_FALSE(s.world.has<Tween>(e));
    EXPECT_TRUE(s.world.contains(e));
    EXPECT_EQ(s.finished, std::vector<Entity>{e});
    s.step();
    EXPECT_EQ(s.finished.size(), 1u);
}

TEST(AdvanceTweensTest, SpansDelaysRepeatsAndYoyosOverScriptedSteps) {
    struct Case {
        std::string_view name;
        Tween tween;
        std::vector<float> xs;  // x after each step; the tween finishes at the last
    };
    Tween zero_span = move_x(8.0f, Ticks{0});
    Tween delayed = move_x(8.0f, Ticks{2});
    delayed.delay = Ticks{3};
    Tween yoyo_once = move_x(8.0f, Ticks{2});
    yoyo_once.yoyo = true;
    yoyo_once.repeat = 1;
    Tween yoyo_twice = yoyo_once;
    yoyo_twice.repeat = 2;
    Tween repeated = move_x(8.0f, Ticks{2});
    repeated.repeat = 1;
    Tween other_from = move_x(8.0f, Ticks{2});
    other_from.from = TweenTarget::alpha(0.5f);
    Tween own_from = move_x(8.0f, Ticks{2});
    own_from.from = TweenTarget::translation(4.0f, 0.0f);
    Tween eased = move_x(8.0f, Ticks{2});
    eased.easing = Easing::of(EasingKind::InQuad);
    const Case cases[] = {
        // ticks(0) counts as ticks(1): the start value once, then the end.
        {"zero span", zero_span, {1.0f, 8.0f}},
        // The delay writes nothing; the start value is read when the first cycle begins.
        {"delay", delayed, {1.0f, 1.0f, 1.0f, 1.0f, 4.5f, 8.0f}},
        {"yoyo, repeat 1", yoyo_once, {1.0f, 4.5f, 8.0f, 4.5f, 1.0f}},
        {"yoyo, repeat 2", yoyo_twice, {1.0f, 4.5f, 8.0f, 4.5f, 1.0f, 4.5f, 8.0f}},
        {"repeat 1", repeated, {1.0f, 4.5f, 1.0f, 4.5f, 8.0f}},
        {"from of another kind", other_from, {1.0f, 4.5f, 8.0f}},
        {"from of the kind", own_from, {4.0f, 6.0f, 8.0f}},
        {"in_quad", eased, {1.0f, 2.75f, 8.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenScene s;
        const Entity e = s.world.spawn(Transform2d{{1.0f, 0.0f}, 0.0f, {1.0f, 1.0f}}, c.tween);
        const int steps = static_cast<int>(c.xs.size());
        std::vector<float> xs;
        for (int i = 0; i < steps; ++i) {
            s.step();
            xs.push_back(s.x(e));
            EXPECT_EQ(s.world.has<Tween>(e), i + 1 < steps) << "step " << i + 1;
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(s.finished, std::vector<Entity>{e});
    }
}

TEST(AdvanceTweensTest, TheDelayedStartValueIsReadWhenTheFirstCycleBegins) {
    TweenScene s;
    Tween tween = move_x(10.0f, Ticks{2});
    tween.delay = Ticks{3};
    const Entity e = s.mover(tween);
    s.step();
    s.world.get_mut<Transform2d>(e)->translation.x = 4.0f;  // moved during the delay
    s.step();
    s.step();
    EXPECT_EQ(s.world.get<Tween>(e)->latched, std::nullopt);
    s.step();
    EXPECT_EQ(s.world.get<Tween>(e)->latched, TweenTarget::translation(4.0f, 0.0f));
    EXPECT_EQ(xs_over_steps(s, e, 2), (std::vector<float>{7.0f, 10.0f}));
}

TEST(AdvanceTweensTest, SecondsBecomeClockUnits) {
    // 0.5 s over a fixed step of 16,666,667 ns: the nearest integer to 29.99999 is 30.
    TweenScene s;
    const Entity ticks = s.mover(move_x(1.0f, Seconds{0.5}));
    // A game tween in strategic mode, 60 game seconds per tick: 90 s is 1.5, so 2 ticks.
    const Entity game = s.mover(move_x(1.0f, Seconds{90.0}, TweenClock::Game));
    s.world.insert_resource(quillon_core::game_clock::GameClock::create({}).value());
    s.world.insert_resource(quillon_core::game_clock::GameTime{0, 5, 0});
    // A visual tween counts nanoseconds of frame time.
    const Entity visual = s.mover(move_x(1.0f, Seconds{0.5}, TweenClock::Visual));
    s.step();
    s.frame();
    EXPECT_EQ(s.world.get<Tween>(ticks)->total, 30u);
    EXPECT_EQ(s.world.get<Tween>(game)->total, 2u);
    EXPECT_EQ(s.world.get<Tween>(game)->start, 5u);
    EXPECT_EQ(s.world.get<Tween>(visual)->total, 500'000'000u);
    EXPECT_EQ(s.world.get<Tween>(visual)->start, 16'000'000u);
    // Without a game clock, game seconds are counted in fixed steps.
    TweenScene plain;
    plain.world.insert_resource(quillon_core::game_clock::GameTime{0, 0, 0});
    const Entity fallback = plain.mover(move_x(1.0f, Seconds{0.5}, TweenClock::Game));
    plain.step();
    EXPECT_EQ(plain.world.get<Tween>(fallback)->total, 30u);
}

TEST(AdvanceTweensTest, EachSystemStepsOnlyItsClocks) {
    TweenScene s;
    const Entity fixed = s.mover(move_x(8.0f, Ticks{2}));
    const Entity visual = s.mover(move_x(8.0f, Ticks{2}, TweenClock::Visual));
    s.step();
    s.step();
    EXPECT_EQ(s.x(fixed), 4.0f);
    EXPECT_EQ(s.world.get<Tween>(visual)->total, 0u);
    s.frame();
    s.frame();
    s.frame();
    EXPECT_EQ(s.x(visual), 8.0f);
    EXPECT_EQ(s.finished, std::vector<Entity>{visual});
}

TEST(AdvanceTweensTest, AnEndlessTweenNeverFinishesUnlessMotionIsReduced) {
    TweenScene s;
    Tween endless = move_x(8.0f, Ticks{2});
    endless.repeat = REPEAT_FOREVER;
    endless.yoyo = true;
    const Entity fixed = s.mover(endless);
    for (int i = 0; i < 50; ++i) s.step();
    EXPECT_TRUE(s.world.has<Tween>(fixed));

    endless.clock = TweenClock::Visual;
    endless.delay = Ticks{100};
    const Entity visual = s.mover(endless);
    s.world.insert_resource(ReducedMotion{});  // unset: full motion
    s.frame();
    EXPECT_TRUE(s.world.has<Tween>(visual));
    s.world.insert_resource(ReducedMotion{false});
    s.frame();
    EXPECT_TRUE(s.world.has<Tween>(visual));
    s.world.insert_resource(ReducedMotion{true});
    s.frame();
    // In its delay, it jumps to its end value: the target (repeat without end is not odd).
    EXPECT_FALSE(s.world.has<Tween>(visual));
    EXPECT_EQ(s.x(visual), 8.0f);
    EXPECT_EQ(s.finished, std::vector<Entity>{visual});
    // Fixed-step tweens are not affected.
    s.step();
    EXPECT_TRUE(s.world.has<Tween>(fixed));
}

TEST(AdvanceTweensTest, SequencesRunTheirStepsInTurn) {
    TweenScene s;
    const Entity e = s.world.spawn(Transform2d{}, TweenSequence{{move_x(4.0f, Ticks{2}), move_x(0.0f, Ticks{2})}, 0});
    // The second step starts in the pass in which the first finishes, at progress 0.
    EXPECT_EQ(xs_over_steps(s, e, 5), (std::vector<float>{0.0f, 2.0f, 4.0f, 2.0f, 0.0f}));
    EXPECT_EQ(s.finished, std::vector<Entity>{e});
    EXPECT_FALSE(s.world.has<TweenSequence>(e));

    // A sequence is left where a step of the other clock waits for its system.
    const Entity mixed = s.world.spawn(
        Transform2d{}, TweenSequence{{move_x(4.0f, Ticks{1}), move_x(9.0f, Ticks{1}, TweenClock::Visual)}, 0});
    s.step();
    s.step();
    EXPECT_EQ(s.world.get<TweenSequence>(mixed)->index, 1u);
    s.frame();
    s.frame();
    EXPECT_EQ(s.x(mixed), 9.0f);
    EXPECT_FALSE(s.world.has<TweenSequence>(mixed));

    // With motion reduced, visual steps all end in one pass, each writing its end value.
    s.world.insert_resource(ReducedMotion{true});
    SpriteVisual visual;
    Tween fade = move_x(0.0f, Ticks{5}, TweenClock::Visual);
    fade.target = TweenTarget::alpha(0.25f);
    Tween recolour = fade;
    recolour.target = TweenTarget::color(0.5f, 0.5f, 0.5f, 1.0f);
    const Entity reduced = s.world.spawn(
        Transform2d{}, visual, TweenSequence{{move_x(3.0f, Ticks{9}, TweenClock::Visual), fade, recolour}, 0});
    s.frame();
    EXPECT_EQ(s.x(reduced), 3.0f);
    EXPECT_EQ(s.world.get<SpriteVisual>(reduced)->color, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_FALSE(s.world.has<TweenSequence>(reduced));
}

TEST(AdvanceTweensTest, GroupsRunTheirMembersSideBySide) {
    TweenScene s;
    Tween fade;
    fade.target = TweenTarget::alpha(0.0f);
    fade.span = Ticks{2};
    const Entity e =
        s.world.spawn(Transform2d{}, SpriteVisual{},
                      TweenGroup{{move_x(4.0f, Ticks{4}), fade, move_x(1.0f, Ticks{1}, TweenClock::Visual)},
                                 {false, false, true, true}});
    s.step();
    // `done` is made as long as `members`; the third member counts as done and never runs.
    EXPECT_EQ(s.world.get<TweenGroup>(e)->done, (std::vector<bool>{false, false, true}));
    s.step();
    s.step();
    EXPECT_EQ(s.world.get<SpriteVisual>(e)->color[3], 0.0f);
    EXPECT_EQ(s.world.get<TweenGroup>(e)->done, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(s.x(e), 2.0f);
    s.step();
    s.step();
    EXPECT_EQ(s.x(e), 4.0f);
    EXPECT_EQ(s.finished, std::vector<Entity>{e});
    EXPECT_FALSE(s.world.has<TweenGroup>(e));

    // A group of a fixed and a visual member ends in the pass of the one that ends last.
    const Entity mixed = s.world.spawn(
        Transform2d{}, TweenGroup{{move_x(1.0f, Ticks{1}), move_x(1.0f, Ticks{3}, TweenClock::Visual)}, {}});
    s.step();
    s.step();
    s.frame();
    s.frame();
    s.frame();
    EXPECT_TRUE(s.world.has<TweenGroup>(mixed));
    s.frame();
    EXPECT_FALSE(s.world.has<TweenGroup>(mixed));

    // Empty ones are complete at once.
    const Entity empty_group = s.world.spawn(TweenGroup{});
    const Entity empty_sequence = s.world.spawn(TweenSequence{});
    s.step();
    EXPECT_FALSE(s.world.has<TweenGroup>(empty_group));
    EXPECT_FALSE(s.world.has<TweenSequence>(empty_sequence));
}

TEST(AdvanceTweensTest, FinishingRemovesEveryTweenComponentAndEventsComeInEntityOrder) {
    TweenScene s;
    std::vector<Entity> entities;
    for (int i = 0; i < 4; ++i) entities.push_back(s.world.spawn(Transform2d{}));
    // Query order follows the archetypes: the sequence holder is visited after the plain
    // tweens, the lone tween without a transform in its own archetype.
    s.world.insert(entities[0], TweenSequence{{move_x(1.0f, Ticks{1})}, 0});
    s.world.insert(entities[3], move_x(1.0f, Ticks{1}));
    s.world.insert(entities[1], move_x(1.0f, Ticks{1}));
    s.world.insert(entities[1], TweenSequence{{move_x(1.0f, Ticks{50})}, 0});
    const Entity bare = s.world.spawn(move_x(1.0f, Ticks{1}));  // no transform: nothing written
    s.step();
    s.step();
    std::vector<Entity> expected = {entities[0], entities[1], entities[3], bare};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(s.finished, expected);
    // The tween of entity 1 finished, and its running sequence went with it.
    EXPECT_FALSE(s.world.has<TweenSequence>(entities[1]));
    EXPECT_FALSE(s.world.has<Tween>(entities[1]));
    EXPECT_FALSE(s.world.has<Transform2d>(bare));
}

TEST(AdvanceTweensTest, CurveEasingsUseTheSceneAndObserversFindItBack) {
    TweenScene s;
    RenderScene scene;
    scene.assets.curves.emplace(quillon_defs::DefId{3},
                                quillon_defs::values::CurveDef::create({{0.0, 0.0}, {0.5, 1.5}, {1.0, 1.0}}).value());
    s.world.insert_resource(std::move(scene));
    Tween tween = move_x(2.0f, Ticks{2});
    quillon_defs::DefRef curve = *quillon_defs::DefRef::parse("fx:overshoot");
    curve.resolved = quillon_defs::DefId{3};
    tween.easing = Easing::from_curve(curve);
    const Entity e = s.mover(tween);
    bool saw_scene = false;
    bool saw_scan = false;
    s.world.add_observer<TweenFinished>("look", [&](World& w, const quillon_ecs::Trigger<TweenFinished>&) {
        saw_scene = w.contains_resource<RenderScene>();
        saw_scan = w.contains_resource<TweenScan>();
    });
    EXPECT_EQ(xs_over_steps(s, e, 3), (std::vector<float>{0.0f, 3.0f, 2.0f}));
    EXPECT_TRUE(saw_scene);
    EXPECT_TRUE(saw_scan);
}

TEST(AdvanceTweensTest, EveryStepMarksItsComponentsChanged) {
    TweenScene s;
    Tween waiting = move_x(1.0f, Ticks{1});
    waiting.delay = Ticks{10};
    const Entity e = s.world.spawn(Transform2d{}, SpriteVisual{}, waiting);
    const Entity idle = s.world.spawn(Transform2d{}, SpriteVisual{}, move_x(1.0f, Ticks{1}, TweenClock::Visual));
    const auto before = s.world.change_tick();
    s.world.increment_change_tick();
    s.step();
    // In its delay nothing is written, but the step stamps the tween, transform and visual.
    EXPECT_TRUE(s.world.component_ticks<Transform2d>(e)->changed.is_newer_than(before, s.world.change_tick()));
    EXPECT_TRUE(s.world.component_ticks<SpriteVisual>(e)->changed.is_newer_than(before, s.world.change_tick()));
    EXPECT_TRUE(s.world.component_ticks<Tween>(e)->changed.is_newer_than(before, s.world.change_tick()));
    EXPECT_EQ(s.x(e), 0.0f);
    // A tween of the other system is not stepped and not stamped.
    EXPECT_FALSE(s.world.component_ticks<Transform2d>(idle)->changed.is_newer_than(before, s.world.change_tick()));
    EXPECT_FALSE(s.world.component_ticks<Tween>(idle)->changed.is_newer_than(before, s.world.change_tick()));
}

TEST(AdvanceVisualTweensTest, ATweenedTransformIsPropagatedInTheSameFrame) {
    TweenScene s;
    const Entity e = s.world.spawn(Transform2d{}, GlobalTransform2d{}, move_x(8.0f, Ticks{2}, TweenClock::Visual));
    s.frame();
    s.frame();
    EXPECT_EQ(s.world.get<GlobalTransform2d>(e)->tx, 4.0f);
    s.frame();
    EXPECT_EQ(s.world.get<GlobalTransform2d>(e)->tx, 8.0f);
}

TEST(TweenTargetTest, ReadAndWriteByKind) {
    Transform2d transform{{1.0f, 2.0f}, 0.5f, {3.0f, 4.0f}};
    SpriteVisual visual;
    visual.color = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(read_tween_target(TargetKind::Translation, &transform, nullptr), TweenTarget::translation(1.0f, 2.0f));
    EXPECT_EQ(read_tween_target(TargetKind::Rotation, &transform, nullptr), TweenTarget::rotation(0.5f));
    EXPECT_EQ(read_tween_target(TargetKind::Scale, &transform, nullptr), TweenTarget::scale(3.0f, 4.0f));
    EXPECT_EQ(read_tween_target(TargetKind::Color, nullptr, &visual), TweenTarget::color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(read_tween_target(TargetKind::Alpha, nullptr, &visual), TweenTarget::alpha(0.4f));
    EXPECT_EQ(read_tween_target(TargetKind::Alpha, &transform, nullptr), std::nullopt);
    EXPECT_EQ(read_tween_target(TargetKind::Scale, nullptr, &visual), std::nullopt);

    EXPECT_TRUE(write_tween_target(TweenTarget::rotation(2.0f), &transform, &visual));
    EXPECT_EQ(transform.rotation, 2.0f);
    EXPECT_FALSE(write_tween_target(TweenTarget::alpha(1.0f), &transform, &visual));
    EXPECT_EQ(visual.color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(write_tween_target(TweenTarget::translation(5.0f, 5.0f), nullptr, &visual));
    EXPECT_FALSE(write_tween_target(TweenTarget::color(1.0f, 1.0f, 1.0f, 1.0f), &transform, nullptr));
    EXPECT_EQ(transform, (Transform2d{{1.0f, 2.0f}, 2.0f, {3.0f, 4.0f}}));
}

TEST(StepTweenTest, FinishingWithoutTheComponentStillRaisesTheTransformFlag) {
    Tween tween = move_x(1.0f, Ticks{1});
    TweenTime time;
    bool written = false;
    EXPECT_FALSE(step_tween(tween, Entity(), time, nullptr, false, nullptr, nullptr, written));
    EXPECT_FALSE(written);
    EXPECT_EQ(tween.latched, tween.target);  // nothing to read: the target stands in
    time.readings.simulation_tick = 1;
    EXPECT_TRUE(step_tween(tween, Entity(), time, nullptr, false, nullptr, nullptr, written));
    EXPECT_TRUE(written);
}

// The game-clock fallback warns once per process, so it is checked in a fresh process.
TEST(AdvanceTweensDeathTest, GameTweensWithoutAGameClockUseSimulationTicksAndWarnOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::LogCapture log;
            TweenScene s;
            const Entity a = s.mover(move_x(2.0f, Ticks{2}, TweenClock::Game));
            const Entity b = s.mover(move_x(2.0f, Ticks{2}, TweenClock::Game));
            s.step();
            s.step();
            const bool moved = s.x(a) == 1.0f && s.x(b) == 1.0f;
            const bool once = log.lines == std::vector<std::string>{
                                               "WARN quillon_render::tween a Game-clock tween ran "
                                               "without GameClock; sim ticks used"};
            std::exit(moved && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillon_render::tween
