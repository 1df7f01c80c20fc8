// The camera scene over the repository's mods: the spawn's wiring, movement, the pixel
// switch, shake and zoom through the scene's actions, and tile picking.
#include "quillon_demo/camera_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/batch.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::camera;
using quillon_core::transform::Transform2d;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_input::mapping::Key;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_input::state::WheelScrolled;
using quillon_render::camera::CameraBounds;
using quillon_render::camera::CameraShake;
using quillon_render::camera::CameraZoom;
using quillon_render::camera::VirtualResolution;
using ::testing::Contains;

// Finds the single entity carrying Marker. Any other count records a failure but does not end the
// test: the result is then a default entity for none, or the first one found for several. EXPECT
// is used because ASSERT cannot be used in a function that returns a value.
template <typename Marker>
quillon_ecs::Entity only(quillon_ecs::World& world) {
    std::vector<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<Marker>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? quillon_ecs::Entity{} : found.front();
}

// GoogleTest makes a new fixture object for each test, so movement, pause and resource changes
// never carry over into another test.
struct CameraDemo : ::testing::Test {
    BuiltDemo demo{few_sprites(scenes::Scene::Camera)};
    // Refers into demo, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    quillon_ecs::World& world = demo.world();
    /// The scene entered, then one presented frame so the camera driver builds the camera.
    void SetUp() override {
        demo.frame();
        demo.app->render_frame();
    }
    // Looked up again on each call, and valid only after SetUp has presented a frame.
    quillon_ecs::Entity camera() { return only<quillon_render::batch::Camera2d>(world); }
    /// One fixed step of the scene's system over `events`.
    void step(std::initializer_list<quillon_input::state::InputEvent> events) {
        // The events go in before camera::tick runs, so the scene's system sees them in the same
        // step. The qualified name still finds the namespace despite the member function camera(),
        // because lookup before :: ignores functions.
        demo.fixed_step_with(events);
        camera::tick(world);
    }
    // Sends the releases without running camera::tick, so the scene does not act on this step.
    // Tests call it so that the next press counts as a new one. A test that presses a key not
    // listed here must add it.
    void release_all() {
        demo.fixed_step_with(
            {KeyInput{.key = Key::KeyD, .pressed = false}, KeyInput{.key = Key::KeyS, .pressed = false},
             KeyInput{.key = Key::KeyW, .pressed = false}, KeyInput{.key = Key::KeyK, .pressed = false},
             KeyInput{.key = Key::KeyP, .pressed = false},
             MouseButtonInput{.pressed = false, .button = quillon_input::mapping::MouseButton::left()}});
    }
    void click_at(float x, float y) {
        // The pointer moves before the button goes down, so the click is taken at the new
        // position. x and y are screen coordinates, not world ones.
        step({PointerMoved{.x = x, .y = y},
              MouseButtonInput{.pressed = true, .button = quillon_input::mapping::MouseButton::left()}});
        release_all();
    }
};

TEST_F(CameraDemo, SpawnWiresTheCameraToThePlayerAndTheMap) {
    const auto player = only<CameraPlayer>(world);
    const auto map = only<quillon_tilemap::map::TileMap>(world);
    const auto cam = camera();
    const auto* bounds = world.get<CameraBounds>(cam);
    ASSERT_NE(bounds, nullptr);
    // Checked before std::get, which throws if the variant holds another kind of region.
    ASSERT_TRUE(std::holds_alternative<CameraBounds::TileMap>(bounds->region));
    EXPECT_EQ(std::get<CameraBounds::TileMap>(bounds->region).map, map);
    ASSERT_NE(world.get<quillon_render::camera::CameraFollow>(cam), nullptr);
    EXPECT_EQ(world.get<quillon_render::camera::CameraFollow>(cam)->target, player);
    const auto* zoom = world.get<CameraZoom>(cam);
    ASSERT_NE(zoom, nullptr);
    // Compares the whole component, so a change to any of these settings in the camera's
    // definition must be repeated here.
    EXPECT_EQ(*zoom,
              (CameraZoom{.target = 2.5f, .anchor = std::nullopt, .smoothing = 0.12f, .min = 0.5f, .max = 8.0f}));
    EXPECT_FALSE(world.resource<CameraSceneState>().highlight);
}

