/*
 * Builds extruded meshes from ground outlines and checks their walls, caps, roofs and error
 * messages. Outline points are x and z, and y is up. The checks rely on the vertex order of the
 * mesh: four wall vertices for each outline edge come first, then the caps, then the roof faces,
 * so offsets such as 16 for a square follow from the edge count. A change to that order in
 * build_extrude_mesh means changing the offsets here too.
 */
#include "extrude.hpp"

#include <quillon_core/color.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_render::mesh3d {
namespace {

using defs::Caps;
using defs::Ring;
using defs::primitive::Extrude;

const Ring SQUARE{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const Rgba WHITE{1, 1, 1, 1};

// Returns "ok" for a mesh that was built, so valid and refused shapes can share one table.
std::string error_of(const Extrude& extrude) {
    auto mesh = build_extrude_mesh(extrude, WHITE);
    return mesh ? "ok" : mesh.error().to_string();
}

// The walls are the first 4 vertices per outline edge.
void expect_walls_face_outwards(const MeshData& mesh, std::size_t edges, float cx, float cz) {
    // Takes the vector from the centre to the middle of each edge and asks that the normal points
    // the same way. For the edge from (0, 0) to (4, 0) and centre (2, 2) the vector is (0, -2), so
    // a normal of (0, -1) gives 2, which passes. This only works for outlines around their centre,
    // such as convex ones.
    for (std::size_t e = 0; e < edges; ++e) {
        const Vertex3d& a = mesh.vertices[4 * e];
        const Vertex3d& b = mesh.vertices[4 * e + 1];
        const float mx = (a.position[0] + b.position[0]) / 2 - cx;
        const float mz = (a.position[2] + b.position[2]) / 2 - cz;
        EXPECT_GT(a.normal[0] * mx + a.normal[2] * mz, 0.0f) << "edge " << e;
        EXPECT_EQ(a.normal[1], 0.0f);
    }
}

TEST(ExtrudeTest, SquareWallsFaceOutwardsWhicheverWayTheRingTurns) {
    // The same corners in reverse order. The walls must still face outwards, so the builder cannot
    // rely on the direction in which a ring is given.
    Ring clockwise(SQUARE.rbegin(), SQUARE.rend());
    for (const Ring& ring : {SQUARE, clockwise}) {
        const MeshData mesh = build_extrude_mesh(Extrude{.rings = {ring}, .height = 3}, WHITE).value();
        // 16 wall vertices, then the two caps (4 points each).
        ASSERT_EQ(mesh.vertices.size(), 16u + 8u);
        expect_walls_face_outwards(mesh, 4, 2, 2);
        for (std::size_t v = 0; v < 16; ++v) {
            EXPECT_TRUE(mesh.vertices[v].position[1] == 0.0f || mesh.vertices[v].position[1] == 3.0f);
        }
        // The wall u runs along the outline: 16 at its end, v from 0 to 1.
        EXPECT_EQ(mesh.vertices[13].uv, (Vec2{16, 0}));
        // Vertices 13 and 14 belong to the fourth wall, which ends after the full outline of 4 * 4
        // = 16 units.
        EXPECT_EQ(mesh.vertices[14].uv, (Vec2{16, 1}));
    }
    // A closing point equal to the first changes nothing.
    Ring closed = SQUARE;
    closed.push_back(SQUARE[0]);
    // Compares whole meshes, so the repeated point must not add a wall of zero length or change
    // the caps.
    EXPECT_EQ(build_extrude_mesh(Extrude{.rings = {closed}, .height = 3}, WHITE).value(),
              build_extrude_mesh(Extrude{.rings = {SQUARE}, .height = 3}, WHITE).value());
}

TEST(ExtrudeTest, CapsFaceUpAndDownAndNegativeHeightsGoDown) {
    // With a height of -3 the extrusion runs from the base at 0 down to -3, so the base becomes
    // the upper face.
    const MeshData mesh = build_extrude_mesh(Extrude{.rings = {SQUARE}, .height = -3}, WHITE).value();
    std::size_t top = 0, bottom = 0;
    for (std::size_t v = 16; v < mesh.vertices.size(); ++v) {
        const Vertex3d& vertex = mesh.vertices[v];
        if (vertex.normal[1] > 0) {
            ++top;
            EXPECT_EQ(vertex.position[1], 0.0f);
        } else {
            ++bottom;
            EXPECT_EQ(vertex.position[1], -3.0f);
        }
    }
    EXPECT_EQ(top, 4u);
    EXPECT_EQ(bottom, 4u);
    // Each cap triangle is wound to face its normal.
    for (std::size_t t = 8; t < mesh.indices.size() / 3; ++t) {
        const Vertex3d& a = mesh.vertices[mesh.indices[3 * t]];
        const Vertex3d& b = mesh.vertices[mesh.indices[3 * t + 1]];
        const Vertex3d& c = mesh.vertices[mesh.indices[3 * t + 2]];
        // This is the y part of the cross product (b - a) x (c - a). Its sign tells which way the
        // winding faces, and multiplying by the normal's y makes the test hold for upper and lower
        // caps alike.
        const float up = (b.position[2] - a.position[2]) * (c.position[0] - a.position[0]) -
                         (b.position[0] - a.position[0]) * (c.position[2] - a.position[2]);
        EXPECT_GT(up * a.normal[1], 0.0f) << t;
    }
    const MeshData open =
        build_extrude_mesh(Extrude{.rings = {SQUARE}, .height = 3, .caps = Caps::None}, WHITE).value();
    EXPECT_EQ(open.vertices.size(), 16u);
}

TEST(ExtrudeTest, HoleWallsFaceIntoTheHoleAndCapsLeaveItOpen) {
    const Ring hole{{1, 1}, {1, 3}, {3, 3}, {3, 1}};
    const MeshData mesh =
        build_extrude_mesh(Extrude{.rings = {SQUARE, hole}, .height = 1, .caps = Caps::Top}, WHITE).value();
    // The hole's walls (edges 4 to 7) point towards its centre (2, 2).
    for (std::size_t e = 4; e < 8; ++e) {
        const Vertex3d& a = mesh.vertices[4 * e];
        const Vertex3d& b = mesh.vertices[4 * e + 1];
        const float mx = (a.position[0] + b.position[0]) / 2 - 2;
        const float mz = (a.position[2] + b.position[2]) / 2 - 2;
        // The opposite sign to the outer walls: the solid lies outside the hole, so its walls face
        // the hole's centre.
        EXPECT_LT(a.normal[0] * mx + a.normal[2] * mz, 0.0f) << "edge " << e;
    }
    // The cap covers 16 − 4 = 12 square units.
    float area = 0;
    // The eight walls use two triangles each, so the cap starts at triangle 16.
    for (std::size_t t = 16; t < mesh.indices.size() / 3; ++t) {
        const Vec3& a = mesh.vertices[mesh.indices[3 * t]].position;
        const Vec3& b = mesh.vertices[mesh.indices[3 * t + 1]].position;
        const Vec3& c = mesh.vertices[mesh.indices[3 * t + 2]].position;
        // Half the length of the cross product, taken as positive, so the sum does not depend on
        // winding. A cap that covered the hole would give 16.
        area += std::abs((b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0])) / 2;
    }
    EXPECT_FLOAT_EQ(area, 12.0f);
}

TEST(ExtrudeTest, RingChecksComeFirstInTheirOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Extrude extrude;
        std::string expected;
    };
    // In the second ring of the sixth row the closing point is dropped first, which leaves two
    // points. The equal points 1 and 2 make edge 1 degenerate, and in the crossed ring edges 0 and
    // 2 meet at (1, 1). In the last row the point (2, 2) occurs twice, which counts as a touch.
    const Case cases[] = {
        {{.rings = {SQUARE}, .height = 0}, "extrude height must be finite and non-zero"},
        {{.rings = {SQUARE}, .height = nan}, "extrude height must be finite and non-zero"},
        {{.rings = {SQUARE}, .height = 1, .base_y = INFINITY}, "extrude base must be finite"},
        {{.rings = {}, .height = 1}, "extrude needs at least an outer ring"},
        {{.rings = {{{0, 0}, {1, 1}}}, .height = 1}, "extrude ring 0 needs at least 3 points"},
        {{.rings = {SQUARE, {{0, 0}, {1, 0}, {0, 0}}}, .height = 1}, "extrude ring 1 needs at least 3 points"},
        {{.rings = {{{0, 0}, {1, 0}, {0, double(nan)}}}, .height = 1}, "extrude ring 0 has a non-finite point"},
        {{.rings = {{{0, 0}, {1, 0}, {1, 0}, {0, 1}}}, .height = 1}, "extrude ring has a degenerate edge at 1"},
        {{.rings = {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, .height = 1}, "extrude ring self-intersects at edges 0/2"},
        // A touching corner is no crossing.
        {{.rings = {{{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2}}}, .height = 1}, "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.extrude), c.expected);
}

TEST(ExtrudeTest, GabledRoofRidgeRunsAlongTheLongerSides) {
    // 4 wide (x), 2 deep (z): edges 0 and 2 are the long ones, so the gables stand on 1 and 3.
    const Ring rectangle{{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    const Rgba red{1, 0, 0, 1};
    const MeshData mesh =
        build_extrude_mesh(
            Extrude{.rings = {rectangle}, .height = 3, .roof = defs::RoofGabled{1.5f}, .roof_color = red}, WHITE)
            .value();
    // The roof begins after 16 wall vertices and two caps of 4.
    const std::size_t roof = 16 + 8;
    // Two gable triangles, then two eave quads.
    ASSERT_EQ(mesh.vertices.size(), roof + 3 + 3 + 4 + 4);
    const Vec3 ridge_a = mesh.vertices[roof + 2].position;
    const Vec3 ridge_b = mesh.vertices[roof + 5].position;
    // The ridge ends above the middle of the short edges: edge 1 runs from (4, 0) to (4, 2), so
    // its middle is (4, 1), and the height is 3 + 1.5.
    EXPECT_EQ(ridge_a, (Vec3{4, 4.5f, 1}));
    EXPECT_EQ(ridge_b, (Vec3{0, 4.5f, 1}));
    // The gables face out along x, the eaves tilt out along z and up.
    EXPECT_EQ(mesh.vertices[roof].normal, (Vec3{1, 0, 0}));
    EXPECT_EQ(mesh.vertices[roof + 3].normal, (Vec3{-1, 0, 0}));
    // The first eave stands on edge 0 at z = 0, so outwards is towards negative z.
    const Vec3 eave = mesh.vertices[roof + 6].normal;
    EXPECT_LT(eave[2], 0.0f);
    EXPECT_GT(eave[1], 0.0f);
    const Rgba linear_red = srgb_to_linear(quillon_core::color::linear_to_srgb_color(red));
    // Starts at 16 because the caps take the roof colour as well; only the walls keep the wall
    // colour, as the last check shows.
    for (std::size_t v = 16; v < mesh.vertices.size(); ++v) EXPECT_EQ(mesh.vertices[v].color, linear_red) << v;
    EXPECT_EQ(mesh.vertices[0].color, srgb_to_linear(quillon_core::color::linear_to_srgb_color(WHITE)));
}

TEST(ExtrudeTest, HippedRoofMeetsAboveTheCentre) {
    const MeshData mesh =
        build_extrude_mesh(Extrude{.rings = {SQUARE}, .height = 2, .caps = Caps::None, .roof = defs::RoofHipped{1}},
                           WHITE)
            .value();
    ASSERT_EQ(mesh.vertices.size(), 16u + 12u);
    for (std::size_t face = 0; face < 4; ++face) {
        // The third vertex of each face is the shared apex, above the centre (2, 2) at 2 + 1 = 3.
        EXPECT_EQ(mesh.vertices[16 + 3 * face + 2].position, (Vec3{2, 3, 2}));
        EXPECT_GT(mesh.vertices[16 + 3 * face].normal[1], 0.0f);
    }
}

TEST(ExtrudeTest, FlatRoofTakesThePlaceOfTheTopCap) {
    const MeshData mesh =
        build_extrude_mesh(Extrude{.rings = {SQUARE}, .height = 2, .caps = Caps::Top, .roof = defs::RoofFlat{}}, WHITE)
            .value();
    // Walls, the bottom cap and the flat roof at the eave.
    ASSERT_EQ(mesh.vertices.size(), 16u + 4u + 4u);
    for (std::size_t v = 16; v < 20; ++v) EXPECT_EQ(mesh.vertices[v].position[1], 0.0f);
    // The flat roof lies at the base of 0 plus the height of 2, with nothing added on top.
    for (std::size_t v = 20; v < 24; ++v) EXPECT_EQ(mesh.vertices[v].position[1], 2.0f);
}

TEST(ExtrudeTest, RoofChecks) {
    const Ring pentagon{{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}};
    const Ring l_shape{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
    const Ring hole{{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    struct Case {
        Extrude extrude;
        std::string expected;
    };
    // Vertex indices in the messages count from 0: the dent at (1, 1) is vertex 2 and the inner
    // corner of the L at (2, 2) is vertex 3. The pentagon is convex, so it is refused for a gabled
    // roof only because of its point count and is accepted for a hipped one.
    const Case cases[] = {
        {{.rings = {SQUARE}, .height = 1, .roof = defs::RoofGabled{0}},
         "gabled roof height must be finite and positive"},
        {{.rings = {SQUARE, hole}, .height = 1, .roof = defs::RoofGabled{1}}, "gabled roofs do not support holes"},
        {{.rings = {pentagon}, .height = 1, .roof = defs::RoofGabled{1}}, "gabled roofs need a 4-point outline"},
        {{.rings = {{{0, 0}, {4, 0}, {1, 1}, {0, 4}}}, .height = 1, .roof = defs::RoofGabled{1}},
         "gabled roofs need a convex outline (non-convex vertex at 2)"},
        {{.rings = {SQUARE}, .height = 1, .roof = defs::RoofHipped{-1}},
         "hipped roof height must be finite and positive"},
        {{.rings = {SQUARE, hole}, .height = 1, .roof = defs::RoofHipped{1}}, "hipped roofs do not support holes"},
        {{.rings = {l_shape}, .height = 1, .roof = defs::RoofHipped{1}},
         "hipped roofs need a convex outline (non-convex vertex at 3)"},
        {{.rings = {pentagon}, .height = 1, .roof = defs::RoofHipped{1}}, "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.extrude), c.expected);
}

TEST(ExtrudeTest, AFootprintBeyondTheBudgetIsRefusedBeforeItsRingsAreSearched) {
    Ring circle;
    for (int i = 0; i < 20000; ++i) {
        const double a = 6.283185307179586 * i / 20000;
        circle.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    // The walls alone need 20000 * 4 = 80000 vertices, so the count is known from the number of
    // points, before any geometry is built.
    EXPECT_EQ(error_of(Extrude{.rings = {circle}, .height = 1}), "mesh needs 80000 vertices, over the 65536 budget");
}

}  // namespace
}  // namespace quillon_render::mesh3d
