/*
 * Checks the float and double math functions in three ways: sampled arguments against the C
 * library, mostly in higher precision, fixed results down to their bits, and special values such
 * as infinities, signed zeros and NaN. ulps and ulps64 turn two results into a count of
 * representable steps, which the sampling tests bound at one or two. Agreement gathers float
 * comparisons and judges the share of inexact ones when it goes out of scope, while agree does
 * this for doubles within one call. The samples come from the two overloads of arguments, whose
 * seeds are fixed.
 */
#include "quillon_base/math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

namespace qm = quillon::math;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// Distance in units in the last place between two finite floats of the same sign region.
std::int64_t ulps(float a, float b) {
    // The bits are widened to 64 bits first, so neither the mirroring nor the later subtraction
    // can overflow. Mirroring negative values gives -0.0f the value 0 and the smallest negative
    // float -1, so that the two smallest floats on either side of zero are 2 apart.
    auto ordered = [](float f) {
        const auto bits = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(f));
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

// Arguments: random bit patterns in a range, and the hard spots (near multiples of pi/2).
std::vector<float> arguments(float low, float high, int count) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> uniform(low, high);
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.push_back(uniform(random));
    // These 129 multiples and their two neighbours add 387 arguments whatever low and high are.
    // They reach about ±100.5, so a caller with a narrower range still gets values outside it.
    // Close to a multiple of pi/2 sine or cosine nearly vanishes, and a small error in the reduced
    // argument becomes a large relative one.
    for (int k = -64; k <= 64; ++k) {
        const float near = static_cast<float>(k * 1.5707963267948966);
        out.push_back(near);
        out.push_back(std::nextafter(near, INF));
        out.push_back(std::nextafter(near, -INF));
    }
    return out;
}

// The reference is the double-precision library function rounded once to float: its error
// is far below half a float ulp, so it is the correctly rounded result but for near-ties.
// Every result is within one ulp of it, and all but one in ten thousand equal it.
struct Agreement {
    // Each Agreement serves one function, so that the inexact results of one cannot hide behind
    // the exact results of another.
    int checked = 0;
    int differ = 0;
    void add(float got, float reference) {
        ++checked;
        // A failure returns from add only, so the test goes on with its other arguments. Two equal
        // infinities are 0 apart and pass.
        ASSERT_LE(ulps(got, reference), 1) << got << " against " << reference;
        if (got != reference) ++differ;
    }
    // The share can be judged only once all results are in, hence the destructor. With 100387
    // arguments 10 may differ, since 10 * 10000 <= 100387, and 11 may not.
    ~Agreement() { EXPECT_LE(differ * 10000, checked) << differ << " of " << checked << " not correctly rounded"; }
};

TEST(Math, SineAndCosineAreCorrectlyRounded) {
    Agreement sin, cos;
    for (float x : arguments(-1000.0f, 1000.0f, 100000)) {
        sin.add(qm::sin(x), static_cast<float>(std::sin(static_cast<double>(x))));
        cos.add(qm::cos(x), static_cast<float>(std::cos(static_cast<double>(x))));
    }
    // These few large arguments are held to the one-ulp bound alone, outside the Agreement
    // objects.
    for (float x : {1e6f, 3.0e7f, 1e9f, 4e9f}) {
        EXPECT_LE(ulps(qm::sin(x), static_cast<float>(std::sin(static_cast<double>(x)))), 1) << x;
    }
}

// One reduction for both must give each function's bits: across the hard spots near the
// multiples of pi/2 in every quadrant, huge arguments (folded by whole turns), tiny ones
// (where sine keeps the argument and its sign), and the special values.
TEST(Math, SinCosGivesTheBitsOfSinAndCos) {
    // Comparing bits tells -0.0f from 0.0f and lets a NaN match an identical NaN, neither of which
    // == would do.
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    std::vector<float> xs = arguments(-1000.0f, 1000.0f, 20000);
    // 0x1.fffffep-28f is the largest float below 0x1p-27f, so the list has neighbours on both
    // sides of that power of two.
    for (float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 0x1p-27f, -0x1p-27f, 0x1.fffffep-28f, 1e6f, -3.0e7f, 1e9f, 4e9f,
                    3e38f, -3e38f, INF, -INF, QUIET_NAN}) {
        xs.push_back(x);
    }
    for (const float x : xs) {
        const qm::SinCos both = qm::sin_cos(x);
        ASSERT_EQ(bits(both.sin), bits(qm::sin(x))) << x;
        ASSERT_EQ(bits(both.cos), bits(qm::cos(x))) << x;
    }
}

