/*
 * Checks how mesh and model visuals turn into draws once their references are looked up in the
 * assets. Both paths check in the same order, first the mesh or model, then the material, then the
 * tint, and report the first fault. A mesh visual returns its one draw, while a model visual
 * appends its draws to a vector supplied by the caller.
 */
#include "quillon_render/draw3d.hpp"

#include "quillon_render/assets.hpp"

#include "scene3d_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::mesh3d {
namespace {

using testing::ref_to;
using testing::unresolved_ref;

std::string message_of(const quillon::Expected<void, RenderError>& result) {
    return result ? "ok" : result.error().to_string();
}
// A second overload is needed because the mesh path returns its draw, while the model path has no
// value to return.
std::string message_of(const quillon::Expected<Draw3d, RenderError>& result) {
    return result ? "ok" : result.error().to_string();
}

// googletest builds a new fixture per test, so the model added under id 21 further down stays out
// of the other tests. The constructor body runs after the members are built, so the assets can be
// filled there.
struct Draw3dTest : ::testing::Test {
    Draw3dTest() { testing::add_scene_assets(assets); }
    assets::RenderAssets assets;
    const Mat4 world = math::Transform3d{.translation = {5, 0, 0}}.matrix();
};

TEST_F(Draw3dTest, AMeshVisualBecomesOneDraw) {
    const ecs::Mesh3dVisual plain{.mesh = ref_to(1), .tint = {0, 0, 0, 0}, .cast_shadow = false};
    const auto draw = validate_mesh3d_visual(plain, assets, world);
    ASSERT_TRUE(draw.has_value());
    // A visual without a material reference gets the default Material3d, which is no fault, unlike
    // a reference that fails to resolve. A tint of zeros is valid too, since what matters is that
    // its values are finite.
    EXPECT_EQ(draw->material, Material3d{});
    EXPECT_EQ(draw->mesh, assets.meshes.at(quillon_defs::DefId{1}));
    EXPECT_EQ(draw->model, world);
    EXPECT_EQ(draw->tint, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(draw->cast_shadow);
    EXPECT_TRUE(draw->receive_shadow);
    const auto red = validate_mesh3d_visual({.mesh = ref_to(2), .material = ref_to(10)}, assets, world);
    ASSERT_TRUE(red.has_value());
    EXPECT_EQ(red->material, testing::red_unlit());
    EXPECT_EQ(red->mesh->id, 102u);
}

TEST_F(Draw3dTest, AMeshVisualReportsItsFirstFault) {
    // The first row is wrong in three ways and has to name the mesh; the third is wrong in
    // material and tint and has to name the material.
    const std::pair<ecs::Mesh3dVisual, std::string_view> cases[] = {
        {{.mesh = ref_to(7), .material = ref_to(70), .tint = {1, 1, 1, NAN}},
         "Mesh3dVisual.mesh must reference a Mesh3dDef"},
        {{.mesh = unresolved_ref()}, "Mesh3dVisual.mesh must reference a Mesh3dDef"},
        // A material id that names a mesh is still not a material.
        {{.mesh = ref_to(1), .material = ref_to(2), .tint = {1, 1, 1, NAN}},
         "Mesh3dVisual.material must reference a Material3d"},
        {{.mesh = ref_to(1), .material = unresolved_ref()}, "Mesh3dVisual.material must reference a Material3d"},
        {{.mesh = ref_to(1), .tint = {1, 1, 1, NAN}}, "non-finite Mesh3dVisual.tint"},
        {{.mesh = ref_to(1), .tint = {INFINITY, 1, 1, 1}}, "non-finite Mesh3dVisual.tint"},
    };
    for (const auto& [visual, expected] : cases)
        EXPECT_EQ(message_of(validate_mesh3d_visual(visual, assets, world)), expected);
}

TEST_F(Draw3dTest, AModelVisualDrawsEveryListingOfEveryNode) {
    std::vector<Draw3d> draws;
    const ecs::ModelVisual visual{.model = ref_to(20), .tint = {1, 0.5f, 1, 1}, .receive_shadow = false};
    ASSERT_EQ(message_of(validate_model_visual(visual, assets, world, draws)), "ok");
    const auto& model = *assets.models.at(quillon_defs::DefId{20});
    ASSERT_EQ(draws.size(), 3u);
    // Node 0 lists part 0 and node 1 lists parts 0 and 1, so two parts give three draws, in node
    // order and then in listing order.
    const std::pair<std::size_t, std::size_t> expected[] = {{0, 0}, {1, 0}, {1, 1}};  // (node, part)
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [node, part] = expected[i];
        EXPECT_EQ(draws[i].mesh, model.parts[part].mesh) << i;
        EXPECT_EQ(draws[i].material, model.parts[part].material) << i;
        // The node's matrix applies first and the visual's world matrix after it; swapping the
        // factors would shift by 5 before the node's own transform.
        EXPECT_EQ(draws[i].model, mat4_mul(world, model.nodes[node].world)) << i;
        EXPECT_EQ(draws[i].tint, visual.tint);
        EXPECT_TRUE(draws[i].cast_shadow);
        EXPECT_FALSE(draws[i].receive_shadow);
    }
    // With the identity, a draw's matrix is its node's; an override replaces every material.
    draws.clear();
    ASSERT_EQ(
        message_of(validate_model_visual({.model = ref_to(20), .material = ref_to(10)}, assets, MAT4_IDENTITY, draws)),
        "ok");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].model, model.nodes[0].world);
    for (const Draw3d& d : draws) EXPECT_EQ(d.material, testing::red_unlit());
}

TEST_F(Draw3dTest, AModelVisualReportsItsFirstFault) {
    // Id 1 belongs to a mesh, so the first row shows that an id known elsewhere does not count as
    // a model.
    const std::pair<ecs::ModelVisual, std::string_view> cases[] = {
        {{.model = ref_to(1), .tint = {NAN, 1, 1, 1}}, "ModelVisual.model must reference a ModelDef"},
        {{.model = unresolved_ref()}, "ModelVisual.model must reference a ModelDef"},
        {{.model = ref_to(20), .material = ref_to(99), .tint = {NAN, 1, 1, 1}},
         "ModelVisual.material must reference a Material3d"},
        {{.model = ref_to(20), .tint = {1, 1, 1, NAN}}, "non-finite ModelVisual.tint"},
    };
    for (const auto& [visual, expected] : cases) {
        std::vector<Draw3d> draws;
        EXPECT_EQ(message_of(validate_model_visual(visual, assets, world, draws)), expected);
        // A refused visual has to leave the vector empty, so that no part of it is drawn.
        EXPECT_TRUE(draws.empty());
    }
    // A model without nodes draws nothing and succeeds.
    assets.models[quillon_defs::DefId{21}] = std::make_shared<assets::ModelAsset>();
    std::vector<Draw3d> draws;
    EXPECT_EQ(message_of(validate_model_visual({.model = ref_to(21)}, assets, world, draws)), "ok");
    EXPECT_TRUE(draws.empty());
}

}  // namespace
}  // namespace quillon_render::mesh3d
