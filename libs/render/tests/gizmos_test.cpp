/*
 * Checks the line lists that the debug gizmo functions append for boxes, axes and mesh wireframes.
 * Each test hands a vector to a push function and compares the entries and their count. A push
 * adds to what the vector already holds, so an unchanged count shows that a rejected input added
 * nothing.
 */
#include "quillon_render/gizmos.hpp"

#include <quillon_core/color.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace quillon_render::lines {
namespace {

using mesh3d::Mat4;
using mesh3d::MAT4_IDENTITY;

TEST(GizmosTest, BoxesHaveTwelveEdgesInRingOrder) {
    std::vector<DebugLine> lines;
    const GizmoStyle style{{0, 1, 0, 1}, 3.0f, DEPTH_ON_SURFACE};
    push_box_gizmo(lines, {0, 0, 0}, {1, 2, 3}, style);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], (DebugLine{{0, 0, 0}, {1, 0, 0}, {0, 1, 0, 1}, 3.0f, DEPTH_ON_SURFACE}));
    EXPECT_EQ(lines[4].from, (mesh3d::Vec3{0, 2, 0}));  // the top ring starts at c4
    EXPECT_EQ(lines[11].from, (mesh3d::Vec3{0, 0, 3}));
    EXPECT_EQ(lines[11].to, (mesh3d::Vec3{0, 2, 3}));
    // Neither push adds a line: the first box has its x minimum 2 above its maximum 1, the second
    // an infinite corner.
    push_box_gizmo(lines, {2, 0, 0}, {1, 1, 1}, style);
    push_box_gizmo(lines, {0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}, style);
    EXPECT_EQ(lines.size(), 12u);
}

TEST(GizmosTest, AxesRunFromTheOriginInLinearColours) {
    std::vector<DebugLine> lines;
    push_axes_gizmo(lines, MAT4_IDENTITY, DEPTH_ALWAYS, 2.0f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].to, (mesh3d::Vec3{1.2f, 0, 0}));
    EXPECT_EQ(lines[1].to, (mesh3d::Vec3{0, 1.2f, 0}));
    EXPECT_EQ(lines[2].to, (mesh3d::Vec3{0, 0, 1.2f}));
    EXPECT_EQ(lines[0].from, (mesh3d::Vec3{0, 0, 0}));
    EXPECT_EQ(lines[0].color, quillon_core::color::srgb_to_linear_rgba(0.9f, 0.25f, 0.25f, 1.0f));
    // The sRGB value 0.9 becomes ((0.9 + 0.055) / 1.055)^2.4, about 0.7874.
    EXPECT_NEAR(lines[0].color[0], 0.7874f, 1e-4f);
    Mat4 broken = MAT4_IDENTITY;
    // Element 12 is the x translation; a NaN there drops all three axes, not only x.
    broken[12] = std::numeric_limits<float>::quiet_NaN();
    push_axes_gizmo(lines, broken, DEPTH_ALWAYS, 2.0f);
    EXPECT_EQ(lines.size(), 3u);
}

TEST(GizmosTest, WireframesDrawSharedEdgesOnce) {
    // A quad of two triangles sharing the diagonal 0–2, with opposite windings.
    const std::vector<float> quad = {0, 0, 0, 9, 1, 0, 0, 9, 1, 1, 0, 9, 0, 1, 0, 9};  // 4 floats per vertex
    // The two triangles have six sides; 2–0 repeats 0–2 reversed, which leaves five. The trailing
    // 1 completes no triangle and adds nothing.
    const std::vector<std::uint32_t> triangles = {0, 1, 2, 2, 0, 3, 1};
    std::vector<DebugLine> lines;
    Mat4 shift = MAT4_IDENTITY;
    shift[14] = 5.0f;
    push_mesh_wireframe_gizmo(lines, {quad, 4, triangles}, shift, {});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].from, (mesh3d::Vec3{0, 0, 5}));
    EXPECT_EQ(lines[0].to, (mesh3d::Vec3{1, 0, 5}));

    lines.clear();
    const std::vector<std::uint32_t> degenerate = {0, 0, 1, 1, 2, 9};  // equal indices; index 9 out of range
    push_mesh_wireframe_gizmo(lines, {quad, 4, degenerate}, MAT4_IDENTITY, {});
    EXPECT_EQ(lines.size(), 2u);  // 0–1 from the first triangle, 1–2 from the second
    push_mesh_wireframe_gizmo(lines, {quad, 4, std::vector<std::uint32_t>{0, 1}}, MAT4_IDENTITY, {});
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace quillon_render::lines
