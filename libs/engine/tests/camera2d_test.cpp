// The 2D camera driver: camera definitions, following, zooming, bounds, shake, the primary
// camera and the virtual resolution fit.
#include "camera2d.hpp"

#include "quillon/window_state.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/map.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using quillon::camera2d::CameraScan;
using quillon::camera2d::drive_camera2d;
using quillon::runtime::WindowState;
using quillon_core::Duration;
using quillon_core::time::FrameTime;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_render::RenderScene;
using quillon_render::batch::Camera2d;
using namespace quillon_render::camera;

// A bare world with the resources the camera driver works on, and no App: tests spawn entities,
// call `frame`, then compare the camera components with the camera handed to the scene. The
// viewport is left unset until `view` is called, and bounds have no effect before that.
struct Driver {
    World world;
    Driver() {
        world.insert_resource(FrameTime{});
        world.insert_resource(RenderScene{});
    }
    // One frame of `dt` seconds.
    void frame(double dt) {
        // Delta and elapsed are both set before the driver runs, so it sees time that already
        // includes this frame. The shake test depends on that: its first frame of 0.25 s is
        // sampled at 0.25 s, not at 0.
        FrameTime& time = world.resource_mut<FrameTime>();
        time.delta = Duration::from_secs_f64(dt);
        time.elapsed = time.elapsed.saturating_add(time.delta);
        drive_camera2d(world);
    }
    // Dereferences the component pointer, so the entity must already have a Camera2d; a CameraDef
    // has to go through a frame first.
    const Camera2d& camera(Entity e) const { return *world.get<Camera2d>(e); }
    // The camera used for drawing. It may differ from the component it comes from, since shake and
    // pixel snapping are applied here only.
    const Camera2d& scene_camera() const { return world.resource<RenderScene>().camera; }
    void view(float w, float h) {
        world.resource_mut<RenderScene>().viewport = quillon_render::ViewportRect{0, 0, w, h};
    }
};

TEST(Camera2dDriverTest, FitsTheVirtualResolutionIntoTheWindow) {
    struct Case {
        std::uint32_t window_w, window_h;
        std::uint32_t scale;
        Pair offset;
    };
    // The scale is the largest whole factor that fits both sides, but at least 1, and the offset
    // centres the result. For 1000 × 700 the ratios are 3.125 and 3.89, so the scale is 3, the
    // picture 960 × 540 and the margins (1000 - 960) / 2 = 20 and (700 - 540) / 2 = 80. A window
    // of 200 × 100 is too small even for scale 1, so the offsets turn negative: (200 - 320) / 2 =
    // -60.
    const Case cases[] = {{1280, 720, 4, {0, 0}}, {1000, 700, 3, {20, 80}}, {200, 100, 1, {-60, -40}}};
    for (const Case& c : cases) {
        Driver d;
        d.world.insert_resource(VirtualResolution{1, 320, 180, 1, {0, 0}});
        d.world.insert_resource(WindowState{1.0, c.window_w, c.window_h});
        d.frame(0.016);
        const auto& resolution = d.world.resource<VirtualResolution>();
        EXPECT_EQ(resolution.scale, c.scale) << c.window_w;
        EXPECT_EQ(resolution.offset, c.offset) << c.window_w;
    }
    // Created when missing; not fitted without a window or in mode 0.
    Driver d;
    d.frame(0.016);
    EXPECT_EQ(d.world.resource<VirtualResolution>(), (VirtualResolution{0, 0, 0, 1, {0, 0}}));
    EXPECT_TRUE(d.world.contains_resource<CameraScan>());
}