TEST(Math, Atan2IsCorrectlyRounded) {
    Agreement atan2;
    // 400 random values and 387 hard spots make 787, and pairing each with each gives 619369
    // calls, of which 61 may differ. The hard spots include zero, so the axes and the origin are
    // covered.
    const std::vector<float> values = arguments(-50.0f, 50.0f, 400);
    for (float y : values) {
        for (float x : values) {
            atan2.add(qm::atan2(y, x), static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))));
        }
    }
}

TEST(Math, ExpLogAndPowAreCorrectlyRounded) {
    Agreement exp, log, pow;
    // The added hard spots go beyond this range: at 100.5 both sides overflow to infinity, and at
    // -100.5 the result is a subnormal float.
    for (float x : arguments(-87.0f, 88.0f, 100000))
        exp.add(qm::exp(x), static_cast<float>(std::exp(static_cast<double>(x))));
    std::mt19937 scale(3);
    // The decimal exponent is drawn, not the argument itself, which spreads the arguments evenly
    // over the decades from 1e-30 to 1e30. A uniform draw would leave nearly all of them near the
    // top.
    std::uniform_real_distribution<float> exponent10(-30.0f, 30.0f);
    for (int i = 0; i < 50000; ++i) {
        const float x = static_cast<float>(std::pow(10.0, exponent10(scale)));
        log.add(qm::log(x), static_cast<float>(std::log(static_cast<double>(x))));
    }
    std::mt19937 random(7);
    // Bases on both sides of 1 with exponents of both signs make the powers grow as well as
    // shrink.
    std::uniform_real_distribution<float> base(0.0f, 4.0f), exponent(-8.0f, 8.0f);
    for (int i = 0; i < 100000; ++i) {
        // Declarators are evaluated in order, so the base is drawn before the exponent. As two
        // arguments of one call their order would be unspecified.
        const float x = base(random), y = exponent(random);
        pow.add(qm::pow(x, y), static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))));
    }
}

// The same bits on every machine: these are the correctly rounded values.
TEST(Math, FixedPointsHaveExactBits) {
    struct Case {
        float got;
        std::uint32_t bits;
    };
    // As an example, 0x402df854 is the float nearest to e, about 2.7182817.
    const Case cases[] = {
        {qm::sin(1.0f), 0x3f576aa4},         {qm::cos(1.0f), 0x3f0a5140}, {qm::sin(100.0f), 0xbf01a12e},
        {qm::atan2(1.0f, 2.0f), 0x3eed6338}, {qm::exp(1.0f), 0x402df854}, {qm::log(10.0f), 0x40135d8e},
        {qm::pow(0.5f, 2.4f), 0x3e4202ff},
    };
    for (const Case& c : cases) EXPECT_EQ(std::bit_cast<std::uint32_t>(c.got), c.bits);
}

