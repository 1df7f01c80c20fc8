// The tweens scene over the repository's mods: the squares' layout and easings, with and
// without their definitions, the reduced-motion switch and the coin click.
#include "quillon_demo/tweens_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/batch.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/tween.hpp>
#include <quillon_render/tween_systems.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::tweens;
using quillon_core::transform::Transform2d;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_render::tween::EasingKind;
using quillon_render::tween::Tween;
using quillon_render::tween::TweenTarget;
using ::testing::Contains;

// Collects the entities in query order; the callers here use only how many there are.
std::vector<quillon_ecs::Entity> squares(quillon_ecs::World& world) {
    std::vector<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<TweensSquare>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
    return found;
}

// For use in the callback that BuiltDemo takes, which receives the mods directory. A file deleted
// there leaves its definition unknown when the scene asks for it.
void remove_def(const std::filesystem::path& mods, const char* file) {
    std::filesystem::remove(mods / "core/defs/tweens" / file);
}

TEST(TweensLayout, SquaresStartOnTheirGridCellsWithTheirTint) {
    struct Case {
        std::size_t index;
        std::array<float, 2> start;
    };
    // The grid has six columns 150 apart and rows 44 apart, filled row by row from (-375, 100).
    // Index 31 is row 5, column 1: x = -375 + 150 = -225 and y = 100 - 5 × 44 = -120.
    for (const Case& c : {Case{0, {-375.0f, 100.0f}}, Case{5, {375.0f, 100.0f}}, Case{6, {-375.0f, 56.0f}},
                          Case{30, {-375.0f, -120.0f}}, Case{31, {-225.0f, -120.0f}}}) {
        EXPECT_EQ(square_layout(c.index).start, c.start) << c.index;
    }
    const auto last = square_layout(31).tint;
    EXPECT_NEAR(last[0], 0.918f, 1e-3f);
    EXPECT_NEAR(last[1], 0.488f, 1e-3f);
    EXPECT_NEAR(last[2], 0.587f, 1e-3f);
    EXPECT_EQ(last[3], 0.95f);
    const auto easings = closed_form_easings();
    // These fill squares 0 to 30. The square left over, index 31, takes the curve from a
    // definition.
    ASSERT_EQ(easings.size(), 31u);
    EXPECT_EQ(easings.front().kind, EasingKind::Linear);
    EXPECT_EQ(easings.back().kind, EasingKind::InOutBounce);
}

TEST(TweensScene, EveryEasingLoopsOnItsSquareAndTheCurveComesLast) {
    BuiltDemo demo(few_sprites(scenes::Scene::Tweens));
    // The capture must exist before the first frame, because that frame enters the scene and logs
    // it.
    quillon_test::LogCapture log;
    demo.frame();
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::scenes Scene: tweens"));
    auto& world = demo.world();
    // A query promises no order that matches the square indexes, so the tweens are filed by
    // starting point and looked up through the layout. Exact float keys work because the positions
    // and the 110 are whole numbers that a float represents exactly.
    std::map<std::pair<float, float>, Tween> by_start;
    quillon_ecs::QueryState<const Transform2d, const Tween, const quillon_render::assets::SpriteVisual,
                            quillon_ecs::With<TweensSquare>>
        query;
    std::size_t count = 0;
    query.for_each(world, [&](const Transform2d&, const Tween& tween, const quillon_render::assets::SpriteVisual& v) {
        ++count;
        EXPECT_EQ(v.sprite.id, "core:fx_disc");
        EXPECT_EQ(v.layer, 8);
        EXPECT_EQ(v.scale, (std::array<float, 2>{1.5f, 1.5f}));
        // The slide ends 110 units right of the start.
        by_start[{tween.target.value[0] - 110.0f, tween.target.value[1]}] = tween;
    });
    ASSERT_EQ(count, 32u);
    // A smaller map than the count would mean that two squares share a starting point and one
    // tween replaced the other.
    ASSERT_EQ(by_start.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        const auto start = square_layout(i).start;
        const auto found = by_start.find({start[0], start[1]});
        ASSERT_NE(found, by_start.end()) << i;
        const Tween& tween = found->second;
        // The square's index equals the numeric value of its easing kind, so reordering the
        // enumeration changes which square shows which easing.
        EXPECT_EQ(tween.easing.kind, static_cast<EasingKind>(i)) << i;
        EXPECT_EQ(tween.repeat, quillon_render::tween::REPEAT_FOREVER);
        EXPECT_TRUE(tween.yoyo);
        EXPECT_EQ(tween.clock, quillon_core::timers::TimerClock::Visual);
        EXPECT_EQ(tween.span, quillon_render::tween::TweenDuration{quillon_core::timers::Seconds{1.6}});
        EXPECT_FALSE(tween.from);
    }
    EXPECT_EQ(by_start.at({-225.0f, -120.0f}).easing.curve.id, "core:fx_fade");
}

