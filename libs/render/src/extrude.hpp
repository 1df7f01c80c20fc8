#pragma once
// Extrusion: flat outlines in the ground plane (x, z) pushed along Y into walls, closed by
// flat caps and topped by an optional flat, gabled or hipped roof.
//
// The walls of ring k face out of the solid for the outer ring and into the hole for a hole
// (each ring is oriented by the sign of its area); their u runs along the outline in world
// units, v from 0 at the bottom to 1 at the top. Caps are filled even-odd by the path
// tessellator, so holes are cut out whatever their winding. Walls take the mesh colour; caps
// and roof the roof colour (the mesh colour when none is given).
//
// Failures, in order: the mesh budget for the walls alone (four vertices per outline edge),
// so that no footprint too large to build is searched for self-intersections; the ring
// checks below; "extrude cap tessellation failed: {}"; the
// mesh checks; the roof's checks ("gabled roof height must be finite and positive",
// "gabled roofs do not support holes", "gabled roofs need a 4-point outline", "{} roofs need
// a convex outline (non-convex vertex at {})", the same for hipped roofs); the roof mesh's
// checks; "extrude overflows the vertex budget"; the final `validate_mesh`.

#include "quillon_render/error.hpp"
#include "quillon_render/mesh3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_render::mesh3d {

/// The number of points of `ring` without a closing point equal to the first.
std::size_t ring_point_count(const defs::Ring& ring);

/// The checks made before any geometry, first failure wins: "extrude height must be finite
/// and non-zero", "extrude base must be finite", "extrude needs at least an outer ring", then
/// ring by ring "extrude ring {} needs at least 3 points", "extrude ring {} has a non-finite
/// point", and edge by edge (points as f32) "extrude ring has a degenerate edge at {}" and
/// "extrude ring self-intersects at edges {}/{}" (edges that share no point and cross
/// strictly; touching and collinear contacts do not count). Rings are not tested against
/// each other.
quillon::Expected<void, RenderError> validate_extrude_rings(std::span<const defs::Ring> rings, float height,
                                                            float base_y);

/// A filled cap in the plane: points (x, z) and triangles.
struct CapMesh {
    std::vector<Vec2> points{};
    std::vector<std::uint32_t> indices{};
};

/// The rings as closed sub-paths (f32) filled with the even-odd rule; the tessellator's
/// failure is "extrude cap tessellation failed: {}".
quillon::Expected<CapMesh, RenderError> tessellate_cap(std::span<const defs::Ring> rings);

/// Appends `cap` at height `y`: one vertex per point with normal (0, sign, 0), the colour and
/// uv (x, z), each triangle wound to face the normal.
void emit_cap(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const CapMesh& cap,
              const Rgba& srgb, float y, float sign);

/// Fails with "{} roofs need a convex outline (non-convex vertex at {})" (`label`, the index
/// of the corner) when two corners of `points` turn opposite ways; turns whose cross product
/// is at most 2^−23 in magnitude count as straight.
quillon::Expected<void, RenderError> check_convex_outline(std::span<const defs::Point2> points, std::string_view label);

/// The mesh of an `Extrude` source in the mesh colour `color` (linear).
quillon::Expected<MeshData, RenderError> build_extrude_mesh(const defs::primitive::Extrude& extrude, const Rgba& color);

}  // namespace quillon_render::mesh3d
