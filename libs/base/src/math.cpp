#include "quillon_base/math.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

// Every function evaluates in double precision with plain additions, multiplications and
// divisions (the build forbids contraction into fused multiply-adds), and rounds to float
// once. The library calls used here (nearbyint, frexp, ldexp, fmod, fabs) are exact by
// their IEEE definitions, so they give the same bits everywhere.

namespace quillon::math {
namespace {

constexpr double INF_D = std::numeric_limits<double>::infinity();

constexpr double PI = 0x1.921fb54442d18p+1;
constexpr double HALF_PI = 0x1.921fb54442d18p+0;
constexpr double SIXTH_PI = 0x1.0c152382d7366p-1;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
// pi/2 in four parts; the first three hold 20 significant bits each, so their products
// with a quadrant count below 2^32 are exact.
constexpr double HALF_PI_1 = 0x1.921fap+0;
constexpr double HALF_PI_2 = 0x1.54442p-20;
constexpr double HALF_PI_3 = 0x1.a308cp-41;
constexpr double HALF_PI_4 = 0x1.313198a2e0370p-61;
// Quadrant counts below this keep the reduction above exact.
constexpr double MAX_EXACT_QUADRANTS = 4294967296.0;

constexpr double LN2 = 0x1.62e42fefa39efp-1;
constexpr double LN2_HI = 0x1.62e42feep-1;  // few enough bits that k * LN2_HI is exact
constexpr double LN2_LO = 0x1.a39ef35793c76p-33;
constexpr double INV_LN2 = 0x1.71547652b82fep+0;
constexpr double SQRT3 = 0x1.bb67ae8584caap+0;
constexpr double TAN_TWELFTH_PI = 0x1.126145e9ecd56p-2;
constexpr double SQRT_HALF = 0x1.6a09e667f3bcdp-1;

// sin(r) and cos(r) for |r| <= pi/4: Taylor series to the 15th and 16th power, whose
// truncation error (below 5e-17) is under half a unit of the double result.
double sin_kernel(double r) {
    const double r2 = r * r;
    double p = 1.0 / 1307674368000.0;  // 1/15!
    p = 1.0 / 6227020800.0 - r2 * p;   // 1/13!
    p = 1.0 / 39916800.0 - r2 * p;     // 1/11!
    p = 1.0 / 362880.0 - r2 * p;       // 1/9!
    p = 1.0 / 5040.0 - r2 * p;         // 1/7!
    p = 1.0 / 120.0 - r2 * p;          // 1/5!
    p = 1.0 / 6.0 - r2 * p;            // 1/3!
    return r - r * r2 * p;
}

double cos_kernel(double r) {
    const double r2 = r * r;
    double p = 1.0 / 20922789888000.0;  // 1/16!
    p = 1.0 / 87178291200.0 - r2 * p;   // 1/14!
    p = 1.0 / 479001600.0 - r2 * p;     // 1/12!
    p = 1.0 / 3628800.0 - r2 * p;       // 1/10!
    p = 1.0 / 40320.0 - r2 * p;         // 1/8!
    p = 1.0 / 720.0 - r2 * p;           // 1/6!
    p = 1.0 / 24.0 - r2 * p;            // 1/4!
    p = 0.5 - r2 * p;                   // 1/2!
    return 1.0 - r2 * p;
}

// Reduces `x` to r in [-pi/4, pi/4] and the quadrant q (0 to 3) with x = r + q * pi/2 plus
// whole turns. Beyond 2^32 quadrants the argument is first folded by whole turns (exactly
// by fmod, against a rounded turn: still the same bits everywhere).
double reduce(double x, int& quadrant) {
    if (std::fabs(x) * TWO_OVER_PI >= MAX_EXACT_QUADRANTS) x = std::fmod(x, 4.0 * HALF_PI);
    const double k = std::nearbyint(x * TWO_OVER_PI);
    const double r = ((x - k * HALF_PI_1) - k * HALF_PI_2) - k * HALF_PI_3 - k * HALF_PI_4;
    const auto whole = static_cast<std::int64_t>(k);
    quadrant = static_cast<int>(((whole % 4) + 4) % 4);
    return r;
}

// atan(t) for t >= 0.
double atan_positive(double t) {
    double offset = 0.0;
    bool inverted = false;
    if (t > 1.0) {
        t = 1.0 / t;
        inverted = true;
    }
    if (t > TAN_TWELFTH_PI) {  // atan(t) = pi/6 + atan((t*sqrt3 - 1) / (t + sqrt3))
        t = (t * SQRT3 - 1.0) / (t + SQRT3);
        offset = SIXTH_PI;
    }
    // |t| <= tan(pi/12) < 0.268: the odd series to t^29 is exact to below 2e-18.
    const double t2 = t * t;
    double p = 1.0 / 29.0;
    for (int n = 27; n >= 3; n -= 2) p = 1.0 / n - t2 * p;
    const double a = offset + (t - t * t2 * p);
    return inverted ? HALF_PI - a : a;
}

// e^x in double for any finite x: x = k ln2 + r with |r| <= ln2/2, Taylor series of e^r to
// the 13th power (truncation below 2e-17 relative), scaled by 2^k.
double exp_d(double x) {
    if (std::isnan(x)) return x;
    if (x > 709.8) return INF_D;
    if (x < -745.2) return 0.0;
    const double k = std::nearbyint(x * INV_LN2);
    const double r = (x - k * LN2_HI) - k * LN2_LO;
    double p = 1.0;
    for (int n = 13; n >= 1; --n) p = 1.0 + (r / n) * p;
    return std::ldexp(p, static_cast<int>(k));
}

// log(x) in double for finite x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, series to s^23.
double log_d(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < SQRT_HALF) {
        m *= 2.0;
        e -= 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 23.0;
    for (int n = 21; n >= 1; n -= 2) p = 1.0 / n + s2 * p;
    return static_cast<double>(e) * LN2 + 2.0 * s * p;
}

bool is_integer(float y) { return std::nearbyint(y) == y; }

bool is_odd_integer(float y) {
    return is_integer(y) && std::fabs(y) < 16777216.0f && std::fmod(static_cast<double>(y), 2.0) != 0.0;
}

}  // namespace

float sin(float x) {
    if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(x) < 0x1p-27f) return x;  // sin x rounds to x; keeps the sign of zero
    int q = 0;
    const double r = reduce(x, q);
    switch (q) {
        case 0: return static_cast<float>(sin_kernel(r));
        case 1: return static_cast<float>(cos_kernel(r));
        case 2: return static_cast<float>(-sin_kernel(r));
        default: return static_cast<float>(-cos_kernel(r));
    }
}