TEST(TweensScene, MissingDefinitionsAreWarnedAndLeaveFewerSquares) {
    struct Case {
        const char* removed;
        std::size_t squares;
        const char* warning;
    };
    // Losing the curve costs just the one square that uses it. Losing the disc costs all 32, as
    // each of them draws that sprite.
    const Case cases[] = {
        {"fx_fade.ron", 31,
         "WARN quillon_demo::tweens tweens scene: 'core:fx_fade' unresolved: unknown def 'core:fx_fade'"},
        {"fx_disc.ron", 0, "WARN quillon_demo::tweens tweens scene: 'core:fx_disc' sprite def failed to resolve"},
    };
    for (const auto& c : cases) {
        BuiltDemo demo(few_sprites(scenes::Scene::Tweens), [&](const std::filesystem::path& mods) {
            remove_def(mods, c.removed);
            if (std::string_view(c.removed) == "fx_disc.ron") {
                // The coins draw the disc too; without it they use the plain marker.
                for (int i = 0; i < 3; ++i) {
                    const auto path = mods / "core/defs/tweens" / ("coin_" + std::to_string(i) + ".ron");
                    std::ifstream in(path);
                    std::string text((std::istreambuf_iterator<char>(in)), {});
                    // The 12 is the length of "core:fx_disc". If the text weren't in the file,
                    // find would return npos and replace would throw, so a changed coin definition
                    // fails here instead of passing unnoticed.
                    text.replace(text.find("core:fx_disc"), 12, "core:marker");
                    std::ofstream(path) << text;
                }
            }
        });
        quillon_test::LogCapture log;
        demo.frame();
        EXPECT_EQ(squares(demo.world()).size(), c.squares) << c.removed;
        EXPECT_THAT(log.lines, Contains(c.warning));
        // Without the disc the scene gives up on the squares before it looks for the curve, so no
        // message may mention the curve.
        if (c.squares == 0) {
            EXPECT_THAT(log.lines, ::testing::Not(Contains(::testing::HasSubstr("fx_fade"))));
        }
    }
}

// Clicks read through a fixed view: camera at the origin, zoom 1, a 200 × 100 viewport, so
// screen (sx, sy) is world (sx − 100, sy − 50).
struct TweensDemo : ::testing::Test {
    // The order of these two members matters: the demo has to be constructed before the reference
    // to its world is bound.
    BuiltDemo demo{few_sprites(scenes::Scene::Tweens)};
    quillon_ecs::World& world = demo.world();
    // The frame comes first so that the scene is entered and its coins exist; the fixed view is
    // set after it.
    void SetUp() override {
        demo.frame();
        world.insert_resource(quillon_render::camera::VirtualResolution{.mode = 1, .width = 200, .height = 100});
        world.resource_mut<quillon_render::RenderScene>().camera = quillon_render::batch::Camera2d{};
        // Hops run on the simulation clock, and the tests look at them after the click, so game
        // time is held still.
        world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    }
    // The fixed step takes in the events and the tick then acts on them. Reversed, the tick would
    // still see the state of the step before.
    void step(std::initializer_list<quillon_input::state::InputEvent> events) {
        demo.fixed_step_with(events);
        tweens::tick(world);
    }
    void click_world(float x, float y) {
        // Inverts the view described above: world (26, 0) is sent as screen (126, 50). The move
        // precedes the press in the same step, so the press happens at the new position.
        step({PointerMoved{.x = x + 100.0f, .y = y + 50.0f},
              MouseButtonInput{.pressed = true, .button = MouseButton::left()}});
        // The release gets its own step without a tick, which lets the next call count as a fresh
        // press.
        demo.fixed_step_with({MouseButtonInput{.pressed = false, .button = MouseButton::left()}});
    }
    // Returns the coins in query order, which the test for equal distances relies on.
    std::vector<quillon_ecs::Entity> coins() {
        std::vector<quillon_ecs::Entity> found;
        quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<TweensCoin>> query;
        query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
        return found;
    }
    // A bare coin, with a position and the marker but no sprite.
    quillon_ecs::Entity coin_at(float x, float y) {
        const auto coin = world.spawn(Transform2d{.translation = {x, y}}, TweensCoin{});
        return coin;
    }
};

