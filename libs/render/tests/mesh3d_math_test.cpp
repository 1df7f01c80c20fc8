#include "quillon_render/mesh3d_math.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace quillon_render::mesh3d {
namespace {

// Equal bit for bit (so -0 and +0 differ).
::testing::AssertionResult same_bits(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Transform3dTest, MatrixIsTranslationRotationScaleWithTheQuaternionAsStored) {
    struct Case {
        math::Transform3d transform;
        Mat4 matrix;
    };
    const Case cases[] = {
        {{}, MAT4_IDENTITY},
        {{.translation = {1, 2, 3}}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        // Not normalised: (0, 0, 1, 1) gives column 0 = (-1, 2, 0).
        {{.rotation = {0, 0, 1, 1}}, {-1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {{.rotation = {0, 0, 0, 2}}, MAT4_IDENTITY},
        // Scale first, then translation: the scale multiplies the columns only.
        {{.translation = {5, 0, 0}, .scale = {2, 3, 4}}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(c.transform.matrix(), c.matrix));
}

TEST(Mat4MulTest, MultipliesColumnMajorLeftTimesRight) {
    const Mat4 parent = math::Transform3d{.translation = {1, 2, 3}, .scale = {2, 2, 2}}.matrix();
    const Mat4 child = math::Transform3d{.translation = {1, 0, 0}}.matrix();
    // The parent's scale doubles the child's translation before the parent's translation.
    EXPECT_TRUE(same_bits(mat4_mul(parent, child), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 2, 3, 1}));
    const Mat4 a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Mat4 b{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Swapping the first two columns of the right side swaps those of the product.
    EXPECT_TRUE(same_bits(mat4_mul(a, b), {5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(same_bits(mat4_mul(MAT4_IDENTITY, a), a));
}

}  // namespace
}  // namespace quillon_render::mesh3d
