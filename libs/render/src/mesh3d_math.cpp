#include "quillon_render/mesh3d_math.hpp"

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