TEST_F(TweensDemo, TheReducedMotionKeyFlipsTheSettingAndLogsIt) {
    quillon_test::LogCapture log;
    // The starting value is read instead of assumed, and the expected log lines are derived from
    // it.
    const bool before = world.resource<quillon_render::tween::ReducedMotion>().on();
    step({KeyInput{.key = Key::KeyM, .pressed = true}});
    EXPECT_EQ(world.resource<quillon_render::tween::ReducedMotion>().on(), !before);
    // Without this release the second event would not be a new press.
    demo.fixed_step_with({KeyInput{.key = Key::KeyM, .pressed = false}});
    world.resource_mut<controls::Controls>().pointer_over_ui = true;  // the key works over the UI too
    step({KeyInput{.key = Key::KeyM, .pressed = true}});
    EXPECT_EQ(world.resource<quillon_render::tween::ReducedMotion>().on(), before);
    EXPECT_THAT(log.lines,
                Contains(std::string("INFO quillon_demo::tweens reduced motion: ") + (before ? "false" : "true")));
    EXPECT_THAT(log.lines,
                Contains(std::string("INFO quillon_demo::tweens reduced motion: ") + (before ? "true" : "false")));
}

TEST_F(TweensDemo, AClickHopsTheNearestCoinInReachAndPlaysThePickup) {
    // The scene's own coins are removed so that only the two placed here can be picked.
    for (auto coin : coins()) world.despawn(coin);
    const auto a = coin_at(0.0f, 0.0f);
    const auto b = coin_at(40.0f, 0.0f);
    // Only one coin gets a sprite. The other, hopping first, shows that the hop and the pickup
    // sequence don't need one.
    world.insert(a, quillon_render::assets::SpriteVisual{});
    // The pick radius is 26, so the first coin is just out of reach and the second is well inside
    // it.
    click_world(26.01f, 0.0f);  // 26.01 from a, 13.99 from b
    EXPECT_FALSE(world.has<Tween>(a));
    ASSERT_TRUE(world.has<Tween>(b));
    const Tween hop = *world.get<Tween>(b);
    // The target is the coin's own position with 28 taken off y. It doesn't depend on where within
    // the radius the click landed.
    EXPECT_EQ(hop.target, TweenTarget::translation(40.0f, -28.0f));
    EXPECT_EQ(hop.span, quillon_render::tween::TweenDuration{quillon_core::timers::Seconds{0.15}});
    EXPECT_EQ(hop.repeat, 1u);
    EXPECT_TRUE(hop.yoyo);
    EXPECT_EQ(hop.clock, quillon_core::timers::TimerClock::Simulation);
    EXPECT_TRUE(world.has<quillon_render::tween::TweenSequence>(b));  // the pickup definition's fade

    // Clearing the first hop makes the check below meaningful: a tween on this coin could then
    // only come from the second click.
    world.remove<Tween>(b);
    // The distance is exactly 26, so this pins the radius as inclusive. The other coin is 66 away.
    click_world(-26.0f, 0.0f);  // exactly at the pick radius of a
    ASSERT_TRUE(world.has<Tween>(a));
    EXPECT_FALSE(world.has<Tween>(b));

    // A hop in flight is replaced by one measured from where the coin is now.
    world.get_mut<Transform2d>(a)->translation = {0.0f, -10.0f};
    click_world(0.0f, -10.0f);
    EXPECT_EQ(world.get<Tween>(a)->target, TweenTarget::translation(0.0f, -38.0f));
}

TEST_F(TweensDemo, EqualDistancesGoToTheFirstCoinAndClicksOverTheUiHopNothing) {
    for (auto coin : coins()) world.despawn(coin);
    const auto first = coin_at(-10.0f, 0.0f);
    const auto second = coin_at(10.0f, 0.0f);
    // The tie goes to the coin the query meets first, which need not be the one spawned first, so
    // the test asks for that order instead of assuming it.
    const auto met_first = coins().front();
    // The same click is made twice, first with the pointer over the UI and then without, so the
    // flag is the only difference between no hop and one hop.
    world.resource_mut<controls::Controls>().pointer_over_ui = true;
    click_world(0.0f, 0.0f);
    EXPECT_FALSE(world.has<Tween>(first));
    EXPECT_FALSE(world.has<Tween>(second));
    world.resource_mut<controls::Controls>().pointer_over_ui = false;
    click_world(0.0f, 0.0f);
    // Both coins are 10 away, and exactly one of them may hop.
    EXPECT_TRUE(world.has<Tween>(first) != world.has<Tween>(second));
    EXPECT_TRUE(world.has<Tween>(met_first));
}

TEST_F(TweensDemo, TheSceneCoinsHopWhenClicked) {
    const auto found = coins();
    ASSERT_EQ(found.size(), 3u);
    // A copy taken before the click, since the hop is measured from this position.
    const auto at = world.get<Transform2d>(found[1])->translation;
    // Clicking 5 units to the side shows again that the target keeps the coin's x and not the
    // pointer's.
    click_world(at.x + 5.0f, at.y);
    ASSERT_TRUE(world.has<Tween>(found[1]));
    EXPECT_EQ(world.get<Tween>(found[1])->target, TweenTarget::translation(at.x, at.y - 28.0f));
}

}  // namespace
