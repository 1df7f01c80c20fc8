// The double-precision elementary functions: against the long double library functions
// rounded once to double (the correctly rounded result but for near-ties), the special
// values of the C library, and exact cases.
#include "quillon_base/math64.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

namespace qm = quillon::math64;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place between two finite doubles.
std::uint64_t ulps(double a, double b) {
    // Raw bits of negative doubles grow as the value falls, so they are mirrored to make the
    // integers rise with the value. Both zeros map to 0 and the smallest negative double to -1, so
    // distances also count correctly across zero.
    auto ordered = [](double d) {
        const auto bits = std::bit_cast<std::int64_t>(d);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t x = ordered(a), y = ordered(b);
    // The subtraction is unsigned because two large values of opposite sign lie further apart than
    // a signed 64-bit integer can hold.
    return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                 : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

std::vector<double> arguments(double low, double high, int count) {
    // The fixed seed makes a failing argument come up again on the next run.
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
        // The reference is rounded to double only here, after the long double call. It is more
        // precise than a double function only where long double is the wider type.
        const auto expected = static_cast<double>(reference(static_cast<long double>(x)));
        // A failed ASSERT leaves agree at the first bad argument, but the calling test goes on
        // with its next function.
        ASSERT_LE(ulps(got, expected), 1u) << name << "(" << x << ") = " << got << ", not " << expected;
        if (got != expected) ++differ;
    }
    // Multiplying avoids a fraction: 5000 arguments allow 5 differing results, since 5 * 1000 <=
    // 5000, and a sixth fails.
    EXPECT_LE(differ * 1000, static_cast<int>(xs.size())) << name << ": " << differ << " not correctly rounded";
}

TEST(Math64, AgreesWithTheCorrectlyRoundedResult) {
    using L = long double;
    // The wide range makes the periodic functions reduce their argument over many turns, while the
    // narrow one below stays within the first turn on either side of zero.
    const auto trig = arguments(-1e6, 1e6, 5000);
    const auto small = arguments(-4.0, 4.0, 5000);
    const auto unit = arguments(-1.0, 1.0, 5000);
    // A uniform draw over this range lands almost wholly near its upper end, about nine in ten
    // above 1e299, so the moderate sample is needed to cover log around 1, where it changes sign.
    const auto positive = arguments(1e-300, 1e300, 5000);
    const auto moderate = arguments(0.0, 10.0, 5000);
    agree("sin", trig, qm::sin, [](L x) { return std::sin(x); });
    agree("sin", small, qm::sin, [](L x) { return std::sin(x); });
    agree("cos", trig, qm::cos, [](L x) { return std::cos(x); });
    agree("cos", small, qm::cos, [](L x) { return std::cos(x); });
    agree("tan", small, qm::tan, [](L x) { return std::tan(x); });
    agree("asin", unit, qm::asin, [](L x) { return std::asin(x); });
    agree("acos", unit, qm::acos, [](L x) { return std::acos(x); });
    agree("atan", trig, qm::atan, [](L x) { return std::atan(x); });
    agree("atan", small, qm::atan, [](L x) { return std::atan(x); });
    // The range runs almost to both limits: exp(-745) is about the smallest subnormal, and
    // exp(709) is about 8e307, just below overflow.
    agree("exp", arguments(-745.0, 709.0, 5000), qm::exp, [](L x) { return std::exp(x); });
    agree("log", positive, qm::log, [](L x) { return std::log(x); });
    agree("log", moderate, qm::log, [](L x) { return std::log(x); });
    agree("log10", positive, qm::log10, [](L x) { return std::log10(x); });
    // The second argument is the same double on both sides.
    const L three_quarters = 0.75, minus_five_quarters = -1.25, e = 2.7, base = 1.7;
    // With x fixed at 0.75 the points stay in the right half plane; the next call fixes y at -1.25
    // and lets x take both signs, which covers the two lower quadrants.
    agree(
        "atan2", small, [](double y) { return qm::atan2(y, 0.75); },
        [&](L y) { return std::atan2(y, three_quarters); });
    agree(
        "atan2", small, [](double x) { return qm::atan2(-1.25, x); },
        [&](L x) { return std::atan2(minus_five_quarters, x); });
    // 2.7 has no exact binary form, so e is widened from the double literal. A long double literal
    // would be a slightly different exponent and shift the reference.
    agree(
        "pow", moderate, [](double x) { return qm::pow(x, 2.7); }, [&](L x) { return std::pow(x, e); });
    // 1.7 to the power of 150 is about 1e34, so results stay far from overflow and underflow.
    agree(
        "pow", arguments(-150.0, 150.0, 5000), [](double y) { return qm::pow(1.7, y); },
        [&](L y) { return std::pow(base, y); });
}

TEST(Math64, SpecialAndExactValues) {
    struct Case {
        const char* name;
        double got;
        double expected;
    };
    const double pi = 3.141592653589793;
    // The arguments 710 and -746 lie just outside the range of exp, whose limits are near 709.78
    // and -745.13. The last row expects the smallest subnormal, which must not be flushed to zero.
    const Case cases[] = {
        {"sin(0)", qm::sin(0.0), 0.0},
        {"cos(0)", qm::cos(0.0), 1.0},
        {"tan(0)", qm::tan(0.0), 0.0},
        {"asin(1)", qm::asin(1.0), pi / 2},
        {"acos(-1)", qm::acos(-1.0), pi},
        {"acos(1)", qm::acos(1.0), 0.0},
        {"acos(0)", qm::acos(0.0), pi / 2},
        {"atan(inf)", qm::atan(INF), pi / 2},
        {"atan2(0, -1)", qm::atan2(0.0, -1.0), pi},
        {"atan2(1, 0)", qm::atan2(1.0, 0.0), pi / 2},
        {"atan2(-inf, -inf)", qm::atan2(-INF, -INF), -3 * pi / 4},
        {"atan2(1, inf)", qm::atan2(1.0, INF), 0.0},
        {"exp(0)", qm::exp(0.0), 1.0},
        {"exp(1)", qm::exp(1.0), 2.718281828459045},
        {"exp(710)", qm::exp(710.0), INF},
        {"exp(-746)", qm::exp(-746.0), 0.0},
        {"exp(-inf)", qm::exp(-INF), 0.0},
        {"log(1)", qm::log(1.0), 0.0},
        {"log(0)", qm::log(0.0), -INF},
        {"log(inf)", qm::log(INF), INF},
        {"log10(1000)", qm::log10(1000.0), 3.0},
        {"log10(1e-5)", qm::log10(1e-5), -5.0},
        {"log10(1e22)", qm::log10(1e22), 22.0},
        {"pow(2, 10)", qm::pow(2.0, 10.0), 1024.0},
        {"pow(2, 0.5)", qm::pow(2.0, 0.5), std::sqrt(2.0)},
        {"pow(10, -3)", qm::pow(10.0, -3.0), 0.001},
        {"pow(-2, 3)", qm::pow(-2.0, 3.0), -8.0},
        {"pow(-2, 2)", qm::pow(-2.0, 2.0), 4.0},
        {"pow(nan, 0)", qm::pow(QUIET_NAN, 0.0), 1.0},
        {"pow(1, nan)", qm::pow(1.0, QUIET_NAN), 1.0},
        {"pow(-1, inf)", qm::pow(-1.0, INF), 1.0},
        {"pow(0, -1)", qm::pow(0.0, -1.0), INF},
        {"pow(-0, -1)", qm::pow(-0.0, -1.0), -INF},
        {"pow(-0, 2)", qm::pow(-0.0, 2.0), 0.0},
        {"pow(0.5, inf)", qm::pow(0.5, INF), 0.0},
        {"pow(2, -inf)", qm::pow(2.0, -INF), 0.0},
        {"pow(-inf, 3)", qm::pow(-INF, 3.0), -INF},
        {"pow(-inf, -3)", qm::pow(-INF, -3.0), -0.0},
        {"pow(10, 400)", qm::pow(10.0, 400.0), INF},
        {"pow(10, -400)", qm::pow(10.0, -400.0), 0.0},
        {"pow(2, -1074)", qm::pow(2.0, -1074.0), 0x1p-1074},
    };
    for (const Case& c : cases) {
        // Bits are compared because == takes 0.0 and -0.0 as equal, and rows such as pow(-inf, -3)
        // expect a certain sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), std::bit_cast<std::uint64_t>(c.expected))
            << c.name << " = " << c.got;
    }
    EXPECT_TRUE(std::signbit(qm::sin(-0.0)));
    EXPECT_TRUE(std::signbit(qm::tan(-0.0)));
    EXPECT_TRUE(std::signbit(qm::atan2(-0.0, 1.0)));
    EXPECT_TRUE(std::signbit(qm::pow(-INF, -3.0)));
    // NaN equals nothing, itself included, and its bits may vary, so these results are kept out of
    // the table. 1.0 / 3.0 is no integer as a double, hence pow(-8, 1/3) is NaN and not -2.
    for (const double nan : {qm::sin(INF), qm::cos(-INF), qm::tan(QUIET_NAN), qm::asin(1.5), qm::acos(-2.0),
                             qm::log(-1.0), qm::log10(-0.5), qm::pow(-8.0, 1.0 / 3.0), qm::pow(QUIET_NAN, 1.0),
                             qm::atan2(QUIET_NAN, 1.0), qm::exp(QUIET_NAN)}) {
        EXPECT_TRUE(std::isnan(nan));
    }
    // Odd symmetry holds bit for bit.
    for (const double x : arguments(-100.0, 100.0, 1000)) {
        EXPECT_EQ(qm::sin(-x), -qm::sin(x));
        EXPECT_EQ(qm::cos(-x), qm::cos(x));
        EXPECT_EQ(qm::atan(-x), -qm::atan(x));
    }
    // Far beyond the exact reduction the result is still a sine.
    for (const double x : {1e10, -3e15, 1e300}) EXPECT_LE(std::fabs(qm::sin(x)), 1.0);
}

}  // namespace