// Three steps are compared: no keys, two keys together, and the same two keys under a paused
// clock.
TEST_F(CameraDemo, DiagonalMovementIsNormalisedAndWaitsWhileThePlayerIsIdleOrPaused) {
    const auto player = only<CameraPlayer>(world);
    const auto start = world.get<Transform2d>(player)->translation;
    const float dt = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();
    step({});
    EXPECT_EQ(world.get<Transform2d>(player)->translation, start);

    step({KeyInput{.key = Key::KeyD, .pressed = true}, KeyInput{.key = Key::KeyS, .pressed = true}});
    const auto moved = world.get<Transform2d>(player)->translation;
    const float dx = moved.x - start.x;
    const float dy = moved.y - start.y;
    // Two keys must move the player no farther than one: the length of the move is PLAYER_SPEED *
    // dt, about 0.707 of it on each axis. Without normalising it would be about 1.414 times as
    // long.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), PLAYER_SPEED * dt, 1e-3f);
    // Equal signed parts also show that S raises y as D raises x, so y grows downwards.
    EXPECT_NEAR(dx, dy, 1e-5f);

    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    // D and S were never released, so it is the pause that holds the player still here, not a lack
    // of input.
    step({});
    EXPECT_EQ(world.get<Transform2d>(player)->translation, moved);
}

// The map's solid tiles (its border and its pillars) stop the player, which slides along
// them and never leaves the map.
TEST_F(CameraDemo, ThePlayerStopsAtWallTilesAndStaysOnTheMap) {
    const auto player = only<CameraPlayer>(world);
    ASSERT_EQ(world.get<Transform2d>(player)->translation.x, 0.0f);
    // Right, far past the map's edge: the border's inner side is at x 608.
    for (int i = 0; i < 600; ++i) step({KeyInput{.key = Key::KeyD, .pressed = true}});
    const auto right = world.get<Transform2d>(player)->translation;
    // The translation is the player's centre, so half its size is added to get the right edge.
    // That edge may not pass the wall, and the next check lets it stop short by less than one
    // step's travel at 60 steps a second.
    EXPECT_LE(right.x + PLAYER_HALF_SIZE, 608.0f);
    EXPECT_GT(right.x + PLAYER_HALF_SIZE, 608.0f - PLAYER_SPEED / 60.0f);
    EXPECT_EQ(right.y, 0.0f);
    release_all();
    // Back to the middle column, then up into the pillar of row 9 (y −96 to −64).
    world.get_mut<Transform2d>(player)->translation = {0.0f, 0.0f};
    // W lowers y, so the top edge is the centre minus half the size, and it meets the pillar's
    // lower side at y −64.
    for (int i = 0; i < 300; ++i) step({KeyInput{.key = Key::KeyW, .pressed = true}});
    const auto up = world.get<Transform2d>(player)->translation;
    EXPECT_GE(up.y - PLAYER_HALF_SIZE, -64.0f);
    EXPECT_LT(up.y - PLAYER_HALF_SIZE, -64.0f + PLAYER_SPEED / 60.0f);
    release_all();
    // Up and right together: blocked upwards by the pillar, it slides right past it, then
    // goes on up to the border (its inner side at y −352).
    for (int i = 0; i < 600; ++i) {
        // Both keys are sent in each step. If a blocked upward move also cancelled the sideways
        // one, the player would stay under the pillar and never reach the border that the last
        // checks require.
        step({KeyInput{.key = Key::KeyW, .pressed = true}, KeyInput{.key = Key::KeyD, .pressed = true}});
    }
    const auto corner = world.get<Transform2d>(player)->translation;
    EXPECT_LE(corner.x + PLAYER_HALF_SIZE, 608.0f);
    EXPECT_GE(corner.y - PLAYER_HALF_SIZE, -352.0f);
    EXPECT_LT(corner.y - PLAYER_HALF_SIZE, -352.0f + PLAYER_SPEED / 60.0f);
}

