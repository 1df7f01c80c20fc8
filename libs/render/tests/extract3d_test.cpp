/*
 * Runs collect_mesh3d on a small world and checks what it leaves in the RenderScene: the camera,
 * lighting, fog, and the lists of draws, billboards, labels and lights. The fixture keeps one
 * world and one scene for the whole test, so a second collect works on the results of the first,
 * and several tests depend on what a failed or camera-less call leaves behind. The tests do not
 * assume that entities spawned later compare greater; where order matters, they compare the
 * entities and derive the expected result.
 */
#include "quillon_render/extract3d.hpp"

#include "quillon_render/scene.hpp"

#include "render_fixture.hpp"
#include "scene3d_fixture.hpp"

#include <quillon_ecs/hierarchy.hpp>
#include <quillon_test/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon_render::mesh3d::ecs {
namespace {

using math::Transform3d;
using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::ref_to;

Camera3d camera_at(float z) { return Camera3d{.projection = Perspective{}, .eye = {0, 0, z}}; }

// The scene outlives each collect call, as it would from frame to frame. Its assets are filled
// once in the constructor, so that ref_to(1) and the like resolve in every test.
struct CollectMesh3dTest : ::testing::Test {
    CollectMesh3dTest() { testing::add_scene_assets(scene.assets); }

    // Folds the result into a string, so that success and an exact error message are checked in
    // the same way.
    std::string collect() {
        auto result = collect_mesh3d(world, scene);
        return result ? "ok" : result.error().to_string();
    }
    // Without a mask the entity gets no RenderLayers3d at all, which is a case of its own: such a
    // camera sees visuals that also lack the component, but not those on mask 2.
    Entity camera(float z, std::optional<std::uint32_t> mask = std::nullopt) {
        const Entity e = world.spawn(ActiveCamera3d{}, camera_at(z));
        if (mask) world.insert(e, RenderLayers3d{*mask});
        return e;
    }