TEST(Math, SpecialValues) {
    // EXPECT_EQ would accept either zero, so the sign is tested by itself.
    EXPECT_TRUE(std::signbit(qm::sin(-0.0f)));
    EXPECT_EQ(qm::sin(0.0f), 0.0f);
    EXPECT_EQ(qm::cos(-0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(qm::sin(INF)));
    EXPECT_TRUE(std::isnan(qm::cos(-INF)));
    EXPECT_TRUE(std::isnan(qm::sin(QUIET_NAN)));

    const float pi = 3.14159265358979f;
    EXPECT_EQ(qm::atan2(0.0f, -1.0f), pi);
    // The sign of a zero y picks the side of the cut along the negative x axis: 0.0f gives pi and
    // -0.0f gives -pi.
    EXPECT_EQ(qm::atan2(-0.0f, -1.0f), -pi);
    EXPECT_TRUE(std::signbit(qm::atan2(-0.0f, 1.0f)));
    // Halving a float is exact here, so pi / 2 is also the correctly rounded half of pi.
    EXPECT_EQ(qm::atan2(1.0f, 0.0f), pi / 2);
    // The product is formed in double and rounded once, as float steps could round more than once
    // and miss the expected last bit.
    EXPECT_EQ(qm::atan2(INF, -INF), static_cast<float>(3.0 * 3.141592653589793 / 4.0));
    EXPECT_EQ(qm::atan2(1.0f, -INF), pi);
    EXPECT_TRUE(std::isnan(qm::atan2(QUIET_NAN, 1.0f)));

    // 100 is above the overflow limit of float exp, near 88.7, and -200 is far below the point
    // near -103 where results vanish to zero.
    EXPECT_EQ(qm::exp(100.0f), INF);
    EXPECT_EQ(qm::exp(-200.0f), 0.0f);
    EXPECT_EQ(qm::exp(-INF), 0.0f);
    EXPECT_EQ(qm::exp(0.0f), 1.0f);
    EXPECT_EQ(qm::log(0.0f), -INF);
    EXPECT_TRUE(std::isnan(qm::log(-1.0f)));
    EXPECT_EQ(qm::log(1.0f), 0.0f);
    EXPECT_EQ(qm::log(INF), INF);
    // 1e-40f is only the nearest subnormal to 1e-40, off by at most about 7e-6 of its value. That
    // moves the logarithm by the same amount, which is less than one ulp at -92, about 7.6e-6.
    EXPECT_LE(ulps(qm::log(1e-40f), static_cast<float>(std::log(1e-40))), 1);  // subnormal
}

TEST(Math, PowSpecialCasesFollowTheCLibrary) {
    // Each pair is base and exponent. They cover zeros and infinities of both signs, negative
    // bases with odd, even and fractional exponents, and results too large or too small for a
    // float.
    const float cases[][2] = {
        {QUIET_NAN, 0.0f}, {1.0f, QUIET_NAN}, {0.0f, -3.0f}, {-0.0f, -3.0f}, {-0.0f, -2.0f}, {-0.0f, 3.0f},
        {0.0f, 2.5f},      {-1.0f, INF},      {0.5f, -INF},  {2.0f, -INF},   {0.5f, INF},    {2.0f, INF},
        {-INF, -3.0f},     {-INF, -2.0f},     {-INF, 3.0f},  {-INF, 2.0f},   {INF, -1.0f},   {INF, 0.5f},
        {-2.0f, 0.5f},     {-2.0f, 3.0f},     {-2.0f, 2.0f}, {-8.0f, -1.0f}, {2.0f, 200.0f}, {2.0f, -200.0f},
    };
    for (const auto& c : cases) {
        const float got = qm::pow(c[0], c[1]);
        // Both arguments are float, so this picks the float overload and its result overflows at
        // the same limit as the function under test.
        const float expected = std::pow(c[0], c[1]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << c[0] << " ^ " << c[1];
        } else {
            EXPECT_EQ(got, expected) << c[0] << " ^ " << c[1];
            // The sign is checked apart because == ignores it on zeros: -INF to the power of -3
            // must give -0.0f, and to the power of -2 must give 0.0f.
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << c[0] << " ^ " << c[1];
        }
    }
}

// Distance in units in the last place between two finite doubles.
std::int64_t ulps64(double a, double b) {
    // Negative bit patterns are mirrored as in ulps, so the integers rise with the value and both
    // zeros become 0.
    auto ordered = [](double d) {
        const auto bits = std::bit_cast<std::int64_t>(d);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t x = ordered(a), y = ordered(b);
    return x > y ? x - y : y - x;
}

// The reference here has the same precision as the function under test and carries its own
// rounding error, hence a bound of two ulps and no count of inexact results.
TEST(Math, DoubleSineCosineAndExp2StayWithinTwoUlpsOfTheCLibrary) {
    std::mt19937 random(99);
    // Exponents below -1022 give subnormal results, so the sample covers gradual underflow as well
    // as values near the overflow limit.
    std::uniform_real_distribution<double> angle(-30.0, 30.0), exponent(-1070.0, 1020.0);
    for (int i = 0; i < 100000; ++i) {
        const double x = angle(random);
        ASSERT_LE(ulps64(qm::sin_f64(x), std::sin(x)), 2) << x;
        ASSERT_LE(ulps64(qm::cos_f64(x), std::cos(x)), 2) << x;
        const double e = exponent(random);
        ASSERT_LE(ulps64(qm::exp2_f64(e), std::exp2(e)), 2) << e;
    }
    // Whole exponents must give exact powers of two, from the smallest subnormal to the largest
    // power a double holds. ldexp sets the exponent directly, so the reference has no rounding
    // error.
    for (int k = -1074; k <= 1023; ++k) EXPECT_EQ(qm::exp2_f64(k), std::ldexp(1.0, k)) << k;
}

TEST(Math, DoubleFunctionsHaveFixedBitsAndSpecialValues) {
    struct Case {
        double got;
        std::uint64_t bits;
    };
    // The last row has only the lowest bit set, which is the smallest subnormal, 2 to the power of
    // -1074.
    const Case cases[] = {
        {qm::sin_f64(1.0), 0x3feaed548f090ceeull},   {qm::cos_f64(100.0), 0x3feb981dbf665fe0ull},
        {qm::cos_f64(-7.5), 0x3fd62f45e66f5c2eull},  {qm::exp2_f64(0.5), 0x3ff6a09e667f3bccull},
        {qm::exp2_f64(-7.3), 0x3f79fdf8bcce533eull}, {qm::exp2_f64(-1074.0), 0x0000000000000001ull},
    };
    for (const Case& c : cases) EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), c.bits);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::signbit(qm::sin_f64(-0.0)));
    EXPECT_EQ(qm::cos_f64(0.0), 1.0);
    EXPECT_TRUE(std::isnan(qm::sin_f64(inf)));
    EXPECT_TRUE(std::isnan(qm::cos_f64(std::nan(""))));
    // 1024 is the first whole exponent to overflow. 2 to the power of -1076 is a quarter of the
    // smallest subnormal and so rounds to zero, not up.
    EXPECT_EQ(qm::exp2_f64(1024.0), inf);
    EXPECT_EQ(qm::exp2_f64(-1076.0), 0.0);
    EXPECT_EQ(qm::exp2_f64(-inf), 0.0);
    EXPECT_TRUE(std::isnan(qm::exp2_f64(std::nan(""))));
}

