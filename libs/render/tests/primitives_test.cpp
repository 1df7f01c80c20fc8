/*
 * Builds meshes from primitive definitions on the CPU and checks their counts, error messages,
 * geometry and colours. The tests go through build(), which wraps a primitive and a colour into a
 * mesh definition; error_of() turns the outcome into text so that accepted and refused inputs fit
 * in one table. Refusals come in two kinds, bad parameters and meshes over the vertex or index
 * budget. Several tests address vertices and triangles by number, so they depend on the order in
 * which the builder emits its parts.
 */
#include "quillon_render/primitives.hpp"

#include <quillon_core/color.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_render::mesh3d {
namespace {

using namespace defs::primitive;
using defs::primitive::Plane;

// The colour defaults to opaque white, for the tests that do not look at it.
quillon::Expected<MeshData, RenderError> build(defs::Primitive3d source, Rgba color = {1, 1, 1, 1}) {
    return build_primitive_mesh(defs::Mesh3dDef{std::move(source), color});
}

// Returns "ok" for a mesh that was built, so a table can also list inputs that must be accepted.
std::string error_of(defs::Primitive3d source) {
    auto mesh = build(std::move(source));
    return mesh ? "ok" : mesh.error().to_string();
}

// Twice the signed area of triangle t seen from +Y (positive: counter-clockwise).
float winding_from_above(const MeshData& mesh, std::size_t t) {
    // Triangle t must exist, as nothing checks the index. For a (-1, 0, -2), b (-1, 0, 2), c (1,
    // 0, 2) the result is 4 × 2 - 0 × 4 = 8, twice the area of 4 and positive.
    const Vec3& a = mesh.vertices[mesh.indices[3 * t]].position;
    const Vec3& b = mesh.vertices[mesh.indices[3 * t + 1]].position;
    const Vec3& c = mesh.vertices[mesh.indices[3 * t + 2]].position;
    // The y component of (b − a) × (c − a).
    return (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
}

TEST(BuildPrimitiveMeshTest, EachKindHasItsVertexAndIndexCounts) {
    struct Case {
        const char* name;
        defs::Primitive3d source;
        std::size_t vertices;
        std::size_t indices;
    };
    // Closed shapes repeat the vertices at their seam so that both ends can differ. The 3-segment
    // cylinder has 2 × (3 + 1) = 8 side vertices, and a cap adds a centre and 4 rim vertices: 13
    // with one, 18 with two. The sphere with 4 rings and 8 segments has 3 × 9 + 2 = 29 vertices.
    // An icosphere has 10 × 4^n + 2 vertices and 60 × 4^n indices, so n = 5 gives 10242 and 61440.
    const Case cases[] = {
        {"cuboid", Cuboid{{1, 2, 3}}, 24, 36},
        {"plane", Plane{{2, 4}}, 4, 6},
        {"plane subdivided", PlaneSubdivided{{2, 4}, {2, 3}}, 12, 36},
        {"grid", Grid{{4, 4}, 2, 0.1f}, 24, 36},
        {"cylinder without caps", Cylinder{1, 2, 3, defs::Caps::None}, 8, 18},
        {"cylinder with both caps", Cylinder{1, 2, 3, defs::Caps::Both}, 18, 36},
        {"cylinder with its top cap", Cylinder{1, 2, 3, defs::Caps::Top}, 13, 27},
        {"cone", Cone{1, 2, 4}, 16, 24},
        {"prism", Prism{5, 1, 2}, 32, 60},
        {"uv sphere", UvSphere{1, 2, 3}, 6, 18},
        {"uv sphere with bands", UvSphere{1, 4, 8}, 29, 144},
        {"icosahedron", Icosphere{1, 0}, 12, 60},
        {"icosphere of 5 rounds", Icosphere{1, 5}, 10242, 61440},
        {"torus", Torus{2, 0.5f, 3, 3}, 16, 54},
    };
    for (const Case& c : cases) {
        auto mesh = build(c.source);
        // Stops before the mesh is dereferenced if the build failed, and names the row.
        ASSERT_TRUE(mesh) << c.name << ": " << mesh.error().to_string();
        EXPECT_EQ(mesh->vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(mesh->indices.size(), c.indices) << c.name;
    }
}

TEST(BuildPrimitiveMeshTest, RefusesBadParametersWithTheFirstFailedCheck) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        defs::Primitive3d source;
        std::string expected;
    };
    // Some rows break two rules, and the first check decides the message: Cylinder{1, 0, 2} has a
    // zero height and too few segments, and the height is reported. The size of 1e-40 is
    // subnormal, yet still finite and positive, so it is accepted.
    const Case cases[] = {
        {Cuboid{{0, 1, 1}}, "primitive size must be finite and positive"},
        {Cuboid{{1, -1, 1}}, "primitive size must be finite and positive"},
        {Cuboid{{1, 1, inf}}, "primitive size must be finite and positive"},
        {Plane{{std::nanf(""), 1}}, "primitive size must be finite and positive"},
        {Cuboid{{1e-40f, 1, 1}}, "ok"},
        {PlaneSubdivided{{1, 1}, {0, 5}}, "plane cells.x must be at least 1"},
        {PlaneSubdivided{{1, 1}, {5, 0}}, "plane cells.y must be at least 1"},
        {Grid{{1, 1}, 2, 0}, "grid line width must be finite and positive"},
        {Grid{{1, 1}, 0, 0.1f}, "grid cells must be at least 1"},
        {Cylinder{1, 0, 2}, "cylinder radius/height must be finite and positive"},
        {Cylinder{1, 1, 2}, "cylinder segments must be at least 3"},
        {Cone{0, 1, 2}, "cone radius/height must be finite and positive"},
        {Cone{1, 1, 2}, "cone segments must be at least 3"},
        {Prism{2, 1, 1}, "prism sides must be at least 3"},
        {Prism{3, -1, 1}, "prism radius/height must be finite and positive"},
        {UvSphere{0, 2, 3}, "sphere radius must be finite and positive"},
        {UvSphere{1, 1, 3}, "sphere rings must be at least 2"},
        {UvSphere{1, 2, 2}, "sphere segments must be at least 3"},
        {Icosphere{-1, 0}, "icosphere radius must be finite and positive"},
        {Icosphere{1, 7}, "icosphere subdivisions must be at most 6"},
        {Torus{1, 0, 3, 3}, "torus radii must be finite and positive"},
        {Torus{1, 1, 2, 3}, "torus major segments must be at least 3"},
        {Torus{1, 1, 3, 2}, "torus minor segments must be at least 3"},
        {Import{"models/crate.glb"}, "Primitive3d::Import is built by RenderAssets (it needs the VFS)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.source), c.expected);
}

TEST(BuildPrimitiveMeshTest, CountsOverTheBudgetsAreRefusedBeforeAnythingIsMade) {
    // Six rounds are within the subdivision limit, and the 40962 vertices fit their budget. It is
    // the 60 × 4^6 = 245760 indices that do not.
    EXPECT_EQ(error_of(Icosphere{1, 6}), "mesh needs 245760 indices, over the 196608 budget");
    // The sides need 2 × 40001 vertices and the default two caps 2 × 40002, together 160006. The
    // 480000 indices are over budget too, so this also fixes that vertices are checked first.
    EXPECT_EQ(error_of(Cylinder{1, 1, 40000}), "mesh needs 160006 vertices, over the 65536 budget");
    // Counts near the u32 range are refused without reserving for them.
    EXPECT_EQ(error_of(Torus{1, 0.5f, 4'000'000'000u, 4'000'000'000u}),
              "mesh needs 16000000008000000001 vertices, over the 65536 budget");
    // The count is 2^32 × 2^32 = 2^64, one more than a 64-bit unsigned integer can hold. The exact
    // number in the message shows that the product does not wrap to 0 and slip under the budget.
    EXPECT_EQ(error_of(PlaneSubdivided{{1, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu}}),
              "mesh needs 18446744073709551616 vertices, over the 65536 budget");
}

TEST(BuildPrimitiveMeshTest, CuboidAndPlaneGeometry) {
    const MeshData box = build(Cuboid{{1, 2, 3}}).value();
    // The +X face: vertices 8 to 11.
    for (std::size_t v = 8; v < 12; ++v) {
        // Sizes are full extents around the origin, so a width of 1 puts this face at x = 0.5.
        EXPECT_EQ(box.vertices[v].position[0], 0.5f);
        EXPECT_EQ(box.vertices[v].normal, (Vec3{1, 0, 0}));
    }
    // Cuboids carry no texture mapping: their coordinates are zero throughout.
    for (const Vertex3d& v : box.vertices) EXPECT_EQ(v.uv, (Vec2{0, 0}));
    const MeshData plane = build(Plane{{2, 4}}).value();
    // Vertices 0 and 2 are opposite corners. Texture coordinates grow with x and z, from (0, 0) at
    // the smallest corner to (1, 1) at the largest.
    EXPECT_EQ(plane.vertices[0].position, (Vec3{-1, 0, -2}));
    EXPECT_EQ(plane.vertices[0].uv, (Vec2{0, 0}));
    EXPECT_EQ(plane.vertices[2].position, (Vec3{1, 0, 2}));
    EXPECT_EQ(plane.vertices[2].uv, (Vec2{1, 1}));
    // Both triangles must turn counter-clockwise seen from above, or back-face culling would hide
    // the plane from that side.
    EXPECT_GT(winding_from_above(plane, 0), 0.0f);
    EXPECT_GT(winding_from_above(plane, 1), 0.0f);
}

TEST(BuildPrimitiveMeshTest, CylinderCapsAndConeHeights) {
    const MeshData top = build(Cylinder{1, 2, 3, defs::Caps::Top}).value();
    // The first 8 vertices and 6 triangles belong to the sides, so the cap starts at vertex 8 and
    // triangle 6. The cylinder is centred on the origin, which puts the top of a height of 2 at y
    // = 1.
    for (std::size_t v = 8; v < top.vertices.size(); ++v) {
        EXPECT_EQ(top.vertices[v].position[1], 1.0f);
        EXPECT_EQ(top.vertices[v].normal, (Vec3{0, 1, 0}));
    }
    // The cap faces up.
    for (std::size_t t = 6; t < top.indices.size() / 3; ++t) EXPECT_GT(winding_from_above(top, t), 0.0f) << t;
    // Unlike the cylinder, the cone stands on y = 0 and its tip is at the full height.
    const MeshData cone = build(Cone{1, 3, 8}).value();
    // Infinite starting values let the first vertex replace both.
    float low = INFINITY, high = -INFINITY;
    for (const Vertex3d& v : cone.vertices) {
        low = std::min(low, v.position[1]);
        high = std::max(high, v.position[1]);
    }
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 3.0f);
}

TEST(BuildPrimitiveMeshTest, SpheresAreUnitNormalsTimesTheRadius) {
    for (const defs::Primitive3d& source : {defs::Primitive3d(UvSphere{2, 6, 8}), defs::Primitive3d(Icosphere{2, 2})}) {
        const MeshData sphere = build(source).value();
        for (const Vertex3d& v : sphere.vertices) {
            // The length gets a small tolerance for rounding in the normalization. The positions
            // below are compared exactly, because multiplying a float by the radius of 2 loses no
            // bits.
            const float length =
                std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
            EXPECT_NEAR(length, 1.0f, 1e-6f);
            for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(v.position[axis], 2 * v.normal[axis]);
        }
    }
}

TEST(BuildPrimitiveMeshTest, EveryVertexCarriesTheLinearColourThroughItsSrgbRoundTrip) {
    const Rgba color{0.8f, 0.1f, 0.1f, 0.5f};
    // Repeats the conversion to sRGB and back that the builder applies, so the vertices can be
    // compared exactly instead of with the input colour.
    const Rgba expected = srgb_to_linear(quillon_core::color::linear_to_srgb_color(color));
    const MeshData torus = build(Torus{2, 0.5f, 4, 4}, color).value();
    for (const Vertex3d& v : torus.vertices) EXPECT_EQ(v.color, expected);
    // Ties the expected value to the input itself: the round trip may move a colour channel
    // slightly, while alpha is not converted and stays exact.
    EXPECT_NEAR(expected[0], 0.8f, 1e-5f);
    EXPECT_EQ(expected[3], 0.5f);
}

}  // namespace
}  // namespace quillon_render::mesh3d
