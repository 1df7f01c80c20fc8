/*
 * Turns boxes, axes and mesh wireframes into coloured line segments appended to a caller's list.
 * The functions keep no state and add to what the list already holds. Input that is not finite
 * produces no line instead of an error: a bad box is dropped whole, while axes and mesh edges are
 * dropped one at a time after their end points go through the matrix.
 */
#include "quillon_render/gizmos.hpp"

#include "vec3_ops.hpp"

#include <quillon_core/color.hpp>

#include <bit>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace quillon_render::lines {
namespace {

using mesh3d::Mat4;
using mesh3d::Vec3;

using quillon_render::mesh3d::detail::finite;

DebugLine line(const Vec3& from, const Vec3& to, const std::array<float, 4>& color, float width,
               std::uint8_t depth_mode) {
    return {from, to, color, width, depth_mode};
}

/// The bit patterns of a position, compared as unsigned integers: the canonical order of
/// an edge's endpoints.
std::array<std::uint32_t, 3> bits(const Vec3& v) {
    return {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]), std::bit_cast<std::uint32_t>(v[2])};
}

}  // namespace

std::optional<Vec3> transform_point3(const Mat4& m, const Vec3& p) {
    const Vec3 out = mesh3d::transform_point(m, p);
    if (!finite(out)) return std::nullopt;
    return out;
}

void push_box_gizmo(std::vector<DebugLine>& lines, const Vec3& min, const Vec3& max, const GizmoStyle& style) {
    if (!finite(min) || !finite(max) || min[0] > max[0] || min[1] > max[1] || min[2] > max[2]) return;
    // Corners 0 to 3 go round the bottom face and 4 to 7 round the top in the same order, so
    // corner i + 4 lies straight above corner i. The edge table relies on this.
    const std::array<Vec3, 8> c = {{{min[0], min[1], min[2]},
                                    {max[0], min[1], min[2]},
                                    {max[0], min[1], max[2]},
                                    {min[0], min[1], max[2]},
                                    {min[0], max[1], min[2]},
                                    {max[0], max[1], min[2]},
                                    {max[0], max[1], max[2]},
                                    {min[0], max[1], max[2]}}};
    constexpr std::array<std::pair<int, int>, 12> EDGES = {
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    for (const auto& [a, b] : EDGES) lines.push_back(line(c[a], c[b], style.color, style.width, style.depth_mode));
}

void push_axes_gizmo(std::vector<DebugLine>& lines, const Mat4& matrix, std::uint8_t depth_mode, float width) {
    struct Axis {
        Vec3 unit;
        std::array<float, 4> srgb;
    };
    constexpr std::array<Axis, 3> AXES = {{{{1, 0, 0}, {0.9f, 0.25f, 0.25f, 1.0f}},
                                           {{0, 1, 0}, {0.3f, 0.85f, 0.3f, 1.0f}},
                                           {{0, 0, 1}, {0.3f, 0.45f, 0.95f, 1.0f}}}};
    for (const Axis& axis : AXES) {
        const auto from = transform_point3(matrix, {0.0f, 0.0f, 0.0f});
        // The axis is lengthened to 1.2 before the matrix applies, so a matrix that scales by 2
        // draws it 2.4 long.
        const auto to = transform_point3(matrix, {axis.unit[0] * 1.2f, axis.unit[1] * 1.2f, axis.unit[2] * 1.2f});
        if (!from || !to) continue;
        lines.push_back(line(*from, *to, quillon_core::color::srgb_to_linear_rgba(axis.srgb), width, depth_mode));
    }
}

void push_mesh_wireframe_gizmo(std::vector<DebugLine>& lines, const WireframeMesh& mesh, const Mat4& matrix,
                               const GizmoStyle& style) {
    if (mesh.indices.size() <= 2 || mesh.floats_per_vertex < 3) return;
    const std::size_t vertex_count = mesh.vertex_floats.size() / mesh.floats_per_vertex;
    const auto position = [&mesh](std::uint32_t i) {
        const float* v = mesh.vertex_floats.data() + std::size_t(i) * mesh.floats_per_vertex;
        return Vec3{v[0], v[1], v[2]};
    };
    using Key = std::pair<std::array<std::uint32_t, 3>, std::array<std::uint32_t, 3>>;
    // Edges are told apart by the positions of their ends, not by vertex index, so vertices
    // duplicated at a seam with the same position still share one line.
    std::set<Key> seen;
    std::vector<std::pair<Vec3, Vec3>> edges;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t tri[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t i = tri[e];
            const std::uint32_t j = tri[(e + 1) % 3];
            // Indices beyond the vertex data are skipped here, before position() reads through a
            // raw pointer.
            if (i == j || i >= vertex_count || j >= vertex_count) continue;
            Vec3 a = position(i);
            Vec3 b = position(j);
            if (a == b) continue;
            // Neighbouring triangles usually walk a shared edge in opposite directions; ordering
            // the ends gives both the same key.
            if (bits(b) < bits(a)) std::swap(a, b);
            // The set only answers whether an edge is new; the vector keeps the order in which
            // edges were first met.
            if (seen.insert({bits(a), bits(b)}).second) edges.emplace_back(a, b);
        }
    }
    for (const auto& [a, b] : edges) {
        const auto from = transform_point3(matrix, a);
        const auto to = transform_point3(matrix, b);
        if (!from || !to) continue;
        lines.push_back(line(*from, *to, style.color, style.width, style.depth_mode));
    }
}

}  // namespace quillon_render::lines
