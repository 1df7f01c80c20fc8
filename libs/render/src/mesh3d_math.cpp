/*
 * Builds, multiplies, inverts and applies 4 × 4 float matrices. Row r of column c sits at c * 4 +
 * r and vectors are columns, so in a product the right factor acts first. A transform becomes a
 * model matrix that moves points and directions; normals go through the cofactors of its 3 × 3
 * instead, which keeps them perpendicular to unevenly scaled surfaces. Only the full inverse tests
 * for a singular matrix.
 */
#include "quillon_render/mesh3d_math.hpp"

#include <cmath>

namespace quillon_render::mesh3d {

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

}  // namespace quillon_render::mesh3d

namespace quillon_render::mesh3d::math {

// Translation × rotation × scale: each rotation column is multiplied by its own axis scale. The
// quaternion must have unit length, as it is not normalised here. With rotation (0, 0, √½, √½) the
// first column is (1 − 1, 1, 0) × sx, a quarter turn that takes +x to +y.
Mat4 Transform3d::matrix() const {
    const auto [x, y, z, w] = rotation;
    const auto [sx, sy, sz] = scale;
    return Mat4{(1 - 2 * y * y - 2 * z * z) * sx,
                (2 * x * y + 2 * z * w) * sx,
                (2 * x * z - 2 * y * w) * sx,
                0,
                (2 * x * y - 2 * z * w) * sy,
                (1 - 2 * x * x - 2 * z * z) * sy,
                (2 * y * z + 2 * x * w) * sy,
                0,
                (2 * x * z + 2 * y * w) * sz,
                (2 * y * z - 2 * x * w) * sz,
                (1 - 2 * x * x - 2 * y * y) * sz,
                0,
                translation[0],
                translation[1],
                translation[2],
                1};
}

}  // namespace quillon_render::mesh3d::math

namespace quillon_render::mesh3d {

// The bottom row is ignored and nothing is divided by w, so this suits affine matrices; a
// projection needs its own divide.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// Column 3 is left out, so translation has no effect.
Vec3 transform_direction(const Mat4& m, const Vec3& d) {
    return {m[0] * d[0] + m[4] * d[1] + m[8] * d[2], m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
            m[2] * d[0] + m[6] * d[1] + m[10] * d[2]};
}

NormalMatrix normal_matrix(const Mat4& m) {
    const auto a = [&](int r, int c) { return m[c * 4 + r]; };
    NormalMatrix out;
    // Stored row by row, unlike the matrix itself.
    auto& c = out.cofactors;
    c[0] = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    c[1] = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0));
    c[2] = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    c[3] = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1));
    c[4] = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    c[5] = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0));
    c[6] = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    c[7] = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0));
    c[8] = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    out.det = a(0, 0) * c[0] + a(0, 1) * c[1] + a(0, 2) * c[2];
    return out;
}

// Cofactors over the determinant form the inverse transpose, so `det` must not be 0. Scale (2, 1,
// 1) has diagonal cofactors 1, 2, 2 and det 2: (1, 0, 0) becomes (0.5, 0, 0), which shows that the
// result is not normalised.
Vec3 NormalMatrix::apply(const Vec3& n) const {
    const auto& c = cofactors;
    return {(c[0] * n[0] + c[1] * n[1] + c[2] * n[2]) / det, (c[3] * n[0] + c[4] * n[1] + c[5] * n[2]) / det,
            (c[6] * n[0] + c[7] * n[1] + c[8] * n[2]) / det};
}

std::optional<Mat4> mat4_inverse(const Mat4& m) {
    // Cofactor expansion over 2 × 2 minors of the upper and lower row pairs.
    const auto a = [&](int r, int c) { return m[c * 4 + r]; };
    // The same number in s and c means the same column pair; the determinant joins complementary
    // pairs, such as s0 (columns 0, 1) with c5 (columns 2, 3).
    const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // No tolerance is applied: a uniform scale of 0.001 has a determinant near 1e−9 and is still
    // inverted.
    if (!std::isfinite(det) || det == 0.0f) return std::nullopt;
    const float k = 1.0f / det;
    Mat4 out{};
    const auto set = [&](int r, int c, float v) { out[c * 4 + r] = v * k; };
    set(0, 0, a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3);
    set(0, 1, -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3);
    set(0, 2, a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3);
    set(0, 3, -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3);
    set(1, 0, -a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1);
    set(1, 1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1);
    set(1, 2, -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1);
    set(1, 3, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1);
    set(2, 0, a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0);
    set(2, 1, -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0);
    set(2, 2, a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0);
    set(2, 3, -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0);
    set(3, 0, -a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0);
    set(3, 1, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0);
    set(3, 2, -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0);
    set(3, 3, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0);
    return out;
}

}  // namespace quillon_render::mesh3d
