#include "quillon_render/picking3d.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::mesh3d {
namespace {

// The unit quad [0, 1]² in the xy plane: triangle 0 (0, 1, 2) below the diagonal from
// (0, 0) to (1, 1), triangle 1 (0, 2, 3) above it, both wound counter-clockwise seen from +z.
assets::Mesh3d unit_quad() {
    assets::Mesh3d mesh;
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}) {
        mesh.vertices.push_back(Vertex3d{.position = p});
    }
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.bounds = Aabb{{0, 0, 0}, {1, 1, 0}};
    return mesh;
}

std::optional<Mesh3dRayHit> cast(const assets::Mesh3d& mesh, const Mat4& model, Vec3 origin, Vec3 direction) {
    return raycast_mesh3d(mesh, model, origin, direction);
}

TEST(RaycastMesh3dTest, HitsTheQuadWhereTheRayMeetsIt) {
    const assets::Mesh3d quad = unit_quad();
    const auto above = cast(quad, MAT4_IDENTITY, {0.25f, 0.75f, 5}, {0, 0, -1});
    ASSERT_TRUE(above);
    EXPECT_EQ(*above, (Mesh3dRayHit{.triangle = 1, .distance = 5, .point = {0.25f, 0.75f, 0}, .normal = {0, 0, 1}}));
    const auto below = cast(quad, MAT4_IDENTITY, {0.75f, 0.25f, 5}, {0, 0, -1});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->triangle, 0u);
    // The distance is in lengths of the given direction.
    const auto doubled = cast(quad, MAT4_IDENTITY, {0.75f, 0.25f, 5}, {0, 0, -2});
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->distance, 2.5f);
    EXPECT_EQ(doubled->point, (Vec3{0.75f, 0.25f, 0}));
    // The back face is hit as well; the normal is still e1 × e2.
    const auto behind = cast(quad, MAT4_IDENTITY, {0.75f, 0.25f, -3}, {0, 0, 1});
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->distance, 3.0f);
    EXPECT_EQ(behind->normal, (Vec3{0, 0, 1}));
    // Along the shared diagonal both triangles are hit at the same distance: the lower wins.
    const auto diagonal = cast(quad, MAT4_IDENTITY, {0.5f, 0.5f, 1}, {0, 0, -1});
    ASSERT_TRUE(diagonal);
    EXPECT_EQ(diagonal->triangle, 0u);
}

TEST(RaycastMesh3dTest, WorksInTheMeshsLocalSpace) {
    const assets::Mesh3d quad = unit_quad();
    // Stretched by 2 along x and moved: world x = 0.5 is local x = 0.25.
    const Mat4 model = math::Transform3d{.translation = {0, 0, -1}, .scale = {2, 1, 1}}.matrix();
    const auto hit = cast(quad, model, {0.5f, 0.75f, 4}, {0, 0, -1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->triangle, 1u);
    EXPECT_EQ(hit->distance, 5.0f);
    EXPECT_EQ(hit->point, (Vec3{0.5f, 0.75f, -1}));
    EXPECT_EQ(hit->normal, (Vec3{0, 0, 1}));
    // Turned a quarter about x, the quad faces −y; a slanted stretch keeps the normal unit.
    const Mat4 turned = math::Transform3d{.rotation = {0.7071068f, 0, 0, 0.7071068f}, .scale = {3, 3, 3}}.matrix();
    const auto side = cast(quad, turned, {1.5f, 5, 1.5f}, {0, -1, 0});
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->distance, 5.0f, 1e-5f);
    EXPECT_NEAR(side->normal[1], -1.0f, 1e-6f);
    EXPECT_NEAR(side->normal[2], 0.0f, 1e-6f);
    EXPECT_NEAR(std::sqrt(side->normal[0] * side->normal[0] + side->normal[1] * side->normal[1] +
                          side->normal[2] * side->normal[2]),
                1.0f, 1e-6f);
}

TEST(RaycastMesh3dTest, MissesWhatItShouldMiss) {
    const assets::Mesh3d quad = unit_quad();
    // Behind the origin, or beside the quad.
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {0.5f, 0.25f, 5}, {0, 0, 1}));
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {1.5f, 0.25f, 5}, {0, 0, -1}));
    // Parallel to the quad's plane, inside its box.
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {-1, 0.5f, 0}, {1, 0, 0}));
    // A non-finite ray, a flattening matrix.
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {0.5f, 0.25f, 5}, {0, NAN, -1}));
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {INFINITY, 0.25f, 5}, {0, 0, -1}));
    EXPECT_FALSE(cast(quad, math::Transform3d{.scale = {1, 1, 0}}.matrix(), {0.5f, 0.25f, 5}, {0, 0, -1}));
    // No bounds: no hit, though the ray crosses a triangle.
    assets::Mesh3d unbounded = quad;
    unbounded.bounds.reset();
    EXPECT_FALSE(cast(unbounded, MAT4_IDENTITY, {0.75f, 0.25f, 5}, {0, 0, -1}));
    // The box rejects a ray that passes beside it even though a triangle plane is ahead.
    assets::Mesh3d small_box = quad;
    small_box.bounds = Aabb{{0, 0, 0}, {0.5f, 0.5f, 0}};
    EXPECT_FALSE(cast(small_box, MAT4_IDENTITY, {0.75f, 0.75f, 5}, {0, 0, -1}));
}

TEST(RaycastMesh3dTest, SkipsBrokenTrianglesOnly) {
    assets::Mesh3d quad = unit_quad();
    // Seven indices: two triangles and one ignored entry.
    quad.indices = {0, 1, 2, 0, 2, 3, 1};
    EXPECT_EQ(cast(quad, MAT4_IDENTITY, {0.25f, 0.75f, 5}, {0, 0, -1})->triangle, 1u);
    // An index equal to the vertex count skips its triangle only.
    quad.indices = {0, 1, 4, 0, 2, 3};
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {0.75f, 0.25f, 5}, {0, 0, -1}));
    EXPECT_EQ(cast(quad, MAT4_IDENTITY, {0.25f, 0.75f, 5}, {0, 0, -1})->triangle, 1u);
    quad.indices = {0, 1};
    EXPECT_FALSE(cast(quad, MAT4_IDENTITY, {0.25f, 0.75f, 5}, {0, 0, -1}));
    // A degenerate triangle before a good one.
    quad.indices = {0, 0, 2, 0, 2, 3};
    EXPECT_EQ(cast(quad, MAT4_IDENTITY, {0.25f, 0.75f, 5}, {0, 0, -1})->triangle, 1u);
}

TEST(RaycastMesh3dTest, TheNearestTriangleWins) {
    // Two parallel quads, the farther one first in the index list.
    assets::Mesh3d mesh;
    for (const float z : {-2.0f, 0.0f}) {
        for (const Vec3& p : {Vec3{0, 0, z}, Vec3{1, 0, z}, Vec3{1, 1, z}})
            mesh.vertices.push_back(Vertex3d{.position = p});
    }
    mesh.indices = {0, 1, 2, 3, 4, 5};
    mesh.bounds = Aabb{{0, 0, -2}, {1, 1, 0}};
    const auto hit = cast(mesh, MAT4_IDENTITY, {0.75f, 0.25f, 1}, {0, 0, -1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->triangle, 1u);
    EXPECT_EQ(hit->distance, 1.0f);
    // Starting between them, only the one ahead counts.
    const auto between = cast(mesh, MAT4_IDENTITY, {0.75f, 0.25f, -1}, {0, 0, -1});
    ASSERT_TRUE(between);
    EXPECT_EQ(between->triangle, 0u);
}

}  // namespace
}  // namespace quillon_render::mesh3d
