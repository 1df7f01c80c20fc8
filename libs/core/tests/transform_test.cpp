#include "quillon_core/transform.hpp"

#include "float_bits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using quillon_core::transform::compose;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::local_matrix;
using quillon_core::transform::Transform2d;

using quillon_core::test::bits;

void expect_bits(const GlobalTransform2d& m, const std::uint32_t (&expected)[6]) {
    const float got[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(got[i]), expected[i]) << "entry " << i;
}

TEST(Transform2d, DefaultIsTheIdentity) { EXPECT_EQ(local_matrix(Transform2d{}), GlobalTransform2d::identity()); }

TEST(Transform2d, LocalMatrixOfScaleAndTranslation) {
    const GlobalTransform2d m = local_matrix({.translation = {10, 0}, .rotation = 0, .scale = {2, 2}});
    EXPECT_EQ(m, (GlobalTransform2d{2, 0, 0, 2, 10, 0}));
}

TEST(Transform2d, QuarterTurnUsesSinAndCosInSinglePrecision) {
    // pi/2 as f32 is 0x3fc90fdb; its f32 cosine is -4.371139e-08 (0xb33bbd2e), its sine 1.
    const GlobalTransform2d m = local_matrix({.rotation = std::bit_cast<float>(0x3fc90fdbu)});
    expect_bits(m, {0xb33bbd2eu, 0x3f800000u, 0xbf800000u, 0xb33bbd2eu, 0, 0});
}

// Expected bits come from an independent evaluation of the same formulas with every
// product and sum rounded to f32 separately. Any fused multiply-add, reassociation or
// double-precision intermediate changes at least one of them.
TEST(Transform2d, ThreeLevelChainIsBitExact) {
    const Transform2d chain[3] = {
        {.translation = {3.7f, -1.25f}, .rotation = 0.7f, .scale = {1.3f, 0.9f}},
        {.translation = {0.5f, 2.25f}, .rotation = -1.1f, .scale = {2.0f, 0.75f}},
        {.translation = {-4.1f, 0.3f}, .rotation = 2.9f, .scale = {0.6f, -1.4f}},
    };
    const std::uint32_t expected[3][6] = {
        {0x3f7e8a1bu, 0x3f566548u, 0xbf146d81u, 0x3f30383au, 0x406ccccdu, 0xbfa00000u},
        {0x3ff7bceeu, 0xbeef326au, 0x3eef4825u, 0x3f4b40acu, 0x40392078u, 0x3f37b126u},
        {0xbf87bd1eu, 0x3ec5b42au, 0x3fa44bc6u, 0x3f6c3af7u, 0xc09ce1aau, 0x4037c160u},
    };
    GlobalTransform2d world = GlobalTransform2d::identity();
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        world = compose(world, local_matrix(chain[level]));
        expect_bits(world, expected[level]);
    }
}

TEST(Transform2d, ComposeAddsTheParentTranslationLast) {
    const GlobalTransform2d parent{2, 0, 0, 2, 10, 0};
    const GlobalTransform2d child = local_matrix({.translation = {1, 0}});
    EXPECT_EQ(compose(parent, child), (GlobalTransform2d{2, 0, 0, 2, 12, 0}));
    // (1e8 - 1e8) + 1 is 1; adding the parent translation earlier would lose it in f32.
    const GlobalTransform2d sheared{1, 0, 1, 1, 1, 0};
    const GlobalTransform2d offsets{1, 0, 0, 1, 1e8f, -1e8f};
    EXPECT_EQ(compose(sheared, offsets).tx, 1.0f);
}

TEST(Transform2d, NonFiniteEntriesSpreadAsInTheFullProduct) {
    const float inf = std::numeric_limits<float>::infinity();
    // Even with the identity as parent, 0·inf in the ty sum gives NaN.
    const GlobalTransform2d m = compose(GlobalTransform2d::identity(), local_matrix({.translation = {inf, 2}}));
    EXPECT_EQ(m.tx, inf);
    EXPECT_TRUE(std::isnan(m.ty));
    EXPECT_NE(m, m);

    const GlobalTransform2d spun = local_matrix({.rotation = std::numeric_limits<float>::quiet_NaN()});
    EXPECT_TRUE(std::isnan(spun.a) && std::isnan(spun.b) && std::isnan(spun.c) && std::isnan(spun.d));
}

}  // namespace