TEST(Camera2dDriverTest, CameraDefinitionsBecomeCameraComponentsOnce) {
    Driver d;
    CameraDef rig;
    rig.zoom = 0.5f;
    // The matrix is a quarter turn with translation (3, 4). The camera's angle is read from the
    // first axis (0, 1), hence atan2(1, 0) in the expected value.
    const Entity plain = d.world.spawn(rig, GlobalTransform2d{0, 1, -1, 0, 3, 4});
    CameraDef full;
    full.follow = CameraFollow{};
    // A leftover position in the definition must not survive the first frame, or lookahead would
    // measure a velocity from a place the target never was.
    full.follow->last_target = Pair{9, 9};
    full.bounds = CameraBoundsDef{{0, 0}, {100, 50}};
    full.shake = CameraShake{};
    // With no world transform on the entity, position and rotation come from the local one.
    const Entity rigged = d.world.spawn(full, Transform2d{{5, 6}, 0.25f});
    // An entity that already has a Camera2d keeps it unchanged and gets none of the definition's
    // extra parts, such as the follow settings.
    const Entity kept = d.world.spawn(full, Camera2d{{1, 1}, 3.0f, 0.0f});
    d.frame(0.016);
    EXPECT_EQ(d.camera(plain), (Camera2d{{3, 4}, 0.5f, std::atan2(1.0f, 0.0f)}));
    EXPECT_EQ(d.world.get<CameraFollow>(plain), nullptr);
    EXPECT_EQ(d.world.get<CameraZoom>(plain), nullptr);
    EXPECT_EQ(d.camera(rigged).position, (Pair{5, 6}));
    EXPECT_EQ(d.camera(rigged).rotation, 0.25f);
    EXPECT_EQ(d.world.get<CameraFollow>(rigged)->last_target, std::nullopt);
    EXPECT_EQ(d.world.get<CameraBounds>(rigged)->region,
              (std::variant<CameraBounds::Rect, CameraBounds::TileMap>{CameraBounds::Rect{{0, 0}, {100, 50}}}));
    EXPECT_NE(d.world.get<CameraShake>(rigged), nullptr);
    EXPECT_EQ(d.camera(kept), (Camera2d{{1, 1}, 3.0f, 0.0f}));
    EXPECT_EQ(d.world.get<CameraFollow>(kept), nullptr);
    // The definition is removed in all three cases, even where it was not used, so a later frame
    // cannot convert the entity again and overwrite a camera that has since moved.
    for (const Entity e : {plain, rigged, kept}) EXPECT_EQ(d.world.get<CameraDef>(e), nullptr);
}

TEST(Camera2dDriverTest, FollowingRespectsTheDeadZoneAndSmoothing) {
    Driver d;
    const Entity target = d.world.spawn(GlobalTransform2d{1, 0, 0, 1, 3, 0});
    CameraFollow follow;
    follow.target = target;
    follow.deadzone = {5, 5};
    follow.smoothing = 0.0f;
    const Entity cam = d.world.spawn(Camera2d{}, follow);
    d.frame(0.1);
    EXPECT_EQ(d.camera(cam).position, (Pair{0, 0}));  // inside the dead zone
    // The target's position is recorded even when the camera stays put, because the next frame's
    // velocity is measured from it.
    EXPECT_EQ(d.world.get<CameraFollow>(cam)->last_target, (Pair{3, 0}));
    d.world.get_mut<GlobalTransform2d>(target)->tx = 7;
    d.frame(0.1);
    EXPECT_EQ(d.camera(cam).position, (Pair{2, 0}));  // crossed by 2: the goal moves 2
    // Smoothing moves part of the way; infinite or negative smoothing snaps.
    for (const float smoothing : {INFINITY, -1.0f, NAN}) {
        d.world.get_mut<CameraFollow>(cam)->smoothing = smoothing;
        // The camera trails by the dead zone's 5 units, so a snap puts it at the target's x less
        // 5: the target goes to 17, 27 and 37, the camera to 12, 22 and 32. NaN counts as a snap
        // too and must not reach the position.
        d.world.get_mut<GlobalTransform2d>(target)->tx += 10;
        d.frame(0.1);
        EXPECT_FLOAT_EQ(d.camera(cam).position[0], d.world.get<GlobalTransform2d>(target)->tx - 5) << smoothing;
    }
    // A frame as long as the smoothing time covers 1 - exp(-0.1 / 0.1), about 0.632 of the way.
    // The camera already sits at the edge of the dead zone, so the target's 10 units move the goal
    // by 10 and the camera by about 6.32.
    d.world.get_mut<CameraFollow>(cam)->smoothing = 0.1f;
    const float before = d.camera(cam).position[0];
    d.world.get_mut<GlobalTransform2d>(target)->tx += 10;
    d.frame(0.1);
    EXPECT_NEAR(d.camera(cam).position[0] - before, 10.0f * (1.0f - std::exp(-1.0f)), 1e-4f);
    // Without its target the camera stays and forgets the last position.
    d.world.despawn(target);
    const Pair still = d.camera(cam).position;
    d.frame(0.1);
    EXPECT_EQ(d.camera(cam).position, still);
    EXPECT_EQ(d.world.get<CameraFollow>(cam)->last_target, std::nullopt);
}

