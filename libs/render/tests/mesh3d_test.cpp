/*
 * Checks the CPU-side mesh helpers: validation, sRGB conversion, the builders that append quads
 * and triangles, and the index utilities. The builders append to the caller's vertex and index
 * vectors, so the expected indices depend on what was pushed before. Failures are compared as text
 * through error_of, which makes the exact messages part of what is tested.
 */
#include "quillon_render/mesh3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_render::mesh3d {
namespace {

Vertex3d at(float x, float y, float z) { return Vertex3d{{x, y, z}, {0, 1, 0}, {1, 1, 1, 1}, {0, 0}}; }

std::string error_of(const quillon::Expected<void, RenderError>& result) {
    return result ? "ok" : result.error().to_string();
}

TEST(ValidateMeshTest, ChecksBudgetsTrianglesFinitenessAndIndicesInThatOrder) {
    const std::vector<Vertex3d> triangle{at(0, 0, 0), at(1, 0, 0), at(0, 0, 1)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vertex3d> broken = triangle;
    broken[2].uv[1] = nan;
    struct Case {
        std::vector<Vertex3d> vertices;
        std::vector<std::uint32_t> indices;
        std::string expected;
    };
    // Some cases hold two faults to pin the order: the one with a NaN also has index 5 out of
    // range for three vertices, yet the attribute is reported. Exactly 65536 vertices pass, so the
    // next case fails on its indices alone; 196611 is 3 * 65537, a whole number of triangles, so
    // the budget is what stops it.
    const Case cases[] = {
        {triangle, {0, 1, 2}, "ok"},
        {{}, {}, "ok"},
        {std::vector<Vertex3d>(65537, at(0, 0, 0)), {0, 1, 5}, "mesh needs 65537 vertices, over the 65536 budget"},
        {std::vector<Vertex3d>(65536, at(0, 0, 0)), std::vector<std::uint32_t>(196611, 0),
         "mesh needs 196611 indices, over the 196608 budget"},
        // Four indices are no whole triangles even when all are in range.
        {triangle, {0, 1, 2, 0}, "mesh indices must form whole triangles (multiple of 3)"},
        {broken, {0, 1, 5}, "non-finite mesh vertex attribute"},
        {triangle, {0, 1, 3}, "mesh index out of bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(validate_mesh(c.vertices, c.indices)), c.expected);
}

TEST(SrgbToLinearTest, ConvertsColourChannelsInDoublePrecision) {
    // 0.5 lies on the power curve, 0.04045f still on the linear segment, and alpha is passed
    // through unconverted.
    const Rgba linear = srgb_to_linear({1.0f, 0.5f, 0.04045f, 0.5f});
    EXPECT_EQ(linear[0], 1.0f);
    EXPECT_EQ(linear[1], static_cast<float>(std::pow((0.5 + 0.055) / 1.055, 2.4)));
    EXPECT_EQ(linear[2], static_cast<float>(double(0.04045f) / 12.92));
    EXPECT_EQ(linear[3], 0.5f);
    // A vertex stores its sRGB colour linear.
    EXPECT_EQ(Vertex3d::from_srgb({0, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f, 1}, {0, 0}).color[0], linear[1]);
}

TEST(FaceBuildersTest, QuadsAndTrianglesFaceTheirNormal) {
    std::vector<Vertex3d> vertices;
    std::vector<std::uint32_t> indices;
    const std::array<Vec3, 4> square{{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}};
    // Counter-clockwise seen from +Y: kept; from -Y: flipped.
    push_quad(vertices, indices, square, {0, 1, 0}, {1, 1, 1, 1}, {});
    // The second quad starts at vertex 4. Flipping swaps the last two corners of both its
    // triangles, so 4, 5, 6 and 4, 6, 7 become 4, 6, 5 and 4, 7, 6.
    push_quad(vertices, indices, square, {0, -1, 0}, {1, 1, 1, 1}, {});
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6}));
    EXPECT_EQ(vertices[5].normal, (Vec3{0, -1, 0}));
    vertices.clear();
    indices.clear();
    push_triangle(vertices, indices, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1, 1});
    push_triangle(vertices, indices, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {1, 1, 1, 1});
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 4}));
    EXPECT_EQ(vertices[0].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(vertices[3].normal, (Vec3{0, -1, 0}));
    EXPECT_EQ(vertices[2].uv, (Vec2{1, 0}));
}

TEST(MeshChecksTest, PositiveValuesAndMinimumCounts) {
    // 1e-40f is subnormal but still above zero, so it passes.
    EXPECT_EQ(error_of(check_positive("cone radius/height", {1.0f, 1e-40f})), "ok");
    // The bad value comes second in the list, so looking at the first entry alone would not find
    // it.
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        EXPECT_EQ(error_of(check_positive("cone radius/height", {1.0f, bad})),
                  "cone radius/height must be finite and positive");
    }
    EXPECT_EQ(error_of(check_at_least("cylinder segments", 2, 3)), "cylinder segments must be at least 3");
    EXPECT_EQ(error_of(check_at_least("cylinder segments", 3, 3)), "ok");
}

TEST(IndexHelpersTest, AppendOffsetAndSequentialRuns) {
    std::vector<std::uint32_t> indices{7};
    extend_indices_offset(indices, std::vector<std::uint32_t>{0, 2, 1}, 10);
    // The run starts at 0 although four indices are already present: neither the vector's length
    // nor the offset used above shifts it.
    push_sequential_indices(indices, 3);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{7, 10, 12, 11, 0, 1, 2}));
    auto mesh = finish_mesh({at(0, 0, 0)}, {0, 0});
    EXPECT_EQ(mesh.error().to_string(), "mesh indices must form whole triangles (multiple of 3)");
}

}  // namespace
}  // namespace quillon_render::mesh3d