// ---- the double-double functions against the long double library functions rounded once to
// double (the correctly rounded result but for near-ties) -----------------------------------

constexpr double INF64 = std::numeric_limits<double>::infinity();
// The suffix is needed because INF and QUIET_NAN in this namespace are floats.
constexpr double NAN64 = std::numeric_limits<double>::quiet_NaN();

// The type of the bounds selects this overload, so both must be double; one float and one double
// would be ambiguous. Unlike the float overload it adds no hard spots, and all values stay within
// the bounds.
std::vector<double> arguments(double low, double high, int count) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> uniform(low, high);
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(uniform(random));
    return out;
}

// Every result within one ulp of the reference, and all but one in a thousand equal to it.
void agree(const char* name, const std::vector<double>& xs, const std::function<double(double)>& ours,
           const std::function<long double(long double)>& reference) {
    int differ = 0;
    for (const double x : xs) {
        const double got = ours(x);
        const auto expected = static_cast<double>(reference(static_cast<long double>(x)));
        // A failure ends the check of this function only, and the test continues with the next
        // one.
        ASSERT_LE(ulps64(got, expected), 1) << name << "(" << x << ") = " << got << ", not " << expected;
        if (got != expected) ++differ;
    }
    // For 5000 arguments, up to 5 results may miss the reference by their one ulp.
    EXPECT_LE(differ * 1000, static_cast<int>(xs.size())) << name << ": " << differ << " not correctly rounded";
}