TEST(Camera2dDriverTest, LookaheadAddsTheTargetsVelocity) {
    Driver d;
    const Entity target = d.world.spawn(GlobalTransform2d{1, 0, 0, 1, 0, 0});
    CameraFollow follow;
    follow.target = target;
    follow.smoothing = 0.0f;
    follow.lookahead = 0.5f;
    follow.offset = {0, 1};
    const Entity cam = d.world.spawn(Camera2d{}, follow);
    d.frame(0.5);
    EXPECT_EQ(d.camera(cam).position, (Pair{0, 1}));     // no previous position yet
    d.world.get_mut<GlobalTransform2d>(target)->tx = 2;  // 4 units per second
    d.frame(0.5);
    // The velocity is (2 - 0) / 0.5 = 4 units per second, and half a second of lookahead adds 2 to
    // the target's x of 2, giving 4. The y of 1 is the plain offset.
    EXPECT_EQ(d.camera(cam).position, (Pair{4, 1}));
}

TEST(Camera2dDriverTest, ZoomMovesTowardItsClampedTarget) {
    Driver d;
    CameraZoom settings;
    // With min above max no value satisfies both, and the zoom must settle on min, the larger one.
    // std::clamp is undefined for such a pair, so it could not handle this case alone.
    settings.min = 2;
    settings.max = 1;
    settings.target = 5;
    settings.smoothing = 0;
    const Entity cam = d.world.spawn(Camera2d{}, settings);
    d.frame(0.016);
    EXPECT_EQ(d.camera(cam).zoom, 2.0f);
    // Smoothing approaches exponentially; a NaN target changes nothing.
    d.world.get_mut<CameraZoom>(cam)->min = 0.1f;
    d.world.get_mut<CameraZoom>(cam)->max = 10.0f;
    d.world.get_mut<CameraZoom>(cam)->target = 4;
    d.world.get_mut<CameraZoom>(cam)->smoothing = 0.5f;
    d.frame(0.5);
    // Both the frame and the smoothing are 0.5 s, so the zoom covers 1 - exp(-1) of the distance
    // from 2 to 4 and ends near 3.264.
    EXPECT_NEAR(d.camera(cam).zoom, 2.0f + 2.0f * (1.0f - std::exp(-1.0f)), 1e-5f);
    d.world.get_mut<CameraZoom>(cam)->target = NAN;
    const float held = d.camera(cam).zoom;
    d.frame(0.5);
    EXPECT_EQ(d.camera(cam).zoom, held);
}

TEST(Camera2dDriverTest, ZoomAboutAnAnchorKeepsItsWorldPoint) {
    Driver d;
    // The anchor is in viewport pixels, so a view size is needed to turn it into a world point.
    d.view(800, 600);
    CameraZoom settings;
    settings.target = 2;
    settings.smoothing = 0;
    // The anchor is 300 pixels right of the centre of an 800 × 600 view. That is 300 units at zoom
    // 1 but 150 at zoom 2, so the camera has to move 150 units on x toward the anchored point, and
    // likewise 100 on y, to hold it still.
    settings.anchor = Pair{700, 500};
    const Entity cam = d.world.spawn(Camera2d{{10, 10}, 1.0f, 0.0f}, settings);
    // Computed from a copy of the starting camera, since the frame overwrites the component's zoom
    // and position.
    const auto before = Camera2d{{10, 10}, 1.0f, 0.0f}.screen_to_world(700, 500, 800, 600).value();
    d.frame(0.016);
    EXPECT_EQ(d.camera(cam).zoom, 2.0f);
    const auto after = d.camera(cam).screen_to_world(700, 500, 800, 600).value();
    EXPECT_NEAR(after[0], before[0], 1e-4f);
    EXPECT_NEAR(after[1], before[1], 1e-4f);
}