// The clock is paused throughout, which shows that the shake and the pixel switch do not depend on
// game time.
TEST_F(CameraDemo, ShakeCapsAtOneAndPixelSwitchFlipsBackWhilePaused) {
    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    const auto cam = camera();
    ASSERT_NE(world.get<CameraShake>(cam), nullptr);
    // Starting from zero makes the first press show the amount added, 0.7. The second would give
    // 1.4 and is capped at 1.
    world.get_mut<CameraShake>(cam)->trauma = 0.0f;
    const std::uint8_t mode = world.resource<VirtualResolution>().mode;
    step({KeyInput{.key = Key::KeyK, .pressed = true}, KeyInput{.key = Key::KeyP, .pressed = true}});
    EXPECT_FLOAT_EQ(world.get<CameraShake>(cam)->trauma, 0.7f);
    // The exclusive or flips the lowest bit, so 0 becomes 1 and 1 becomes 0. The second press must
    // restore the first mode, and the size stays 320 × 180.
    EXPECT_EQ(world.resource<VirtualResolution>().mode, mode ^ 1u);
    EXPECT_EQ(world.resource<VirtualResolution>().width, 320u);
    EXPECT_EQ(world.resource<VirtualResolution>().height, 180u);
    // Without the releases, K and P would still be held and the second step would bring no new
    // press.
    release_all();
    step({KeyInput{.key = Key::KeyK, .pressed = true}, KeyInput{.key = Key::KeyP, .pressed = true}});
    EXPECT_FLOAT_EQ(world.get<CameraShake>(cam)->trauma, 1.0f);
    EXPECT_EQ(world.resource<VirtualResolution>().mode, mode);
    EXPECT_EQ(world.resource<VirtualResolution>().width, 320u);
}

TEST_F(CameraDemo, ThePixelSwitchWithoutAVirtualResolutionOnlyWarns) {
    world.remove_resource<VirtualResolution>();
    // Begun after SetUp, so the captured lines come only from the step below.
    quillon_test::LogCapture log;
    step({KeyInput{.key = Key::KeyP, .pressed = true}});
    EXPECT_FALSE(world.contains_resource<VirtualResolution>());
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::camera pixel view switch skipped: no virtual resolution yet"));
}

// The wheel scales the target by a factor of exp(y / 10), then the result is held between 0.5 and
// 8.
TEST_F(CameraDemo, WheelZoomMultipliesTheTargetWithinItsLimitsExceptOverTheUi) {
    const auto cam = camera();
    step({WheelScrolled{.x = 0.0f, .y = 10.0f}});
    // 10 units multiply the target by e, about 2.718, so 2.5 becomes about 6.8. A second turn
    // would give about 18.5 and stops at 8.
    EXPECT_NEAR(world.get<CameraZoom>(cam)->target, 2.5f * std::exp(1.0f), 1e-4f);
    step({WheelScrolled{.x = 0.0f, .y = 10.0f}});
    EXPECT_FLOAT_EQ(world.get<CameraZoom>(cam)->target, 8.0f);
    world.resource_mut<controls::Controls>().pointer_over_ui = true;
    // Over the UI the turn is ignored: 8 * exp(−3) is about 0.4, so had it counted, the target
    // would have dropped to the lower limit.
    step({WheelScrolled{.x = 0.0f, .y = -30.0f}});
    EXPECT_FLOAT_EQ(world.get<CameraZoom>(cam)->target, 8.0f);
    world.resource_mut<controls::Controls>().pointer_over_ui = false;
    step({WheelScrolled{.x = 0.0f, .y = -100.0f}});
    EXPECT_FLOAT_EQ(world.get<CameraZoom>(cam)->target, 0.5f);
}

// The click tests use a fixed view: camera at the origin, zoom 1, a 200 × 100 viewport,
// so screen (sx, sy) is world (sx − 100, sy − 50).
struct CameraPick : CameraDemo {
    void SetUp() override {
        // Must come first: it enters the scene and presents a frame, and the lines below replace
        // resources and entities that exist only after that.
        CameraDemo::SetUp();
        world.resource_mut<VirtualResolution>() = VirtualResolution{.mode = 1, .width = 200, .height = 100};
        world.resource_mut<quillon_render::RenderScene>().camera = quillon_render::batch::Camera2d{};
        quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_tilemap::map::TileMap>> maps;
        std::vector<quillon_ecs::Entity> found;
        // The maps are collected first and despawned afterwards, so no entity is removed while the
        // query is still walking the world. The tests then place their own maps.
        maps.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
        for (auto e : found) world.despawn(e);
    }
    // Spawns a map whose top left corner is at (x, y). Cells are 16 × 8 before scaling, and as
    // they are not square, swapped axes would show in the expected rectangles.
    void map_at(float x, float y, float scale, std::array<std::uint32_t, 2> size) {
        quillon_tilemap::map::TileMap map;
        map.tile = {16, 8};
        map.size = size;
        Transform2d transform;
        transform.translation = {x, y};
        transform.scale = {scale, scale};
        world.spawn(map, transform);
    }
    std::optional<HighlightRect> highlight() { return world.resource<CameraSceneState>().highlight; }
};

