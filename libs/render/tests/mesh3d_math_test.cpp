#include "quillon_render/mesh3d_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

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

TEST(Mat4InverseTest, InvertsByCofactorsExactlyWhereTheValuesAreExact) {
    struct Case {
        Mat4 matrix;
        Mat4 inverse;
    };
    const Case cases[] = {
        {MAT4_IDENTITY, MAT4_IDENTITY},
        {math::Transform3d{.translation = {1, 2, 3}}.matrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
        {math::Transform3d{.translation = {4, 0, -2}, .scale = {2, 4, 0.5f}}.matrix(),
         {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -2, 0, 4, 1}},
        // A quarter turn about z: the inverse is the transpose.
        {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, -1, 0, 0, 1, 0, -0.0f, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // A projective row is inverted too; the negative determinant signs the zeros.
        {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0},
         {0.5f, -0.0f, -0.0f, -0.0f, -0.0f, 0.5f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, 1, -0.0f, -0.0f, 1, -1}},
    };
    for (const Case& c : cases) {
        const auto inverse = mat4_inverse(c.matrix);
        ASSERT_TRUE(inverse.has_value());
        EXPECT_TRUE(same_bits(*inverse, c.inverse));
    }
    EXPECT_FALSE(mat4_inverse(math::Transform3d{.scale = {0, 1, 1}}.matrix()).has_value());
    EXPECT_FALSE(mat4_inverse(Mat4{NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).has_value());
}

TEST(NormalMatrixTest, CarriesNormalsByTheInverseTranspose) {
    // Stretching x by 2 leans a 45° normal towards y: the normal of the plane x + y = 0
    // becomes that of x/2 + y = 0.
    const NormalMatrix stretch =
        normal_matrix(math::Transform3d{.translation = {9, 9, 9}, .scale = {2, 1, 1}}.matrix());
    EXPECT_EQ(stretch.det, 2.0f);
    EXPECT_EQ(stretch.apply({1, 1, 0}), (Vec3{0.5f, 1, 0}));
    EXPECT_EQ(normal_matrix(MAT4_IDENTITY).apply({0, 0, 1}), (Vec3{0, 0, 1}));
    EXPECT_EQ(normal_matrix(math::Transform3d{.scale = {1, 0, 1}}.matrix()).det, 0.0f);
}

TEST(TransformPointTest, AppliesTheAffinePartOnly) {
    const Mat4 m{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(transform_point(m, {1, 0, 0}), (Vec3{14, 16, 18}));
    EXPECT_EQ(transform_point(m, {0, 1, 2}), (Vec3{36, 40, 44}));
    EXPECT_EQ(transform_direction(m, {0, 1, 2}), (Vec3{23, 26, 29}));
}

}  // namespace
}  // namespace quillon_render::mesh3d