TEST(Camera2dDriverTest, BoundsKeepTheViewInsideOrCentreIt) {
    Driver d;
    d.view(200, 100);
    const Entity cam =
        d.world.spawn(Camera2d{{-50, 500}, 1.0f, 0.0f}, CameraBounds{CameraBounds::Rect{{0, 0}, {1000, 60}}});
    d.frame(0.016);
    // x held inside [100, 900]; the bounds are lower than the view on y: centred.
    EXPECT_EQ(d.camera(cam).position, (Pair{100, 30}));
    // Turned a quarter, the view's extents swap.
    d.world.get_mut<Camera2d>(cam)->rotation = 1.5707964f;
    // Turned, the 200 × 100 view reaches 50 units to each side on x and 100 on y. So x rises from
    // -50 to 50, and y drops from 950 to 1000 - 100 = 900. The checks allow a small error because
    // the cosine of a float quarter turn is not exactly zero.
    d.world.get_mut<Camera2d>(cam)->position = {-50, 950};
    d.world.get_mut<CameraBounds>(cam)->region = CameraBounds::Rect{{0, 0}, {1000, 1000}};
    d.frame(0.016);
    EXPECT_NEAR(d.camera(cam).position[0], 50.0f, 1e-3f);
    EXPECT_NEAR(d.camera(cam).position[1], 900.0f, 1e-3f);
    // Without a view size, bounds do nothing.
    Driver blind;
    const Entity free =
        blind.world.spawn(Camera2d{{-50, 500}, 1.0f, 0.0f}, CameraBounds{CameraBounds::Rect{{0, 0}, {10, 10}}});
    blind.frame(0.016);
    EXPECT_EQ(blind.camera(free).position, (Pair{-50, 500}));
}

TEST(Camera2dDriverTest, TileMapBoundsAreTheMapsExtentInTheWorld) {
    // A 40 × 10 map of 16 × 8 tiles covers 640 × 80 units from its origin; the 200 × 100
    // view is higher than that, so it is centred vertically.
    quillon_tilemap::map::TileMap map;
    map.size = {40, 10};
    map.tile = {16, 8};
    map.chunk = 16;
    struct Case {
        const char* name;
        std::optional<Transform2d> local;
        std::optional<GlobalTransform2d> global;
        Pair position;
    };
    // At (100, -20) the map spans x 100 to 740 and y -20 to 60, so the half view of 100 puts x at
    // 200 and the centre puts y at 20. Mirrored, x runs from -640 to 0 and the limit is -640 + 100
    // = -540. There the map's origin is the larger corner, so the box needs the minimum and
    // maximum of both corners on each axis.
    const Case cases[] = {
        {"at its local transform", Transform2d{{100, -20}, 0, {1, 1}}, std::nullopt, {200, 20}},
        {"the world transform wins",
         Transform2d{{100, -20}, 0, {1, 1}},
         GlobalTransform2d{1, 0, 0, 1, 0, 0},
         {100, 40}},
        {"mirrored: the box of both corners", std::nullopt, GlobalTransform2d{-1, 0, 0, 1, 0, 0}, {-540, 40}},
        {"without a transform: no bounds", std::nullopt, std::nullopt, {-1000, 500}},
    };
    for (const Case& c : cases) {
        Driver d;
        d.view(200, 100);
        const Entity tiles = d.world.spawn(map);
        if (c.local) d.world.insert(tiles, *c.local);
        if (c.global) d.world.insert(tiles, *c.global);
        // The camera starts outside every box used here, so a position that is still (-1000, 500)
        // after the frame means no bounds were applied.
        const Entity cam =
            d.world.spawn(Camera2d{{-1000, 500}, 1.0f, 0.0f}, CameraBounds{CameraBounds::TileMap{tiles}});
        d.frame(0.016);
        EXPECT_EQ(d.camera(cam).position, c.position) << c.name;
    }
    Driver d;
    d.view(200, 100);
    // This entity has a transform, so the tile map is the only thing it lacks.
    const Entity no_map = d.world.spawn(Transform2d{});
    const Entity cam = d.world.spawn(Camera2d{{-1000, 500}, 1.0f, 0.0f}, CameraBounds{CameraBounds::TileMap{no_map}});
    d.frame(0.016);
    EXPECT_EQ(d.camera(cam).position, (Pair{-1000, 500})) << "an entity without a tile map bounds nothing";
}