TEST_F(CameraPick, ClickHighlightsTheCellUnderThePointerByFloor) {
    map_at(-40.0f, -20.0f, 1.0f, {4, 4});  // covers world x −40..24, y −20..12
    struct Case {
        float sx, sy;
        std::optional<HighlightRect> expected;
    };
    // Screen (76, 38) is world (−24, −12), which is 16 and 8 past the corner, so the floor gives
    // cell (1, 1). Screen x 124 is world 24, which is 64 past the corner and would be column 4 of
    // a map whose last column is 3.
    const Case cases[] = {
        {60.0f, 30.0f, HighlightRect{-40.0f, -20.0f, 16.0f, 8.0f}},  // the map's corner, cell (0, 0)
        {76.0f, 38.0f, HighlightRect{-24.0f, -12.0f, 16.0f, 8.0f}},  // the top left border of cell (1, 1)
        {123.9f, 61.9f, HighlightRect{8.0f, 4.0f, 16.0f, 8.0f}},     // just inside the last cell
        {124.0f, 40.0f, std::nullopt},                               // the right edge picks nothing
        {80.0f, 62.0f, std::nullopt},                                // the bottom edge picks nothing
    };
    for (const auto& c : cases) {
        // A marker value is set first, so a click that picks nothing has to clear it and cannot
        // pass by leaving an empty highlight alone.
        world.resource_mut<CameraSceneState>().highlight = HighlightRect{1, 2, 3, 4};
        click_at(c.sx, c.sy);
        EXPECT_EQ(highlight(), c.expected) << c.sx << "," << c.sy;
    }
}

TEST_F(CameraPick, ScaledMapsGiveWorldRectanglesAndTheFirstMapWins) {
    map_at(0.0f, 0.0f, 2.0f, {2, 2});        // 32 × 16 cells over x 0..64, y 0..32
    // This map also covers the clicked point, where its cell would be a 16 × 8 rectangle at (30,
    // 14). The expected 32 × 16 one can only come from the map spawned first.
    map_at(-50.0f, -50.0f, 1.0f, {20, 20});  // under the first
    click_at(140.0f, 70.0f);                 // world (40, 20): cell (1, 1) of the first
    EXPECT_EQ(highlight(), (HighlightRect{32.0f, 16.0f, 32.0f, 16.0f}));
}

// A click beside the map clears the highlight, but one that never becomes a world position leaves
// it as it was. Both clicks here use the point that picks cell (0, 0) in the test above, so only
// the UI flag or the view's width can stop them.
TEST_F(CameraPick, ClicksOverTheUiOrOutsideTheViewKeepTheHighlight) {
    map_at(-40.0f, -20.0f, 1.0f, {4, 4});
    const HighlightRect held{1, 2, 3, 4};
    world.resource_mut<CameraSceneState>().highlight = held;
    world.resource_mut<controls::Controls>().pointer_over_ui = true;
    click_at(60.0f, 30.0f);
    EXPECT_EQ(highlight(), held);
    // Reset so that the zero width is the only reason left for ignoring the next click.
    world.resource_mut<controls::Controls>().pointer_over_ui = false;
    world.resource_mut<VirtualResolution>().width = 0;  // a zero-sized view converts nothing
    click_at(60.0f, 30.0f);
    EXPECT_EQ(highlight(), held);
}

// Uses a plain TEST because the fixture builds from unchanged mods, while here the callback must
// delete the camera's definition from the copy first.
TEST(CameraScene, EnteringLogsTheSceneAndRunsWithoutACamera) {
    BuiltDemo demo(few_sprites(scenes::Scene::Camera), [](const std::filesystem::path& mods) {
        std::filesystem::remove(mods / "core/defs/camera/camera_view.ron");
    });
    // Has to exist before the first frame, since entering the scene is what logs its name.
    quillon_test::LogCapture log;
    demo.frame();
    demo.frame();
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::scenes Scene: camera"));
    auto& world = demo.world();
    EXPECT_EQ(world.get<Transform2d>(only<CameraPlayer>(world))->translation.x, 0.0f);
    EXPECT_FALSE(world.resource<CameraSceneState>().highlight);
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<CameraZoom>> zoomed;
    std::size_t count = 0;
    zoomed.for_each(world, [&](quillon_ecs::Entity) { ++count; });
    // No entity with CameraZoom may exist, yet both frames ran and the player stands at its
    // starting x.
    EXPECT_EQ(count, 0u);
}

}  // namespace
