/*
 * Runs the sprite collection over small worlds and checks the draw records, finish events and
 * warnings it leaves behind. SpriteScene holds the world and its clips; its frame() sets the tick,
 * empties the list, collects and hands back the records, so a test plays time by calling it with
 * rising ticks. The free helpers build the components to spawn and reduce a frame to one texture
 * index. Placement, clip time and clock choice are also checked by calling their functions
 * directly.
 */
#include "quillon_render/sprites.hpp"

#include "render_fixture.hpp"

#include "quillon_render/scene.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace quillon_render::sprites {
namespace {

using assets::AnimationAsset;
using assets::AnimationClock;
using assets::SpriteAsset;
using assets::SpriteVisual;
using quillon_core::time::SimulationTime;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::LogCapture;

// The name is the same for each id, so lookups in these tests can only be told apart by the id.
quillon_defs::DefRef ref(std::uint64_t i) { return quillon_defs::DefRef{DefId{i}, "demo:x"}; }

// Sprites 0 to 3 (texture index = sprite id), a four-frame clip 10 of two ticks per frame
// that does not loop, a looping one 11, and a one-frame clip 12 on the game clock.
struct SpriteScene {
    World world;
    // Finish events in the order they arrive, kept over all frames of the scene.
    std::vector<SpriteAnimationFinished> finished;

    SpriteScene() {
        world.insert_resource(SimulationTime{});
        RenderScene scene;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // The 8 by 8 size is the base of the sizes expected later: a scale of {2, 3} gives 16
            // by 24.
            scene.assets.sprites[DefId{i}] = SpriteAsset{{1, i, 0}, {0, 0, 8, 8}, {0.5f, 0.5f}, {8, 8}};
        }
        const std::vector<DefId> frames{DefId{0}, DefId{1}, DefId{2}, DefId{3}};
        scene.assets.animations[DefId{10}] = AnimationAsset{frames, 2, false, AnimationClock::Ticks};
        scene.assets.animations[DefId{11}] = AnimationAsset{frames, 2, true, AnimationClock::Ticks};
        scene.assets.animations[DefId{12}] = AnimationAsset{{DefId{2}}, 1, true, AnimationClock::Game};
        // Clip 13 is loaded, but its only frame names sprite 9, which is not. It serves the test
        // of a missing frame.
        scene.assets.animations[DefId{13}] = AnimationAsset{{DefId{9}}, 1, true, AnimationClock::Ticks};
        world.insert_resource(std::move(scene));
        // The observer keeps a pointer to this object, so a SpriteScene must stay where it was
        // built; a copy's world would still report into the first one.
        world.add_observer<SpriteAnimationFinished>(
            "record",
            [this](World&, const quillon_ecs::Trigger<SpriteAnimationFinished>& t) { finished.push_back(t.event); });
    }

    void set_tick(std::uint64_t tick) { world.resource_mut<SimulationTime>().tick = tick; }

    // One frame at `tick`: the records of the frame.
    std::vector<batch::SpriteDraw> frame(std::uint64_t tick) {
        set_tick(tick);
        // The collection empties the list itself only while it is switched on. Clearing here keeps
        // the result to this one call in both states.
        world.resource_mut<RenderScene>().sprites.sprites.clear();
        collect_sprites(world);
        // Returned by value, so the records stay as they were when a later frame refills the list.
        return world.resource<RenderScene>().sprites.sprites;
    }

    Entity sprite(SpriteVisual visual, Transform2d transform = {}) { return world.spawn(std::move(visual), transform); }
};

SpriteVisual showing(std::uint64_t sprite) {
    SpriteVisual visual;
    visual.sprite = ref(sprite);
    return visual;
}

// The start is left unset, so the clip begins at the first tick at which the animator is
// collected. Without a mode, the clip's own loop flag decides.
SpriteAnimator playing(std::uint64_t clip, std::optional<PlayMode> mode = std::nullopt, float speed = 1.0f) {
    SpriteAnimator animator;
    animator.clip = ref(clip);
    animator.mode = mode;
    animator.speed = speed;
    return animator;
}

// Expects exactly one record. The 999 matches no sprite, so an empty frame fails the caller's
// comparison too instead of reading past the end.
std::uint32_t shown(const std::vector<batch::SpriteDraw>& records) {
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? 999 : records[0].texture.index;
}

