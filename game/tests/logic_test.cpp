// The simulation checksum, the sprite drift, the tick limit and the completion hook, over
// the demo built from the repository's mods.
#include "quillon_demo/logic.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include "quillon_demo/controls.hpp"

#include <quillon/content.hpp>
#include <quillon_collision/components.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_render/asset_defs.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using quillon_core::game_clock::GameTime;
using quillon_core::rng::SimulationRng;
using quillon_core::transform::Transform2d;

// The members are destroyed in reverse order, so the app goes first, then the game, and the
// temporary directory holding the copied mods goes last; keep temp declared above the other two.
// The app is an optional because it can only be filled in the constructor's body, once build_over
// has run on the finished game.
struct Built {
    quillon_test::TempDir temp;
    DemoGame game;
    std::optional<quillon_core::app::App> app;
    Built() : game(quillon_demo::testing::demo_game_over(quillon_demo::testing::copy_demo_mods(temp))) {
        auto built = quillon_demo::testing::build_over(game);
        EXPECT_TRUE(built) << quillon_demo::testing::build_error(built);
        app.emplace(std::move(*built));
    }
    quillon_ecs::World& world() { return app->world(); }
};

// The rotation wraps around: with a zero draw, 1 moves up seven places to 128, and the top bit,
// 63, comes back in at bit 6, which is 64.
TEST(Logic, TheChecksumFoldsEachDrawRotatedBySeven) {
    EXPECT_EQ(fold_checksum(0, 5), 5u);
    EXPECT_EQ(fold_checksum(1, 0), 128u);
    EXPECT_EQ(fold_checksum(0x8000'0000'0000'0000ull, 0), 64u);

    Built built;
    auto& world = built.world();
    // The copy is taken before the first simulate, so it yields the same draws the world is about
    // to make without advancing the world's own generator.
    SimulationRng copy = world.resource<SimulationRng>();
    const std::uint64_t r1 = copy.next_u64();
    const std::uint64_t r2 = copy.next_u64();
    world.resource_mut<GameTime>().advance(60);
    simulate(world);
    world.resource_mut<GameTime>().advance(60);
    simulate(world);
    // Folding a draw into a zero checksum gives the draw itself, as 5 does above, so after two
    // ticks the first draw stands as the checksum into which the second is folded.
    EXPECT_EQ(world.resource<DemoState>().checksum, fold_checksum(r1, r2));
}

TEST(Logic, TheDemoSpritesDriftByTheStepOver360AndEveryOtherSpriteStays) {
    Built built;
    auto& world = built.world();
    using quillon::content::FromDef;
    using quillon_render::assets::SpriteVisual;
    // Two things make a sprite drift here: being controlled, or coming from the marker definition.
    // Each gets an entity of its own.
    const auto controlled = world.spawn(Transform2d{}, SpriteVisual{}, controls::Controlled{});
    const auto marker = world.spawn(Transform2d{}, SpriteVisual{}, FromDef{"core:marker"});
    struct Still {
        quillon_ecs::Entity entity;
        std::string_view why;
    };
    // Each entry misses the drift for one reason. The last is controlled just like the sprite that
    // moves, so only its rigid body can be what holds it still.
    const Still still[] = {
        {world.spawn(Transform2d{}), "no sprite"},
        {world.spawn(Transform2d{}, SpriteVisual{}), "a sprite of no demo definition"},
        {world.spawn(Transform2d{}, SpriteVisual{}, FromDef{"core:collision_wall_left"},
                     quillon_collision::Collider{.shape = quillon_collision::shape::Rect{{4.0f, 4.0f}}}),
         "the collision scene's wall"},
        {world.spawn(Transform2d{}, SpriteVisual{}, controls::Controlled{}, quillon_physics::RigidBody{}),
         "the physics moves rigid bodies"},
    };
    SimulationRng copy = world.resource<SimulationRng>();
    const std::uint64_t draw = copy.next_u64();
    world.resource_mut<GameTime>().advance(60);
    simulate(world);
    // The lowest bit of the tick's draw picks the direction: odd moves right, even left, by 60 /
    // 360, a sixth of a unit.
    const float expected = (draw & 1u) != 0 ? 60.0f / 360.0f : -60.0f / 360.0f;
    EXPECT_EQ(world.get<Transform2d>(controlled)->translation.x, expected);
    EXPECT_EQ(world.get<Transform2d>(marker)->translation.x, expected);
    for (const Still& s : still) EXPECT_EQ(world.get<Transform2d>(s.entity)->translation.x, 0.0f) << s.why;
    // A zero last step moves nothing.
    world.resource_mut<GameTime>().last_step = 0;
    simulate(world);
    EXPECT_EQ(world.get<Transform2d>(controlled)->translation.x, expected);
}

TEST(Logic, EveryHundredTwentiethGameTickIsLogged) {
    Built built;
    auto& world = built.world();
    quillon_test::LogCapture log;
    // The loop runs one tick past 240, so a line logged off the multiples of 120 would show up as
    // well. At 60 seconds a tick, tick 120 falls at 7200 s.
    for (int tick = 1; tick <= 241; ++tick) {
        world.resource_mut<GameTime>().advance(60);
        simulate(world);
    }
    std::vector<std::string> lines;
    for (const auto& line : log.lines) {
        // The checksum depends on the random draws, so each line is cut before it and only the
        // tick and the time are compared.
        if (line.find("Game tick") != std::string::npos) lines.push_back(line.substr(0, line.find(": checksum=")));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO quillon_demo Game tick 120 (7200s)",
                                               "INFO quillon_demo Game tick 240 (14400s)"}));
}

TEST(Logic, TheTickLimitSetsDoneAndRequestsExitFromThenOn) {
    Built built;
    auto& world = built.world();
    auto status = std::make_shared<RunStatus>();
    // Both hooks share one status, so a done flag still false after the unlimited one has run at
    // tick 3 shows that it left the status alone.
    auto limited = stop_at_tick_limit(3, status);
    auto unlimited = stop_at_tick_limit(std::nullopt, status);
    auto& time = world.resource_mut<quillon_core::time::SimulationTime>();
    time.tick = 2;
    limited(world);
    unlimited(world);
    EXPECT_FALSE(status->done);
    EXPECT_FALSE(world.resource<quillon_core::app::ExitRequested>().value);
    time.tick = 3;
    unlimited(world);
    EXPECT_FALSE(status->done);
    limited(world);
    EXPECT_TRUE(status->done);
    EXPECT_TRUE(world.resource<quillon_core::app::ExitRequested>().value);
    // The request is cleared by hand to show that the hook raises it again on a tick past the
    // limit, not only on the tick that equals it.
    world.resource_mut<quillon_core::app::ExitRequested>().value = false;
    time.tick = 4;
    limited(world);
    EXPECT_TRUE(world.resource<quillon_core::app::ExitRequested>().value);
}

TEST(Logic, TheCompletionHookRecordsTheVerdict) {
    auto status = std::make_shared<RunStatus>();
    const auto hook = completion_hook(status);
    // A failed verdict leaves done false and overwrites the message of the one before, so the
    // status holds the latest failure.
    hook({.passed = false, .message = "step 1: first"});
    hook({.passed = false, .message = "step 2: second"});
    EXPECT_FALSE(status->done);
    EXPECT_EQ(status->failure, "step 2: second");
    auto passed = std::make_shared<RunStatus>();
    completion_hook(passed)({.passed = true, .message = "scenario 's' passed (1 steps)"});
    EXPECT_TRUE(passed->done);
    EXPECT_FALSE(passed->failure);
}

}  // namespace
