#pragma once
// Gizmo builders: debug lines for the wireframe of a box, a set of coordinate axes and the
// unique edges of a triangle mesh. Each appends `DebugLine` records to a list (normally
// the scene's `debug_lines_3d`) and reports nothing: input that cannot be drawn (not
// finite, an inverted box, a transform giving a non-finite point) appends nothing.

#include "quillon_render/camera3d.hpp"
#include "quillon_render/lines.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_render::lines {

/// Copied into every line a gizmo builder appends.
struct GizmoStyle {
    /// Linear RGBA.
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    float width = 1.0f;
    std::uint8_t depth_mode = DEPTH_ALWAYS;
};

/// The positions and triangles of a mesh: the first three floats of every vertex are its
/// position.
struct WireframeMesh {
    /// The vertices' floats, `floats_per_vertex` each.
    std::span<const float> vertex_floats;
    std::size_t floats_per_vertex = 3;
    /// Three per triangle; a trailing incomplete triple is ignored.
    std::span<const std::uint32_t> indices;
};

/// `matrix` × (p, 1) without perspective divide; nothing when a component is not finite.
std::optional<mesh3d::Vec3> transform_point3(const mesh3d::Mat4& matrix, const mesh3d::Vec3& point);

/// The twelve edges of the world-space box [`min`, `max`]: bottom ring, top ring, uprights.
void push_box_gizmo(std::vector<DebugLine>& lines, const mesh3d::Vec3& min, const mesh3d::Vec3& max,
                    const GizmoStyle& style);

/// X, Y and Z axes 1.2 units long in the local space of `matrix`, in red, green and blue.
void push_axes_gizmo(std::vector<DebugLine>& lines, const mesh3d::Mat4& matrix, std::uint8_t depth_mode, float width);

/// Every distinct edge of the mesh's triangles once, in first-seen order, placed by
/// `matrix`; degenerate and out-of-range edges are left out.
void push_mesh_wireframe_gizmo(std::vector<DebugLine>& lines, const WireframeMesh& mesh, const mesh3d::Mat4& matrix,
                               const GizmoStyle& style);

}  // namespace quillon_render::lines