TEST(CollectSpritesTest, AOnceClipShowsEachFrameAndFinishesOnce) {
    SpriteScene s;
    const Entity e = s.sprite(showing(0));
    s.world.insert(e, playing(10, PlayMode::Once));
    // Four frames of two ticks last 8 ticks. At t = 5 the index is 5 / 2 = 2; from t = 8 on the
    // clip is over, the last frame stays and the one event has been sent.
    const std::uint32_t expected[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3};
    for (std::uint64_t t = 0; t < std::size(expected); ++t) {
        EXPECT_EQ(shown(s.frame(100 + t)), expected[t]) << t;
        EXPECT_EQ(s.finished.size(), t >= 8 ? 1u : 0u) << t;
    }
    ASSERT_EQ(s.finished.size(), 1u);
    EXPECT_EQ(s.finished[0].entity, e);
    EXPECT_EQ(s.finished[0].clip, DefId{10});
    const SpriteAnimator& animator = *s.world.get<SpriteAnimator>(e);
    // The first collected tick was stored as the start, which is why the table above counts from
    // 100.
    EXPECT_EQ(animator.start, 100u);
    EXPECT_EQ(animator.last_clip, DefId{10});
    EXPECT_TRUE(animator.finished);
}

TEST(CollectSpritesTest, ModeSpeedAndStartShapeTheClipTime) {
    struct Case {
        SpriteAnimator animator;
        std::vector<std::uint32_t> frames;  // at ticks 0, 1, 2, ...
        std::size_t finishes;
    };
    SpriteAnimator late = playing(11, PlayMode::Loop);
    // With start 3, tick 5 is two ticks into the clip and shows frame 1, and tick 7 is four ticks
    // in and shows frame 2.
    late.start = 3;
    // Ping-pong does not repeat the end frames: 0 1 2 3 2 1 is a cycle of 6 frames or 12 ticks, so
    // tick 12 shows frame 0 again. At half speed, tick 8 counts as 4 clip ticks and shows frame 2.
    const Case cases[] = {
        // No mode: a looping clip loops, a non-looping one plays once and finishes.
        {playing(11), {0, 0, 1, 1, 2, 2, 3, 3, 0, 0}, 0},
        {playing(10), {0, 0, 1, 1, 2, 2, 3, 3, 3, 3}, 1},
        {playing(11, PlayMode::PingPong), {0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 1, 1, 0, 0, 1}, 0},
        // Half speed halves the frame rate; negative and NaN speeds hold the first frame.
        {playing(11, PlayMode::Loop, 0.5f), {0, 0, 0, 0, 1, 1, 1, 1, 2}, 0},
        {playing(11, PlayMode::Loop, -1.0f), {0, 0, 0, 0, 0}, 0},
        {playing(11, PlayMode::Loop, NAN), {0, 0, 0, 0, 0}, 0},
        // A start in the future counts as no time passed.
        {late, {0, 0, 0, 0, 0, 1, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        // A new scene for each case keeps starts and finish events from carrying over.
        SpriteScene s;
        const Entity e = s.sprite(showing(0));
        s.world.insert(e, c.animator);
        std::vector<std::uint32_t> seen;
        for (std::uint64_t t = 0; t < c.frames.size(); ++t) seen.push_back(shown(s.frame(t)));
        EXPECT_EQ(seen, c.frames);
        EXPECT_EQ(s.finished.size(), c.finishes);
    }
}

TEST(CollectSpritesTest, ChangingTheClipAfterItFinishedReportsAgain) {
    SpriteScene s;
    const Entity e = s.sprite(showing(0));
    s.world.insert(e, playing(10, PlayMode::Once));
    for (std::uint64_t t = 0; t < 10; ++t) s.frame(t);
    // Ten ticks are enough to pass the end at 8, so the first report must be in before the
    // restart.
    ASSERT_EQ(s.finished.size(), 1u);
    // Restarting the same clip does not report again.
    s.world.get_mut<SpriteAnimator>(e)->start.reset();
    // The restart begins at tick 10 and ends at 18, within this loop, so a second report would
    // have been seen.
    for (std::uint64_t t = 10; t < 20; ++t) s.frame(t);
    EXPECT_EQ(s.finished.size(), 1u);
    // Another clip (also played once) clears the mark: its end is reported.
    SpriteAnimator& animator = *s.world.get_mut<SpriteAnimator>(e);
    // The mode is still Once, so the looping clip 11 comes to an end as well.
    animator.clip = ref(11);
    // Without the reset, the new clip would count from the old start at tick 10 and already be
    // over at tick 20. Now it runs from 20 and ends at 28.
    animator.start.reset();
    s.frame(20);
    EXPECT_FALSE(s.world.get<SpriteAnimator>(e)->finished);
    for (std::uint64_t t = 21; t < 30; ++t) s.frame(t);
    ASSERT_EQ(s.finished.size(), 2u);
    EXPECT_EQ(s.finished[1].clip, DefId{11});
}

TEST(CollectSpritesTest, AnimatorsAreMarkedChangedOnlyWhenTheirStateChanges) {
    SpriteScene s;
    const Entity e = s.sprite(showing(0));
    s.world.insert(e, playing(11));
    // Moves past the tick of the insert, so that a mark found below can only come from the
    // collection.
    s.world.increment_change_tick();
    s.frame(0);
    // The first frame writes the start and the clip into the animator, which counts as a change.
    EXPECT_EQ(s.world.component_ticks<SpriteAnimator>(e)->changed, s.world.change_tick());
    s.world.increment_change_tick();
    s.frame(1);
    // Within a running clip there is nothing to store. Writing anyway would make the animator look
    // changed in every frame.
    EXPECT_NE(s.world.component_ticks<SpriteAnimator>(e)->changed, s.world.change_tick());
}

// InheritedVisibility, where present, overrules the entity's own Visibility: sprite 1 is drawn
// although Hidden, and the first entity is not although Visible. Without it, just Hidden keeps a
// sprite away.
TEST(CollectSpritesTest, VisibilityDecidesWhatIsDrawn) {
    SpriteScene s;
    s.world.spawn(showing(0), Transform2d{}, InheritedVisibility{false}, Visibility::Visible);
    s.world.spawn(showing(1), Transform2d{}, InheritedVisibility{true}, Visibility::Hidden);
    s.world.spawn(showing(2), Transform2d{}, Visibility::Hidden);
    s.world.spawn(showing(3), Transform2d{}, Visibility::Inherited);
    s.world.spawn(showing(0), Transform2d{}, Visibility::Visible);
    s.world.spawn(showing(1));  // no transform: skipped silently
    LogCapture log;
    const auto records = s.frame(0);
    std::vector<std::uint32_t> textures;
    for (const auto& r : records) textures.push_back(r.texture.index);
    // Sorted because the test does not depend on the order of the records. A second 0 or 1 would
    // mean that the first or the last entity was drawn as well.
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(textures, (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_TRUE(log.lines.empty());
}

TEST(CollectSpritesTest, FailingEntitiesAreSkippedWithAWarningEachFrame) {
    SpriteScene s;
    // The sprite reference must be resolved even when a valid animation would supply the frames.
    SpriteVisual unresolved_sprite = showing(0);
    unresolved_sprite.sprite.resolved.reset();
    unresolved_sprite.animation = ref(11);
    s.sprite(unresolved_sprite);
    SpriteVisual bad_animation = showing(0);
    // A reference without an id gets the "unresolved" warning, while the next case has an id that
    // belongs to a sprite and not to a clip, and gets a different one.
    bad_animation.animation = quillon_defs::DefRef{std::nullopt, "demo:x"};
    s.sprite(bad_animation);
    SpriteVisual not_an_animation = showing(0);
    not_an_animation.animation = ref(2);
    s.sprite(not_an_animation);
    s.world.insert(s.sprite(showing(0)), playing(13));  // its frame is no loaded sprite
    // A zero on one axis is enough to reject the sprite.
    SpriteVisual zero_scale = showing(1);
    zero_scale.scale = {0, 1};
    s.sprite(zero_scale);
    s.world.insert(s.sprite(showing(0)), playing(77));  // not a loaded clip: hidden silently
    s.sprite(showing(3));
    LogCapture log;
    // Sprite 3 is the only good entity. Its record shows that a failing entity does not stop the
    // others.
    EXPECT_EQ(shown(s.frame(0)), 3u);
    std::vector<std::string> expected{
        "WARN quillon_render::sprites SpriteVisual.sprite must reference a concrete SpriteDef",
        "WARN quillon_render::sprites unresolved animation",
        "WARN quillon_render::sprites SpriteVisual.animation must reference an AnimationDef",
        "WARN quillon_render::sprites sprite frame is not a loaded SpriteDef",
        "WARN quillon_render::sprites invalid SpriteVisual transform/color",
    };
    // Both lists are sorted, so the order in which entities are visited does not matter.
    std::sort(log.lines.begin(), log.lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log.lines, expected);
    log.lines.clear();
    s.frame(1);
    // The same five again: these warnings are not limited to the first time.
    EXPECT_EQ(log.lines.size(), 5u);
}

TEST(CollectSpritesTest, TheVisualsOwnAnimationCountsFromItsStartTick) {
    SpriteScene s;
    SpriteVisual visual = showing(0);
    visual.animation = ref(11);
    // Tick 100 lies before the start and shows frame 0. Tick 252 is two ticks in, hence frame 1,
    // and 258 is eight ticks in, where the looping clip wraps to frame 0.
    visual.start_tick = 250;
    s.sprite(visual);
    EXPECT_EQ(shown(s.frame(100)), 0u);
    EXPECT_EQ(shown(s.frame(251)), 0u);
    EXPECT_EQ(shown(s.frame(252)), 1u);
    EXPECT_EQ(shown(s.frame(258)), 0u);
}

TEST(CollectSpritesTest, PlacementFollowsTheWorldTransform) {
    SpriteScene s;
    SpriteVisual visual = showing(0);
    visual.scale = {2, 3};
    visual.rotation = 0.5f;
    // The matrix lists the x axis, the y axis and then the position. The mirrored x axis becomes a
    // flip, so the size stays positive and the visual's 0.5 is the whole rotation.
    s.world.spawn(visual, GlobalTransform2d{-1, 0, 0, 1, 10, 20});
    const batch::SpriteDraw mirrored = s.frame(0).at(0);
    EXPECT_EQ(mirrored.position, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(mirrored.size, (std::array<float, 2>{16, 24}));
    EXPECT_EQ(mirrored.flip, (std::array<bool, 2>{true, false}));
    EXPECT_FLOAT_EQ(mirrored.rotation, 0.5f);

    // A negative y scale flips horizontally and turns the sprite half a turn.
    SpriteScene t;
    t.sprite(showing(0), Transform2d{{0, 0}, 0.0f, {1, -1}});
    const batch::SpriteDraw turned = t.frame(0).at(0);
    EXPECT_EQ(turned.flip, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(turned.size, (std::array<float, 2>{8, 8}));
    // Half a turn is the same picture as pi or as -pi, so the sign is left open.
    EXPECT_FLOAT_EQ(std::abs(turned.rotation), std::numbers::pi_v<float>);
    // The global transform wins over the local one.
    SpriteScene u;
    u.world.spawn(showing(0), Transform2d{{5, 5}}, GlobalTransform2d{1, 0, 0, 1, 7, 8});
    EXPECT_EQ(u.frame(0).at(0).position, (std::array<float, 2>{7, 8}));
}

TEST(CollectSpritesTest, SpritePlacementDecomposesTheMatrix) {
    SpriteVisual visual;
    visual.scale = {1, 2};
    visual.flip = {false, true};
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // The x axis has length 2 and the y axis length 1; times the visual's {1, 2} both scales are
    // 2. The angle 0.3 is read from the matrix, and flip_y comes from the visual.
    const auto p = sprite_placement(GlobalTransform2d{2 * c, 2 * s, -s, c, 1, 2}, visual);
    EXPECT_FLOAT_EQ(p.rotation, 0.3f);
    EXPECT_FLOAT_EQ(p.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(p.scale_y, 2.0f);
    EXPECT_TRUE(p.flip_y);
    // A NaN is passed on in the scale instead of turning into a usable number.
    EXPECT_TRUE(std::isnan(sprite_placement(GlobalTransform2d{NAN, 0, 0, 1, 0, 0}, visual).scale_x));
    // A zero determinant counts by its sign bit.
    EXPECT_EQ(sprite_placement(GlobalTransform2d{1, 0, 0, -0.0f, 0, 0}, visual).scale_x, -1.0f);
    // Scaled time is cut to whole ticks: 0.5 * 5 = 2.5 gives 2. The next two lines pin the ends of
    // the range, where too large a product stops at the largest 64-bit value and a negative one at
    // 0.
    EXPECT_EQ(clip_ticks(0.5f, 5), 2u);
    EXPECT_EQ(clip_ticks(1e30f, 1000), ~std::uint64_t{0});
    EXPECT_EQ(clip_ticks(-2.0f, 5), 0u);
}

TEST(CollectSpritesTest, AutoRenderOffStopsTheCollection) {
    SpriteScene s;
    const Entity e = s.sprite(showing(0));
    s.world.insert(e, playing(10, PlayMode::Once));
    s.world.insert_resource(SpriteAutoRender{false});
    EXPECT_TRUE(s.frame(0).empty());
    // While switched off, the clip does not start, so no clip time is lost before the collection
    // is turned on.
    EXPECT_FALSE(s.world.get<SpriteAnimator>(e)->start.has_value());
    // The collection's state is created by the first call that really collects, not by one that is
    // switched off.
    EXPECT_FALSE(s.world.contains_resource<CollectSprites>());
    s.world.insert_resource(SpriteAutoRender{true});
    EXPECT_EQ(s.frame(0).size(), 1u);
    EXPECT_TRUE(s.world.contains_resource<CollectSprites>());
}

TEST(CollectSpritesTest, EachFrameStartsTheWorldListAfreshWhileTheCollectionIsOn) {
    SpriteScene s;
    s.sprite(showing(0));
    s.sprite(showing(1));
    auto& list = s.world.resource_mut<RenderScene>().sprites.sprites;
    list.push_back(batch::SpriteDraw{});  // a record of last frame's later producers
    for (int frame = 0; frame < 3; ++frame) {
        // Called directly because frame() would empty the list first and hide whether the
        // collection does so.
        collect_sprites(s.world);
        ASSERT_EQ(s.world.resource<RenderScene>().sprites.sprites.size(), 2u) << "frame " << frame;
    }
    // Switched off, the collection leaves a list that someone else keeps untouched.
    s.world.insert_resource(SpriteAutoRender{false});
    s.world.resource_mut<RenderScene>().sprites.sprites.push_back(batch::SpriteDraw{});
    collect_sprites(s.world);
    // Two records from the last round plus the one just pushed.
    EXPECT_EQ(s.world.resource<RenderScene>().sprites.sprites.size(), 3u);
}

TEST(CollectSpritesTest, ObserversFindTheSceneButNotTheCollectionState) {
    SpriteScene s;
    s.world.insert(s.sprite(showing(0)), playing(10, PlayMode::Once));
    int calls = 0;
    s.world.add_observer<SpriteAnimationFinished>("look",
                                                  [&](World& w, const quillon_ecs::Trigger<SpriteAnimationFinished>&) {
                                                      ++calls;
                                                      EXPECT_TRUE(w.contains_resource<RenderScene>());
                                                      // The state is out of the world while events are
                                                      // sent and back after the call, so an observer must
                                                      // not count on it.
                                                      EXPECT_FALSE(w.contains_resource<CollectSprites>());
                                                  });
    for (std::uint64_t t = 0; t < 10; ++t) s.frame(t);
    // Makes sure the checks inside the observer ran at all, and that the end was reported once.
    EXPECT_EQ(calls, 1);
}

// Each world has just one of the two resources. Lacking either is a panic, not an empty frame.
TEST(CollectSpritesTest, TheSceneAndSimulationTimeMustExist) {
    World world;
    world.insert_resource(SimulationTime{});
    EXPECT_THROW(collect_sprites(world), quillon::Panic);
    World no_time;
    no_time.insert_resource(RenderScene{});
    EXPECT_THROW(collect_sprites(no_time), quillon::Panic);
}

TEST(AnimationClockTest, TicksAndGameTicksAreChosenByTheClock) {
    // The two ticks differ, so a mix-up of the arguments would show.
    EXPECT_EQ(animation_clock_tick(AnimationClock::Ticks, 5, 9u), 5u);
    EXPECT_EQ(animation_clock_tick(AnimationClock::Game, 5, 9u), 9u);
}

// The game-clock fallback warns once per process, so it is checked in a fresh process.
TEST(AnimationClockDeathTest, GameClipsWithoutAGameClockUseSimulationTicksAndWarnOnce) {
    // This style starts the test program again for the child, so a warning already given by an
    // earlier test cannot use up the single one expected here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, so its checks are gathered in booleans. Three
    // entities over two frames would give six warnings if they were not limited; one is expected,
    // and inserting the game clock must add none.
    EXPECT_EXIT(
        {
            LogCapture log;
            SpriteScene s;
            SpriteVisual visual = showing(0);
            visual.animation = ref(12);
            s.sprite(visual);
            s.sprite(visual);
            s.world.insert(s.sprite(showing(0)), playing(12));
            const bool drawn = s.frame(5).size() == 3 && s.frame(6).size() == 3;
            const bool once = log.lines == std::vector<std::string>{
                                               "WARN quillon_render::sprites AnimationDef uses the game clock but "
                                               "GameClock is disabled; sim ticks used"};
            // With a game clock the game tick is used, silently.
            s.world.insert_resource(quillon_core::game_clock::GameTime{0, 40, 0});
            s.frame(7);
            std::exit(drawn && once && log.lines.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillon_render::sprites
