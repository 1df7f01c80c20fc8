#pragma once
// The matrix conventions every 3D module shares, and the local transform of a 3D entity or
// model node.
//
// A `Mat4` is 16 f32 stored by columns (row r of column c at index c × 4 + r); column 3
// holds the translation. A point p is transformed as M · (px, py, pz, 1) without a
// perspective divide; a direction by the upper-left 3 × 3 block only.

#include <array>
#include <optional>
#include <string_view>

namespace quillon_render::mesh3d {

/// A column-major 4 × 4 matrix.
using Mat4 = std::array<float, 16>;
/// Three floats: a point or a direction.
using Vec3 = std::array<float, 3>;

/// The identity matrix.
inline constexpr Mat4 MAT4_IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/// a × b: row i of column j is the sum over k = 0..3, in that order, of a[k][i] · b[j][k].
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

/// m × (p, 1), the w of the result dropped.
Vec3 transform_point(const Mat4& m, const Vec3& p);
/// The upper-left 3 × 3 block of m applied to d.
Vec3 transform_direction(const Mat4& m, const Vec3& d);

/// The inverse of m by cofactors, times the reciprocal of the determinant; nothing when
/// the determinant is zero or not finite.
std::optional<Mat4> mat4_inverse(const Mat4& m);

/// The inverse transpose of a matrix's 3 × 3 block (the matrix that carries normals),
/// row-major: entry (r, c) at r × 3 + c.
struct NormalMatrix {
    std::array<float, 9> cofactors{};
    /// The block's determinant.
    float det = 0.0f;
    /// Cofactor row r · n, divided by the determinant: M^−T · n.
    Vec3 apply(const Vec3& n) const;
};
/// The cofactors and determinant of m's 3 × 3 block.
NormalMatrix normal_matrix(const Mat4& m);

/// An axis-aligned box.
struct Aabb {
    Vec3 min{0.0f, 0.0f, 0.0f};
    Vec3 max{0.0f, 0.0f, 0.0f};
    friend bool operator==(const Aabb&, const Aabb&) = default;
};

}  // namespace quillon_render::mesh3d

namespace quillon_render::mesh3d::math {

/// A local transform: translation · rotation · scale (scale applied first).
struct Transform3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::math::Transform3d";
    Vec3 translation{0.0f, 0.0f, 0.0f};
    /// A quaternion (x, y, z, w), used as stored (not normalised).
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};

    /// The local matrix: the rotation block of q = (x, y, z, w) with its columns scaled by
    /// sx, sy, sz, and the translation in column 3.
    Mat4 matrix() const;

    friend bool operator==(const Transform3d&, const Transform3d&) = default;
};

}  // namespace quillon_render::mesh3d::math
