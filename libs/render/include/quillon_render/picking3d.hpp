#pragma once
// Which triangle of a placed mesh a ray meets first. The ray is carried into the mesh's
// local space by the inverse of its world matrix (the mesh data is read in place, never
// transformed), rejected early by the mesh's bounding box, and tested against every
// triangle from both sides; the hit's distance is in lengths of the given direction.
//
// No hit for a non-finite ray, a world matrix whose 3 × 3 block has |det| ≤ 2^−23, a mesh
// without bounds or with fewer than three indices; triangles with an index out of range,
// degenerate ones and those parallel to the ray are skipped. Of two triangles hit at the
// same distance the lower-numbered one is reported.

#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/model_assets.hpp"

#include <cstdint>
#include <optional>

namespace quillon_render::mesh3d {

/// Where a ray meets a mesh.
struct Mesh3dRayHit {
    /// The triangle's number: its indices are entries 3k, 3k + 1, 3k + 2.
    std::uint64_t triangle = 0;
    /// The ray parameter: the point is origin + distance · direction.
    float distance = 0.0f;
    /// The hit point in world space.
    Vec3 point{0.0f, 0.0f, 0.0f};
    /// The triangle's unit normal (e1 × e2) in world space; (0, 1, 0) when it cannot be
    /// normalised.
    Vec3 normal{0.0f, 1.0f, 0.0f};
    friend bool operator==(const Mesh3dRayHit&, const Mesh3dRayHit&) = default;
};

/// The closest hit of the ray (`origin`, `direction`, world space) on `mesh` placed by
/// `model`. Allocates nothing.
std::optional<Mesh3dRayHit> raycast_mesh3d(const assets::Mesh3d& mesh, const Mat4& model, const Vec3& origin,
                                           const Vec3& direction);

}  // namespace quillon_render::mesh3d