float cos(float x) {
    if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(x) < 0x1p-27f) return 1.0f;
    int q = 0;
    const double r = reduce(x, q);
    switch (q) {
        case 0: return static_cast<float>(cos_kernel(r));
        case 1: return static_cast<float>(-sin_kernel(r));
        case 2: return static_cast<float>(-cos_kernel(r));
        default: return static_cast<float>(sin_kernel(r));
    }
}

SinCos sin_cos(float x) {
    if (!std::isfinite(x)) return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    if (std::fabs(x) < 0x1p-27f) return {x, 1.0f};
    int q = 0;
    const double r = reduce(x, q);
    const double s = sin_kernel(r);
    const double c = cos_kernel(r);
    switch (q) {
        case 0: return {static_cast<float>(s), static_cast<float>(c)};
        case 1: return {static_cast<float>(c), static_cast<float>(-s)};
        case 2: return {static_cast<float>(-s), static_cast<float>(-c)};
        default: return {static_cast<float>(-c), static_cast<float>(s)};
    }
}

float atan2(float y, float x) {
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
    const bool negative_y = std::signbit(y);
    const bool negative_x = std::signbit(x);
    double angle = 0.0;
    if (y == 0.0f) {
        angle = negative_x ? PI : 0.0;
    } else if (x == 0.0f) {
        angle = HALF_PI;
    } else if (std::isinf(x) && std::isinf(y)) {
        angle = negative_x ? 3.0 * PI / 4.0 : PI / 4.0;
    } else if (std::isinf(x)) {
        angle = negative_x ? PI : 0.0;
    } else if (std::isinf(y)) {
        angle = HALF_PI;
    } else {
        const double a = atan_positive(std::fabs(static_cast<double>(y)) / std::fabs(static_cast<double>(x)));
        angle = negative_x ? PI - a : a;
    }
    const float result = static_cast<float>(angle);
    return negative_y ? -result : result;
}

float exp(float x) {
    if (std::isnan(x)) return x;
    return static_cast<float>(exp_d(x));
}

float log(float x) {
    if (std::isnan(x)) return x;
    if (x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f) return -std::numeric_limits<float>::infinity();
    if (std::isinf(x)) return x;
    return static_cast<float>(log_d(x));
}

float pow(float x, float y) {
    if (y == 0.0f || x == 1.0f) return 1.0f;
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
    const bool odd = is_odd_integer(y);
    if (x == 0.0f) {
        const float zero_or_inf = y < 0.0f ? std::numeric_limits<float>::infinity() : 0.0f;
        return odd && std::signbit(x) ? -zero_or_inf : zero_or_inf;
    }
    if (std::isinf(y)) {
        const float ax = std::fabs(x);
        if (ax == 1.0f) return 1.0f;
        const bool grows = (ax > 1.0f) == (y > 0.0f);
        return grows ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    if (std::isinf(x)) {
        const float magnitude = y < 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
        return odd && x < 0.0f ? -magnitude : magnitude;
    }
    if (x < 0.0f && !is_integer(y)) return std::numeric_limits<float>::quiet_NaN();
    const double magnitude = exp_d(static_cast<double>(y) * log_d(std::fabs(static_cast<double>(x))));
    const float result = static_cast<float>(magnitude);
    return x < 0.0f && odd ? -result : result;
}

double sin_f64(double x) {
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) < 0x1p-27) return x;
    int q = 0;
    const double r = reduce(x, q);
    switch (q) {
        case 0: return sin_kernel(r);
        case 1: return cos_kernel(r);
        case 2: return -sin_kernel(r);
        default: return -cos_kernel(r);
    }
}

double cos_f64(double x) {
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) < 0x1p-27) return 1.0;
    int q = 0;
    const double r = reduce(x, q);
    switch (q) {
        case 0: return cos_kernel(r);
        case 1: return -sin_kernel(r);
        case 2: return -cos_kernel(r);
        default: return sin_kernel(r);
    }
}

double exp2_f64(double x) {
    if (std::isnan(x)) return x;
    if (x >= 1024.0) return INF_D;
    if (x < -1075.0) return 0.0;
    // x = k + f with |f| <= 1/2 exactly; 2^f = e^(f ln 2) with |f ln 2| < ln2/2, so exp_d
    // takes no further reduction, and f = 0 gives exactly 1.
    const double k = std::nearbyint(x);
    const double f = x - k;
    return std::ldexp(exp_d(f * LN2), static_cast<int>(k));
}

}  // namespace quillon::math
