#pragma once
// The 3D camera and the camera and bounds math the 3D side shares: the view-projection
// matrix of a camera over a viewport (checked, with a message naming what is wrong), a box
// carried through a model matrix, and a box against six clip planes.
//
// Conventions: the matrices of mesh3d_math.hpp; right-handed view space looking down −z;
// clip depth 0 at the near plane and 1 at the far plane.

#include "quillon_render/error.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace quillon_render::mesh3d {

/// A perspective projection: vertical field of view in radians and the clip distances.
struct Perspective {
    float fov_y = 1.0471976f;
    float near = 0.1f;
    float far = 1000.0f;
    friend bool operator==(const Perspective&, const Perspective&) = default;
};

/// An orthographic projection: half the height of the view volume and the clip distances.
struct Orthographic {
    float half_height = 1.0f;
    float near = 0.1f;
    float far = 1000.0f;
    friend bool operator==(const Orthographic&, const Orthographic&) = default;
};

using Projection = std::variant<Perspective, Orthographic>;

/// A 3D camera: how it projects, where it stands, what it looks at, which way is up.
struct Camera3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::Camera3d";
    Projection projection = Perspective{};
    Vec3 eye{0.0f, 0.0f, 5.0f};
    Vec3 target{0.0f, 0.0f, 0.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    friend bool operator==(const Camera3d&, const Camera3d&) = default;
};

/// A clip plane (nx, ny, nz, d): p is inside when n · p + d ≥ 0.
using Plane = std::array<float, 4>;

/// The projection over a `width` × `height` viewport: "invalid 3d viewport" for a zero
/// side; "invalid 3d perspective camera" unless 0 < fov_y < π, 0 < near < far, all finite;
/// "invalid 3d orthographic camera" unless half_height > 0, near ≠ far, all finite.
quillon::Expected<Mat4, RenderError> camera3d_projection(const Projection& projection, std::uint32_t width,
                                                         std::uint32_t height);

/// The right-handed look-at matrix: "invalid 3d camera" for a non-finite eye, target or
/// up, or eye and target (almost) equal; "invalid 3d camera up vector" when up cannot be
/// normalised; "3d camera up parallel to view".
quillon::Expected<Mat4, RenderError> camera3d_view(const Camera3d& camera);

/// projection × view, the projection checked first.
quillon::Expected<Mat4, RenderError> camera3d_view_projection(const Camera3d& camera, std::uint32_t width,
                                                              std::uint32_t height);

/// The box enclosing `box` after the affine part of `matrix`.
Aabb transform_aabb(const Aabb& box, const Mat4& matrix);

/// The six clip planes of `view_projection` (rows r0..r3): r3 + r0, r3 − r0, r3 + r1,
/// r3 − r1, r2 (near: clip depth starts at 0), r3 − r2; each divided by the length of its
/// normal when that exceeds 2^−23.
std::array<Plane, 6> frustum_planes(const Mat4& view_projection);

/// False when the box lies wholly outside one of the planes (tested in order); true
/// otherwise, conservatively.
bool aabb_in_frustum(const std::array<Plane, 6>& planes, const Aabb& box);

}  // namespace quillon_render::mesh3d
