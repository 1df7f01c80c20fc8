/*
 * Checks RenderScene as a plain value and as a world resource that is lent out. with_render_scene
 * takes the scene out of the world, runs a body with the world and the scene side by side, then
 * puts the scene back and hands on the body's result. The tests follow that cycle: what the world
 * holds during the body, what observers see afterwards, and what happens when the slot is filled
 * meanwhile or was empty from the start.
 */
#include "quillon_render/scene.hpp"

#include "render_fixture.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace quillon_render {

// An event of the tests.
struct Ping {
    static constexpr std::string_view type_path = "quillon_render::Ping";
};

namespace {

using quillon_ecs::World;
using testing::LogCapture;

TEST(RenderSceneTest, ANewSceneIsEmpty) {
    const RenderScene scene;
    EXPECT_EQ(scene.camera, (batch::Camera2d{{0, 0}, 1.0f, 0.0f}));
    EXPECT_TRUE(scene.sprites.sprites.empty());
    EXPECT_TRUE(scene.ui.sprites.empty());
    EXPECT_FALSE(scene.sprites.keep_order);
    EXPECT_FALSE(scene.sprites.cull.has_value());
    EXPECT_FALSE(scene.viewport.has_value());
    EXPECT_TRUE(scene.assets.sprites.empty());
    EXPECT_EQ(RenderDiagnostics{}, RenderDiagnostics{});
    EXPECT_EQ(RenderDiagnostics{}.draw_calls, 0u);
    const FrameCapture capture;
    EXPECT_FALSE(capture.requested);
    EXPECT_FALSE(capture.image.has_value());
}

TEST(SceneHandOverTest, TheBodyOwnsTheSceneWhileItRuns) {
    World world;
    world.insert_resource(RenderScene{});
    // Starts as true so that the later EXPECT_FALSE also fails if the body never runs.
    bool seen_inside = true;
    const int result = with_render_scene(world, [&](World& w, RenderScene& scene) {
        seen_inside = w.contains_resource<RenderScene>();
        scene.camera.zoom = 3.0f;
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(seen_inside);
    EXPECT_EQ(world.resource<RenderScene>().camera.zoom, 3.0f);
}

TEST(SceneHandOverTest, EventsTriggeredAfterThePutBackSeeTheScene) {
    World world;
    world.insert_resource(RenderScene{});
    bool found = false;
    world.add_observer<Ping>(
        "look", [&](World& w, const quillon_ecs::Trigger<Ping>&) { found = w.contains_resource<RenderScene>(); });
    with_render_scene(world, [](World&, RenderScene&) {});
    world.trigger(Ping{});
    EXPECT_TRUE(found);
}

TEST(SceneHandOverTest, ASceneInsertedMeanwhileIsOverwrittenWithAWarning) {
    World world;
    RenderScene original;
    original.camera.zoom = 2.0f;
    world.insert_resource(std::move(original));
    LogCapture log;
    // The body's scene with zoom 9 lands in the vacated slot, and the put-back then replaces it
    // with the lent one, so zoom 2 survives.
    with_render_scene(world, [](World& w, RenderScene&) {
        RenderScene other;
        other.camera.zoom = 9.0f;
        w.insert_resource(std::move(other));
    });
    EXPECT_EQ(world.resource<RenderScene>().camera.zoom, 2.0f);
    EXPECT_EQ(log.lines.size(), 1u);
    // EXPECT_EQ does not stop the test, so the empty check keeps lines[0] from being read when
    // nothing was logged.
    EXPECT_TRUE(log.lines.empty() || log.lines[0].starts_with("WARN ")) << (log.lines.empty() ? "" : log.lines[0]);
}

TEST(SceneHandOverTest, AMissingSceneStopsTheRequiredFormOnly) {
    World world;
    // With a void body the try form answers with a bool; with a body that returns a value it
    // answers with an optional.
    EXPECT_FALSE(try_with_render_scene(world, [](World&, RenderScene&) {}));
    EXPECT_EQ(try_with_render_scene(world, [](World&, RenderScene&) { return 1; }), std::nullopt);
    try {
        with_render_scene(world, [](World&, RenderScene&) {});
        ADD_FAILURE() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_EQ(std::string(panic.what()), "Resource does not exist: quillon_render::RenderScene");
    }
}

}  // namespace
}  // namespace quillon_render