TEST(Camera2dDriverTest, ShakeDisplacesOnlyTheRenderCameraAndDecays) {
    Driver d;
    CameraShake shake;
    shake.trauma = 0.5f;
    shake.decay = 1.0f;
    const Entity cam = d.world.spawn(Camera2d{{10, 20}, 1.0f, 0.0f}, shake);
    d.frame(0.25);
    // The trauma falls by decay times delta: 0.5 - 1.0 × 0.25 = 0.25.
    EXPECT_EQ(d.world.get<CameraShake>(cam)->trauma, 0.25f);
    EXPECT_EQ(d.camera(cam).position, (Pair{10, 20}));  // the component never moves
    const float t = 0.25f * 12.0f;
    // The noise is seeded from the entity's identifier, which makes the shake repeatable and lets
    // the test recompute it. The y and rotation channels mix a different constant into the seed,
    // so the three do not move in step.
    const std::uint64_t seed = cam.to_bits();
    // This value equals both the trauma left after the frame and the square of the 0.5 it started
    // with.
    const float intensity = 0.25f;
    const Camera2d& view = d.scene_camera();
    // The floats are compared exactly, so the factors here must stay in an order that rounds as
    // the driver's does.
    EXPECT_EQ(view.position[0], 10 + quillon_render::camera::camera_shake_noise(seed, t) * 6.0f * intensity);
    EXPECT_EQ(view.position[1],
              20 + quillon_render::camera::camera_shake_noise(seed ^ 0xa53a9d1eb27c5b3dull, t) * 6.0f * intensity);
    EXPECT_EQ(view.rotation,
              quillon_render::camera::camera_shake_noise(seed ^ 0x5bf036359e3779b9ull, t) * 0.05f * intensity);
    d.frame(0.25);
    EXPECT_EQ(d.world.get<CameraShake>(cam)->trauma, 0.0f);
    d.frame(0.25);
    // The trauma was already zero when this third frame began, so the scene gets the component's
    // camera back with no trace of displacement.
    EXPECT_EQ(d.scene_camera(), (Camera2d{{10, 20}, 1.0f, 0.0f}));
}

TEST(Camera2dDriverTest, TheCameraWithTheSmallestIdentifierIsPrimary) {
    Driver d;
    CameraZoom zooming;
    zooming.target = 3;
    zooming.smoothing = 0;
    const Entity first = d.world.spawn(Camera2d{{1, 1}, 1.0f, 0.0f}, zooming);
    const Entity second = d.world.spawn(Camera2d{{2, 2}, 1.0f, 0.0f}, zooming);
    // Guards the premise of the test: the camera spawned later has the smaller identifier here, so
    // choosing the first one spawned would give the wrong primary camera.
    ASSERT_LT(second.to_bits(), first.to_bits());
    d.frame(0.016);
    EXPECT_EQ(d.scene_camera().position, (Pair{2, 2}));
    // The other camera is still driven.
    EXPECT_EQ(d.camera(first).zoom, 3.0f);
    EXPECT_EQ(d.camera(second).zoom, 3.0f);
}

TEST(Camera2dDriverTest, AVirtualResolutionSnapsTheRenderCameraToPixels) {
    Driver d;
    d.world.insert_resource(VirtualResolution{1, 320, 180, 1, {0, 0}});
    d.world.spawn(Camera2d{{10.3f, -2.5f}, 2.0f, 0.0f});
    d.frame(0.016);
    // At zoom 2 and scale 1 a pixel is half a unit: 10.3 × 2 = 20.6 rounds to 21, which is 10.5.
    // The y of -2.5 is already on a whole pixel and stays.
    EXPECT_EQ(d.scene_camera().position, (Pair{10.5f, -2.5f}));
    // Without a virtual resolution the driver creates one in mode 0, and the position passes
    // through unsnapped.
    Driver plain;
    plain.world.spawn(Camera2d{{10.3f, -2.5f}, 2.0f, 0.0f});
    plain.frame(0.016);
    EXPECT_EQ(plain.scene_camera().position, (Pair{10.3f, -2.5f}));
}

TEST(Camera2dDriverTest, TheScanIsBuiltOnceAndFindsCamerasMadeLater) {
    Driver d;
    d.world.spawn(Camera2d{{0, 0}, 1.0f, 0.0f});
    d.frame(0.016);
    ASSERT_TRUE(d.world.contains_resource<CameraScan>());
    // A camera in a new component layout, and a definition that becomes one, after the scan exists.
    d.world.spawn(Camera2d{{5, 5}, 2.0f, 0.0f}, Transform2d{});
    const Entity defined = d.world.spawn(CameraDef{});
    d.frame(0.016);
    EXPECT_NE(d.world.get<Camera2d>(defined), nullptr);
    std::size_t cameras = 0;
    d.world.resource_mut<CameraScan>().cameras.for_each(d.world, [&](Entity) { ++cameras; });
    // The three are the camera from before the scan, the one spawned with a Transform2d, and the
    // one made from the definition.
    EXPECT_EQ(cameras, 3u);
}

}  // namespace