TEST(Math, DoubleDoubleFunctionsAgreeWithTheCorrectlyRoundedResult) {
    using L = long double;
    const auto trig = arguments(-1e6, 1e6, 5000);
    const auto small = arguments(-4.0, 4.0, 5000);
    const auto unit = arguments(-1.0, 1.0, 5000);
    const auto positive = arguments(1e-300, 1e300, 5000);
    const auto moderate = arguments(0.0, 10.0, 5000);
    // Tangent is sampled over the wide range too, where the argument must be reduced over many
    // turns and results near the poles grow large.
    agree("tan", trig, qm::tan_f64, [](L x) { return std::tan(x); });
    agree("tan", small, qm::tan_f64, [](L x) { return std::tan(x); });
    agree("asin", unit, qm::asin_f64, [](L x) { return std::asin(x); });
    agree("acos", unit, qm::acos_f64, [](L x) { return std::acos(x); });
    agree("atan", trig, qm::atan_f64, [](L x) { return std::atan(x); });
    agree("atan", small, qm::atan_f64, [](L x) { return std::atan(x); });
    // At -745 the result is about the smallest subnormal and at 709 it is still finite, so nearly
    // the whole useful range of exp is covered.
    agree("exp", arguments(-745.0, 709.0, 5000), qm::exp_f64, [](L x) { return std::exp(x); });
    agree("log", positive, qm::log_f64, [](L x) { return std::log(x); });
    agree("log", moderate, qm::log_f64, [](L x) { return std::log(x); });
    agree("log10", positive, qm::log10_f64, [](L x) { return std::log10(x); });
    // The second argument is the same double on both sides.
    const L three_quarters = 0.75, minus_five_quarters = -1.25, e = 2.7, base = 1.7;
    // One argument is held fixed to fit the one-argument form of agree. This call stays in the
    // right half plane, and the next one, with a negative y and x of both signs, crosses the lower
    // one.
    agree(
        "atan2", small, [](double y) { return qm::atan2_f64(y, 0.75); },
        [&](L y) { return std::atan2(y, three_quarters); });
    agree(
        "atan2", small, [](double x) { return qm::atan2_f64(-1.25, x); },
        [&](L x) { return std::atan2(minus_five_quarters, x); });
    // The lambda's 2.7 and the captured e hold the same rounded double, so both sides raise to the
    // very same exponent.
    agree(
        "pow", moderate, [](double x) { return qm::pow_f64(x, 2.7); }, [&](L x) { return std::pow(x, e); });
    agree(
        "pow", arguments(-150.0, 150.0, 5000), [](double y) { return qm::pow_f64(1.7, y); },
        [&](L y) { return std::pow(base, y); });
}

