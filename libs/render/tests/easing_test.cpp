/*
 * Pins what evaluate_easing and bounce_out return, from exact bit patterns of the closed forms to
 * the fallback for a curve that cannot be used. The closed-form tests go through eased, which
 * supplies no curve table, while the curve tests build a table under definition 7 and point an
 * easing at it by resolved id. The warning about an unusable curve is process-wide state, so the
 * test that counts it runs in a child process of its own. The other curve test uses a resolvable
 * curve and expects an empty log.
 */
#include "quillon_render/easing.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>

namespace quillon_render::tween {
namespace {

using quillon_defs::DefId;
using quillon_defs::DefRef;
using quillon_defs::values::CurveDef;
using quillon_defs::values::CurvePoint;
using testing::LogCapture;

// The entity "4v1": generation 1, slot 4 (stored complemented).
const quillon_ecs::Entity ENTITY = *quillon_ecs::Entity::from_bits(0x00000001FFFFFFFBull);

// Passes a null curve table, so it suits only the kinds that are computed from a formula.
double eased(EasingKind kind, double t) { return evaluate_easing(Easing::of(kind), t, nullptr, ENTITY); }

// Comparing bit patterns is stricter than comparing doubles: it tells -0 from 0 and lets no
// rounding difference through.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Every closed form at two points, as exact bit patterns: the formulas evaluated operation
// by operation in doubles, with the engine's sin, cos and exp2 (the values were computed
// apart from this code, by the same operations) and the exactly rounded sqrt.
TEST(EvaluateEasingTest, ClosedFormsGiveExactBits) {
    struct Case {
        EasingKind kind;
        std::uint64_t at_0_3;
        std::uint64_t at_0_75;
    };
    // The second column can be checked by hand for simple kinds: InQuad at 0.75 is 0.5625, which
    // is 1.125 times 2^-1 and so has the bits 0x3fe2000000000000.
    const Case cases[] = {
        {EasingKind::Linear, 0x3fd3333333333333ull, 0x3fe8000000000000ull},
        {EasingKind::InQuad, 0x3fb70a3d70a3d70aull, 0x3fe2000000000000ull},
        {EasingKind::OutQuad, 0x3fe051eb851eb852ull, 0x3fee000000000000ull},
        {EasingKind::InOutQuad, 0x3fc70a3d70a3d70aull, 0x3fec000000000000ull},
        {EasingKind::InCubic, 0x3f9ba5e353f7ced9ull, 0x3fdb000000000000ull},
        {EasingKind::OutCubic, 0x3fe50624dd2f1aa0ull, 0x3fef800000000000ull},
        {EasingKind::InOutCubic, 0x3fbba5e353f7ced9ull, 0x3fee000000000000ull},
        {EasingKind::InQuart, 0x3f8096bb98c7e282ull, 0x3fd4400000000000ull},
        {EasingKind::OutQuart, 0x3fe85119ce075f70ull, 0x3fefe00000000000ull},
        {EasingKind::InOutQuart, 0x3fb096bb98c7e282ull, 0x3fef000000000000ull},
        {EasingKind::InQuint, 0x3f63e81450efdc9cull, 0x3fce600000000000ull},
        {EasingKind::OutQuint, 0x3fea9f2ba9d1f602ull, 0x3feff80000000000ull},
        {EasingKind::InOutQuint, 0x3fa3e81450efdc9cull, 0x3fef800000000000ull},
        {EasingKind::InSine, 0x3fbbe6ff16169c98ull, 0x3fe3c10eaca8ab4eull},
        {EasingKind::OutSine, 0x3fdd0e2e2b44de00ull, 0x3fed906bcf328d46ull},
        {EasingKind::InOutSine, 0x3fca61b9f7154b42ull, 0x3feb504f333f9de6ull},
        {EasingKind::InExpo, 0x3f80000000000000ull, 0x3fc6a09e667f3bccull},
        {EasingKind::OutExpo, 0x3fec000000000000ull, 0x3fefd2bec3330188ull},
        {EasingKind::InOutExpo, 0x3fa0000000000000ull, 0x3fef800000000000ull},
        {EasingKind::InCirc, 0x3fa79547ef156ee0ull, 0x3fd5ab00ac5a0e2cull},
        {EasingKind::OutCirc, 0x3fe6da4217576971ull, 0x3feefbdeb14f4edaull},
        {EasingKind::InOutCirc, 0x3fb9999999999998ull, 0x3feddb3d742c2655ull},
        {EasingKind::InBack, 0xbfb487f501744952ull, 0x3fc75f1e8e608068ull},
        {EasingKind::OutBack, 0x3fed073a3bbb171aull, 0x3ff106b40f66a551ull},
        {EasingKind::InOutBack, 0xbfb42e6e639c17deull, 0x3ff1984bfd2e9468ull},
        {EasingKind::InElastic, 0xbf6fffffffffffeeull, 0x3fb6a09e667f3bc3ull},
        {EasingKind::OutElastic, 0x3fec000000000000ull, 0x3ff016a09e667f3cull},
        {EasingKind::InOutElastic, 0x3f98836fa2cf5037ull, 0x3fef9df24174c2bfull},
        {EasingKind::InBounce, 0x3fb1c28f5c28f5c0ull, 0x3fe0e00000000000ull},
        {EasingKind::OutBounce, 0x3fe5c7ae147ae147ull, 0x3fef200000000000ull},
        {EasingKind::InOutBounce, 0x3fa70a3d70a3d718ull, 0x3fec400000000000ull},
    };
    // One kind has no row because it has no closed form here. A new formula kind without a row
    // makes this count fail, and the assertion stops the test before the loop.
    ASSERT_EQ(std::size(cases), EASING_COUNT - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(EASING_NAMES[static_cast<std::size_t>(c.kind)]);
        // 0.3 and 0.75 lie on either side of 0.5, so each in-out kind is evaluated on both of its
        // halves.
        EXPECT_EQ(bits(eased(c.kind, 0.3)), c.at_0_3);
        EXPECT_EQ(bits(eased(c.kind, 0.75)), c.at_0_75);
    }
}

TEST(EvaluateEasingTest, ValuesTheFamiliesAreKnownBy) {
    struct Case {
        EasingKind kind;
        double x;
        double expected;
    };
    // The rows support each other. OutBounce at 0.5 is 7.5625 * (0.5 - 0.5454...)^2 + 0.75 =
    // 0.765625, InBounce at 0.5 is 1 minus that, 0.234375, and InOutBounce at 0.25 is half of
    // InBounce at 0.5, 0.1171875. The Back and Elastic pairs at 0.5 also add up to 1.
    const Case cases[] = {
        {EasingKind::InOutQuad, 0.5, 0.5},  // x = 0.5 takes the second branch
        {EasingKind::InBack, 0.5, -0.0876975},
        {EasingKind::OutBack, 0.5, 1.0876975},
        {EasingKind::InOutBack, 0.25, -0.09968184375},
        {EasingKind::OutBounce, 0.5, 0.765625},
        {EasingKind::InBounce, 0.5, 0.234375},
        {EasingKind::InOutBounce, 0.25, 0.1171875},
        {EasingKind::OutElastic, 0.5, 1.015625},
        {EasingKind::InElastic, 0.5, -0.015625},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(eased(c.kind, c.x), c.expected, 1e-12) << EASING_NAMES[static_cast<std::size_t>(c.kind)];
    }
    // The second in-out branch at exactly 0.5, bit for bit: 1 − 1/2.
    EXPECT_EQ(eased(EasingKind::InOutQuad, 0.5), 0.5);
    EXPECT_EQ(eased(EasingKind::InOutCubic, 0.5), 0.5);
    // The first threshold of the bounce profile belongs to the second piece.
    EXPECT_NEAR(bounce_out(0.36363636363636365), 1.0, 1e-12);
    // The first piece, 7.5625 * x * x, is also about 1 at 4/11, so the tolerance check above
    // cannot tell the two pieces apart. This one repeats the operations of the second piece in
    // order and asks for equality.
    EXPECT_EQ(bounce_out(0.36363636363636365),
              7.5625 * (0.36363636363636365 - 0.5454545454545454) * (0.36363636363636365 - 0.5454545454545454) + 0.75);
}

TEST(EvaluateEasingTest, EndpointsAreExactAndProgressIsClamped) {
    // The exponential term does not reach zero by itself: 2^(10 * 0 - 10) is 0.0009765625. Both
    // ends therefore have to be returned exactly, without going through the formula.
    for (const EasingKind kind : {EasingKind::InExpo, EasingKind::OutExpo, EasingKind::InOutExpo, EasingKind::InElastic,
                                  EasingKind::OutElastic, EasingKind::InOutElastic}) {
        EXPECT_EQ(eased(kind, 0.0), 0.0) << EASING_NAMES[static_cast<std::size_t>(kind)];
        EXPECT_EQ(eased(kind, 1.0), 1.0) << EASING_NAMES[static_cast<std::size_t>(kind)];
    }
    // The equality above accepts -0 as 0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(eased(EasingKind::InExpo, 0.0)), false);  // not 2^-10, not -0
    // The bound leaves out the last kind, and the remaining ones are compared with their own
    // endpoint values, so -0.3 must act as 0 and 1.7 as 1.
    for (std::uint32_t k = 0; k + 1 < EASING_COUNT; ++k) {
        const auto kind = static_cast<EasingKind>(k);
        EXPECT_EQ(bits(eased(kind, -0.3)), bits(eased(kind, 0.0))) << EASING_NAMES[k];
        EXPECT_EQ(bits(eased(kind, 1.7)), bits(eased(kind, 1.0))) << EASING_NAMES[k];
    }
    // NaN has to come out as NaN; the clamp must not turn it into 0 or 1.
    EXPECT_TRUE(std::isnan(eased(EasingKind::Linear, NAN)));
}

// A curve mapping 0 → 0, 0.5 → 1.4, 1 → 0.2 under definition 7.
CurveTable overshooting_curves() {
    CurveTable curves;
    curves.emplace(DefId{7},
                   CurveDef::create({CurvePoint{0.0, 0.0}, CurvePoint{0.5, 1.4}, CurvePoint{1.0, 0.2}}).value());
    return curves;
}

// Without an id the reference stays as parsed, which evaluate_easing treats as unresolved. With an
// id, the lookup in the curve table decides whether the curve can be used.
Easing curve_easing(std::optional<std::uint64_t> resolved) {
    DefRef ref = *DefRef::parse("demo:wobble");
    if (resolved) ref.resolved = DefId{*resolved};
    return Easing::from_curve(ref);
}

TEST(EvaluateEasingTest, ACurveIsSampledAtTheClampedProgressAndNotClamped) {
    const CurveTable curves = overshooting_curves();
    const Easing easing = curve_easing(7);
    LogCapture log;
    // The curve's output may leave 0 to 1: only the progress is clamped, so the peak of 1.4 comes
    // back whole.
    EXPECT_EQ(evaluate_easing(easing, 0.5, &curves, ENTITY), 1.4);
    // 0.75 is halfway between the points at 0.5 and 1, so the sample is 0.5 * 0.2 + 0.5 * 1.4,
    // about 0.8.
    EXPECT_EQ(evaluate_easing(easing, 0.75, &curves, ENTITY), 0.5 * 0.2 + 0.5 * 1.4);
    EXPECT_EQ(evaluate_easing(easing, 1.7, &curves, ENTITY), 0.2);
    EXPECT_EQ(evaluate_easing(easing, -0.3, &curves, ENTITY), 0.0);
    // A failed sample moves linearly, silently.
    EXPECT_TRUE(std::isnan(evaluate_easing(easing, NAN, &curves, ENTITY)));
    EXPECT_TRUE(log.lines.empty());
}

// The unusable-curve warning is once per process, so it is checked in a fresh process.
TEST(EvaluateEasingDeathTest, AnUnusableCurveMovesLinearlyAndWarnsOncePerProcess) {
    // The threadsafe style runs the test binary again for the child, so a warning already given by
    // another test in this process cannot use up the single one expected here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach the parent, so both results are folded
    // into the exit code. The first call spends the only warning; the two later calls must fall
    // back without a message. The last one also shows that the linear fallback clamps, as 1.7
    // gives 1.0.
    EXPECT_EXIT(
        {
            LogCapture log;
            const CurveTable curves = overshooting_curves();
            // Unresolved, no table, and an id without a curve: all linear, one warning.
            const bool linear = evaluate_easing(curve_easing(std::nullopt), 0.25, &curves, ENTITY) == 0.25 &&
                                evaluate_easing(curve_easing(7), 0.5, nullptr, ENTITY) == 0.5 &&
                                evaluate_easing(curve_easing(8), 1.7, &curves, ENTITY) == 1.0;
            const bool once =
                log.lines == std::vector<std::string>{
                                 "WARN quillon_render::tween tween on 4v1: easing curve 'demo:wobble' unresolved; "
                                 "linear used"};
            std::exit(linear && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillon_render::tween