    World world;
    RenderScene scene;
};

TEST_F(CollectMesh3dTest, TheFirstCandidateInEntityOrderIsTheCamera) {
    const Entity a = camera(5, 3);
    const Entity b = camera(7);
    // The marker alone does not make a candidate.
    world.spawn(ActiveCamera3d{});
    // A broken definition beside a camera is converted but not used.
    world.insert(a, defs::Camera3dDef{.orbit = {.radius = 0}});
    // Both entities carry a Camera3d of their own, so the zero radius does not fail the call. An
    // entity with only the definition does fail it, as the next test shows.
    world.insert(b, defs::Camera3dDef{.orbit = {.radius = 0}});
    ASSERT_EQ(collect(), "ok");
    const Entity first = std::min(a, b);
    EXPECT_EQ(scene.camera3d, camera_at(first == a ? 5 : 7));
    // The camera mask is the chosen camera's: a mask-2 visual shows only under camera a.
    world.spawn(Mesh3dVisual{.mesh = ref_to(1)}, RenderLayers3d{2});
    ASSERT_EQ(collect(), "ok");
    // Mask 3 shares a bit with mask 2, so camera a draws the visual. Camera b has no mask and does
    // not see it.
    EXPECT_EQ(scene.draws3d.size(), first == a ? 1u : 0u);
}

TEST_F(CollectMesh3dTest, ADefinitionCameraIsConvertedAndItsFailureChangesNothing) {
    const Entity orbit = world.spawn(ActiveCamera3d{}, defs::Camera3dDef{.orbit = {.radius = 10}});
    world.spawn(Mesh3dVisual{.mesh = ref_to(1)});
    ASSERT_EQ(collect(), "ok");
    ASSERT_TRUE(scene.camera3d);
    // With the other orbit fields at their defaults, the eye lies on the z axis at the radius,
    // here 10.
    EXPECT_EQ(scene.camera3d->eye, (Vec3{0, 0, 10}));
    ASSERT_EQ(scene.draws3d.size(), 1u);
    // Another entity's broken definition fails the call whichever camera would be chosen,
    // and the scene keeps everything it had.
    world.spawn(ActiveCamera3d{}, defs::Camera3dDef{.orbit = {.radius = 5, .pitch_deg = 90}});
    // Added in the same frame as the broken camera, so that the check on lighting3d below can tell
    // whether anything was written before the conversion failed.
    world.spawn(Lighting3d{.sun_intensity = 3});
    EXPECT_EQ(collect(), "invalid Camera3dDef orbit");
    EXPECT_EQ(scene.camera3d->eye, (Vec3{0, 0, 10}));
    EXPECT_EQ(scene.lighting3d, Lighting3d{});
    EXPECT_EQ(scene.draws3d.size(), 1u);
    (void)orbit;
}

TEST_F(CollectMesh3dTest, WithoutACameraOnlyTheDrawsAndLightsAreEmptied) {
    const Entity cam = camera(5);
    world.spawn(Mesh3dVisual{.mesh = ref_to(1)}, billboard::Billboard3d{}, label3d::Label3d{.text = "x"},
                lights::Light3d{});
    ASSERT_EQ(collect(), "ok");
    ASSERT_EQ(scene.draws3d.size(), 1u);
    world.despawn(cam);
    world.spawn(Fog3d{});
    ASSERT_EQ(collect(), "ok");
    EXPECT_FALSE(scene.camera3d);
    EXPECT_TRUE(scene.draws3d.empty());
    EXPECT_TRUE(scene.lights3d.empty());
    // Billboards and labels still hold the entries of the previous call, so without a camera their
    // sizes say nothing about the current frame. The new fog is not taken either.
    EXPECT_EQ(scene.billboards3d.size(), 1u);
    EXPECT_EQ(scene.labels3d.size(), 1u);
    EXPECT_FALSE(scene.fog3d);
}

TEST_F(CollectMesh3dTest, LayersAndVisibilityDecideWhatIsDrawnAndValidated) {
    const Entity cam = camera(5);
    // Broken references on entities that are not drawn are never looked at.
    world.spawn(Mesh3dVisual{.mesh = testing::unresolved_ref(), .visible = false});
    world.spawn(ModelVisual{.model = ref_to(99)}, RenderLayers3d{2});
    // A sound reference on a layer the camera does not see. It must be left out as well, which
    // keeps the count below at one.
    world.spawn(Mesh3dVisual{.mesh = ref_to(2)}, RenderLayers3d{2});
    world.spawn(Mesh3dVisual{.mesh = ref_to(1)});
    ASSERT_EQ(collect(), "ok");
    ASSERT_EQ(scene.draws3d.size(), 1u);
    EXPECT_EQ(scene.draws3d[0].mesh->id, 101u);
    // Mask 3 makes the layer 2 entities visible, so the model reference 99, ignored until now, is
    // looked up and fails the call.
    world.insert(cam, RenderLayers3d{3});
    EXPECT_EQ(collect(), "ModelVisual.model must reference a ModelDef");
    // A camera that sees no layer draws nothing, yet lighting and fog are still taken.
    world.insert(cam, RenderLayers3d{0});
    world.spawn(Fog3d{.color = {1, 0, 0}}, billboard::Billboard3d{}, lights::Light3d{});
    ASSERT_EQ(collect(), "ok");
    EXPECT_TRUE(scene.draws3d.empty());
    EXPECT_TRUE(scene.billboards3d.empty());
    EXPECT_TRUE(scene.lights3d.empty());
    // Fog does not depend on the camera's mask, unlike the three lists above.
    ASSERT_TRUE(scene.fog3d);
    EXPECT_EQ(scene.fog3d->color, (Vec3{1, 0, 0}));
}

TEST_F(CollectMesh3dTest, AFailingVisualKeepsThePreviousListsButTakesTheCamera) {
    camera(5);
    world.spawn(Mesh3dVisual{.mesh = ref_to(1)}, billboard::Billboard3d{.texture = "a"});
    ASSERT_EQ(collect(), "ok");
    // The NaN tint is on a visible visual, so it is validated and fails the call after the camera
    // and lighting have been taken.
    const Entity bad = world.spawn(Mesh3dVisual{.mesh = ref_to(1), .tint = {NAN, 1, 1, 1}});
    world.spawn(billboard::Billboard3d{.texture = "b"}, Lighting3d{.sun_intensity = 2});
    EXPECT_EQ(collect(), "non-finite Mesh3dVisual.tint");
    // Lighting already comes from the failing call, while the lists below are still those of the
    // call before. Billboard "b" appears only once the bad entity is gone.
    EXPECT_EQ(scene.lighting3d.sun_intensity, 2.0f);
    EXPECT_EQ(scene.draws3d.size(), 1u);
    EXPECT_EQ(scene.billboards3d.size(), 1u);
    world.despawn(bad);
    ASSERT_EQ(collect(), "ok");
    EXPECT_EQ(scene.billboards3d.size(), 2u);
}

TEST_F(CollectMesh3dTest, ListsComeInEntityOrderInWorldSpace) {
    camera(5);
    // Scale 2 and translation 5 apply to positions: the billboard goes to (5, 2, 0), the label to
    // (7, 0, 0) and the light to (5, 0, 2). The billboard size, label offset and light range keep
    // their values, and the light direction is brought to unit length.
    const Entity a = world.spawn(Transform3d{.translation = {5, 0, 0}, .scale = {2, 2, 2}},
                                 billboard::Billboard3d{.position = {0, 1, 0}, .size = {3, 4}},
                                 label3d::Label3d{.text = "a", .position = {1, 0, 0}, .offset = {4, 5}},
                                 lights::Light3d{.position = {0, 0, 1}, .direction = {0, -3, 0}, .range = 2});
    const Entity both = world.spawn(Mesh3dVisual{.mesh = ref_to(2)}, ModelVisual{.model = ref_to(20)},
                                    Transform3d{.translation = {0, 0, 1}});
    const Entity plain = world.spawn(Mesh3dVisual{.mesh = ref_to(1)}, billboard::Billboard3d{.texture = "plain"});
    ASSERT_EQ(collect(), "ok");

    using Billboard3dList = std::vector<std::pair<Entity, billboard::Billboard3d>>;
    // Sorted by entity because the list must follow entity order, whichever of the two was spawned
    // first.
    const Billboard3dList expected_billboards = [&] {
        Billboard3dList list;
        list.emplace_back(a, billboard::Billboard3d{.position = {5, 2, 0}, .size = {3, 4}});
        list.emplace_back(plain, billboard::Billboard3d{.texture = "plain"});
        std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return list;
    }();
    ASSERT_EQ(scene.billboards3d.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(scene.billboards3d[i], expected_billboards[i].second) << i;
    ASSERT_EQ(scene.labels3d.size(), 1u);
    EXPECT_EQ(scene.labels3d[0].position, (Vec3{7, 0, 0}));
    EXPECT_EQ(scene.labels3d[0].offset, (std::array<float, 2>{4, 5}));
    ASSERT_EQ(scene.lights3d.size(), 1u);
    EXPECT_EQ(scene.lights3d[0].position, (Vec3{5, 0, 2}));
    EXPECT_EQ(scene.lights3d[0].direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(scene.lights3d[0].range, 2.0f);

    // The entity with both visuals: its mesh draw, then its model's three part draws.
    ASSERT_EQ(scene.draws3d.size(), 5u);
    // The entity with both visuals takes four consecutive draws and the plain one takes one. If it
    // comes first, its draws are 0 to 3 and the plain one is 4; otherwise the plain one is 0 and
    // its draws are 1 to 4.
    const std::size_t first = both < plain ? 0 : 1;
    const Mat4 lifted = Transform3d{.translation = {0, 0, 1}}.matrix();
    EXPECT_EQ(scene.draws3d[first].mesh->id, 102u);
    EXPECT_EQ(scene.draws3d[first].model, lifted);
    const auto& model = *scene.assets.models.at(quillon_defs::DefId{20});
    // A part is placed by the entity's matrix times the node's own world matrix. The order
    // matters, as matrix products do not commute.
    EXPECT_EQ(scene.draws3d[first + 1].model, mat4_mul(lifted, model.nodes[0].world));
    EXPECT_EQ(scene.draws3d[first + 3].mesh->id, 202u);
    EXPECT_EQ(scene.draws3d[first == 0 ? 4 : 0].mesh->id, 101u);
    EXPECT_EQ(scene.draws3d[first == 0 ? 4 : 0].model, MAT4_IDENTITY);
}

TEST_F(CollectMesh3dTest, LightingAndFogComeFromTheFirstEntityInOrder) {
    camera(5);
    ASSERT_EQ(collect(), "ok");
    EXPECT_EQ(scene.lighting3d, Lighting3d{});
    EXPECT_FALSE(scene.fog3d);
    // The layer mask of 0 must not keep this entity from supplying lighting and fog; only its
    // place in the order counts.
    const Entity x = world.spawn(Lighting3d{.sun_intensity = 2}, Fog3d{.color = {1, 1, 1}}, RenderLayers3d{0});
    const Entity y = world.spawn(Lighting3d{.sun_intensity = 3}, Fog3d{.color = {0, 0, 0}});
    ASSERT_EQ(collect(), "ok");
    EXPECT_EQ(scene.lighting3d.sun_intensity, x < y ? 2.0f : 3.0f);
    EXPECT_EQ(scene.fog3d->color, (x < y ? Vec3{1, 1, 1} : Vec3{0, 0, 0}));
}

TEST_F(CollectMesh3dTest, StaleWorldMatricesAreDroppedAndSteadyFramesChangeNothing) {
    camera(5);
    const Entity moved = world.spawn(Mesh3dVisual{.mesh = ref_to(1)}, Transform3d{.translation = {1, 0, 0}});
    ASSERT_EQ(collect(), "ok");
    ASSERT_TRUE(world.has<GlobalTransform3d>(moved));
    const auto ticks = world.component_ticks<GlobalTransform3d>(moved).value();
    // Moves the world to a new tick, so that a rewrite of the matrix in the next call would show
    // up as different ticks even if its value were the same.
    world.increment_change_tick();
    ASSERT_EQ(collect(), "ok");
    EXPECT_EQ(world.component_ticks<GlobalTransform3d>(moved).value(), ticks);
    EXPECT_EQ(scene.draws3d[0].model, (Transform3d{.translation = {1, 0, 0}}.matrix()));
    // Without a Transform3d the cached GlobalTransform3d would go on placing the mesh at x = 1.
    // The call has to remove it and draw with the identity.
    world.remove<Transform3d>(moved);
    ASSERT_EQ(collect(), "ok");
    EXPECT_FALSE(world.has<GlobalTransform3d>(moved));
    EXPECT_EQ(scene.draws3d[0].model, MAT4_IDENTITY);
}

TEST_F(CollectMesh3dTest, ASteadyFrameAllocatesNothingAndReleasesOldMeshes) {
    camera(5);
    for (int i = 0; i < 50; ++i) {
        // The strings are long enough to need heap storage in common string implementations, so
        // copying them into fresh strings each frame would show up in the allocation count.
        const Entity e =
            world.spawn(Mesh3dVisual{.mesh = ref_to(1), .material = ref_to(10)}, ModelVisual{.model = ref_to(20)},
                        Transform3d{.translation = {static_cast<float>(i), 0, 0}},
                        billboard::Billboard3d{.texture = "textures/a-long-billboard-texture-name.png"},
                        label3d::Label3d{.text = "a label text longer than a small string"}, lights::Light3d{});
        // The first entity stays a root and the others get a parent, so both ways of computing a
        // world matrix are part of the measured frame.
        if (i > 0) quillon_ecs::set_parent(world, e, world.spawn(Transform3d{}));
    }
    ASSERT_EQ(collect(), "ok");
    // Repeated before counting, so that buffers which grow or are exchanged during the first calls
    // have reached their final size.
    ASSERT_EQ(collect(), "ok");
    // Each of the 50 entities gives one mesh draw and three model parts, 200 in all.
    ASSERT_EQ(scene.draws3d.size(), 200u);
    const std::uint64_t before = quillon_test::allocations();
    ASSERT_EQ(collect(), "ok");
    EXPECT_EQ(quillon_test::allocations(), before);
    // The draws of the previous frame no longer hold their meshes.
    const auto& mesh = scene.assets.meshes.at(quillon_defs::DefId{1});
    // The asset table holds one reference and each of the 50 mesh draws holds one. References left
    // over from earlier calls would push the count above 51.
    EXPECT_EQ(mesh.use_count(), 1 + 50);
}

}  // namespace
}  // namespace quillon_render::mesh3d::ecs