TEST(Math, DoubleDoubleFunctionsSpecialAndExactValues) {
    struct Case {
        const char* name;
        double got;
        double expected;
    };
    const double pi = 3.141592653589793;
    // Results that can be exact must be exact: log10(1000) has to be 3.0, whereas dividing two
    // rounded natural logarithms gives 2.9999999999999996.
    const Case cases[] = {
        {"tan(0)", qm::tan_f64(0.0), 0.0},
        {"asin(1)", qm::asin_f64(1.0), pi / 2},
        {"acos(-1)", qm::acos_f64(-1.0), pi},
        {"acos(1)", qm::acos_f64(1.0), 0.0},
        {"acos(0)", qm::acos_f64(0.0), pi / 2},
        {"atan(inf)", qm::atan_f64(INF64), pi / 2},
        {"atan2(0, -1)", qm::atan2_f64(0.0, -1.0), pi},
        {"atan2(1, 0)", qm::atan2_f64(1.0, 0.0), pi / 2},
        {"atan2(-inf, -inf)", qm::atan2_f64(-INF64, -INF64), -3 * pi / 4},
        {"atan2(1, inf)", qm::atan2_f64(1.0, INF64), 0.0},
        {"exp(0)", qm::exp_f64(0.0), 1.0},
        {"exp(1)", qm::exp_f64(1.0), 2.718281828459045},
        {"exp(710)", qm::exp_f64(710.0), INF64},
        {"exp(-746)", qm::exp_f64(-746.0), 0.0},
        {"exp(-inf)", qm::exp_f64(-INF64), 0.0},
        {"log(1)", qm::log_f64(1.0), 0.0},
        {"log(0)", qm::log_f64(0.0), -INF64},
        {"log(inf)", qm::log_f64(INF64), INF64},
        {"log10(1000)", qm::log10_f64(1000.0), 3.0},
        {"log10(1e-5)", qm::log10_f64(1e-5), -5.0},
        {"log10(1e22)", qm::log10_f64(1e22), 22.0},
        {"pow(2, 10)", qm::pow_f64(2.0, 10.0), 1024.0},
        {"pow(2, 0.5)", qm::pow_f64(2.0, 0.5), std::sqrt(2.0)},
        {"pow(10, -3)", qm::pow_f64(10.0, -3.0), 0.001},
        {"pow(-2, 3)", qm::pow_f64(-2.0, 3.0), -8.0},
        {"pow(-2, 2)", qm::pow_f64(-2.0, 2.0), 4.0},
        {"pow(nan, 0)", qm::pow_f64(NAN64, 0.0), 1.0},
        {"pow(1, nan)", qm::pow_f64(1.0, NAN64), 1.0},
        {"pow(-1, inf)", qm::pow_f64(-1.0, INF64), 1.0},
        {"pow(0, -1)", qm::pow_f64(0.0, -1.0), INF64},
        {"pow(-0, -1)", qm::pow_f64(-0.0, -1.0), -INF64},
        {"pow(-0, 2)", qm::pow_f64(-0.0, 2.0), 0.0},
        {"pow(0.5, inf)", qm::pow_f64(0.5, INF64), 0.0},
        {"pow(2, -inf)", qm::pow_f64(2.0, -INF64), 0.0},
        {"pow(-inf, 3)", qm::pow_f64(-INF64, 3.0), -INF64},
        {"pow(-inf, -3)", qm::pow_f64(-INF64, -3.0), -0.0},
        {"pow(10, 400)", qm::pow_f64(10.0, 400.0), INF64},
        {"pow(10, -400)", qm::pow_f64(10.0, -400.0), 0.0},
        {"pow(2, -1074)", qm::pow_f64(2.0, -1074.0), 0x1p-1074},
    };
    for (const Case& c : cases) {
        // Comparing bits makes the sign of zero count, so pow(-0, 2) must give 0.0 and pow(-inf,
        // -3) must give -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), std::bit_cast<std::uint64_t>(c.expected))
            << c.name << " = " << c.got;
    }
    EXPECT_TRUE(std::signbit(qm::tan_f64(-0.0)));
    EXPECT_TRUE(std::signbit(qm::atan2_f64(-0.0, 1.0)));
    EXPECT_TRUE(std::signbit(qm::pow_f64(-INF64, -3.0)));
    // All of these are outside the function's domain or have a NaN argument that decides the
    // result. The table holds the two exceptions, pow(nan, 0) and pow(1, nan), which are 1.
    for (const double nan : {qm::tan_f64(INF64), qm::tan_f64(-INF64), qm::tan_f64(NAN64), qm::asin_f64(1.5),
                             qm::acos_f64(-2.0), qm::log_f64(-1.0), qm::log10_f64(-0.5), qm::pow_f64(-8.0, 1.0 / 3.0),
                             qm::pow_f64(NAN64, 1.0), qm::atan2_f64(NAN64, 1.0), qm::exp_f64(NAN64)}) {
        EXPECT_TRUE(std::isnan(nan));
    }
    // Odd symmetry holds bit for bit.
    for (const double x : arguments(-100.0, 100.0, 1000)) {
        // Equality is exact, with no ulp allowance, so both signs of an argument must round alike.
        EXPECT_EQ(qm::tan_f64(-x), -qm::tan_f64(x));
        EXPECT_EQ(qm::atan_f64(-x), -qm::atan_f64(x));
    }
    // Far beyond the exact reduction the result is still a tangent: finite, the same bits.
    for (const double x : {1e10, -3e15, 1e300}) EXPECT_TRUE(std::isfinite(qm::tan_f64(x)));
}

}  // namespace
