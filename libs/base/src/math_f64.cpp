#include "quillon_base/math.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

// The double-double functions of math.hpp (all `_f64` ones but sin, cos and exp2, which
// live in math.cpp). Double-double arithmetic (a value as an
// unevaluated sum hi + lo, about 106 bits) built
// from error-free transformations: plain additions and multiplications, with products
// split by Veltkamp's method instead of a fused multiply-add. The library calls used
// (nearbyint, frexp, ldexp, fmod, sqrt, fabs) are exact by their IEEE definitions.

namespace quillon::math {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

struct DD {
    double hi = 0.0;
    double lo = 0.0;
};

DD quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

void split(double a, double& hi, double& lo) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    hi = t - (t - a);
    lo = a - hi;
}

DD two_prod(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
    DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}
DD add(DD a, double b) {
    DD s = two_sum(a.hi, b);
    s.lo += a.lo;
    return quick_two_sum(s.hi, s.lo);
}
DD neg(DD a) { return {-a.hi, -a.lo}; }
DD sub(DD a, DD b) { return add(a, neg(b)); }

DD mul(DD a, DD b) {
    DD p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}
DD mul(DD a, double b) {
    DD p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return quick_two_sum(p.hi, p.lo);
}

DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = sub(a, mul(b, q1));
    const double q2 = r.hi / b.hi;
    r = sub(r, mul(b, q2));
    const double q3 = r.hi / b.hi;
    return add(quick_two_sum(q1, q2), q3);
}
DD div(DD a, double b) { return div(a, DD{b, 0.0}); }

DD sqrt_dd(DD a) {
    if (a.hi <= 0.0) return {0.0, 0.0};
    const double s = std::sqrt(a.hi);
    const DD e = sub(a, two_prod(s, s));
    return quick_two_sum(s, e.hi / (2.0 * s));
}

double value(DD a) { return a.hi + a.lo; }

constexpr DD PI{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr DD HALF_PI{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DD SIXTH_PI{0x1.0c152382d7366p-1, -0x1.ee6913347c2a6p-55};
constexpr DD LN2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr DD LN10{0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53};
constexpr DD SQRT3{0x1.bb67ae8584caap+0, 0x1.cec95d0b5c1e3p-54};
constexpr double TAN_TWELFTH_PI = 0x1.126145e9ecd56p-2;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr double INV_LN2 = 0x1.71547652b82fep+0;
constexpr double SQRT_HALF = 0x1.6a09e667f3bcdp-1;
constexpr double TWO_PI_ROUNDED = 0x1.921fb54442d18p+2;
// pi/2 in four parts; the first two hold 26 significant bits, so their products with a
// quadrant count below 2^27 are exact.
constexpr double HALF_PI_1 = 0x1.921fb58000000p+0;
constexpr double HALF_PI_2 = -0x1.dde9740000000p-27;
constexpr double HALF_PI_3 = 0x1.1a62633145c07p-54;
constexpr double HALF_PI_4 = -0x1.f1976b7ed8fbcp-110;
constexpr double MAX_EXACT_QUADRANTS = 134217728.0;  // 2^27
// ln 2 in three parts; the first holds 40 bits, so its product with an exponent is exact.
constexpr double LN2_1 = 0x1.62e42fefa4000p-1;
constexpr double LN2_2 = -0x1.8432a1b0e2634p-43;
constexpr double LN2_3 = 0x1.f97b57a079a19p-103;

// ---- exponential and logarithm ------------------------------------------------------------

// e^r for a double-double r, rounded once.
double exp_dd(DD r) {
    if (std::isnan(r.hi)) return r.hi;
    if (r.hi > 709.79) return INF;
    if (r.hi < -745.2) return 0.0;
    const double k = std::nearbyint(r.hi * INV_LN2);
    DD t = two_sum(r.hi - k * LN2_1, r.lo);
    t = sub(t, two_prod(k, LN2_2));
    t = add(t, -k * LN2_3);
    // |t| <= 0.35: the Taylor series to t^24 is exact to below 2^-110.
    DD p{1.0, 0.0};
    for (int n = 24; n >= 1; --n) p = add(div(mul(t, p), static_cast<double>(n)), 1.0);
    return std::ldexp(value(p), static_cast<int>(k));
}

// log(x) for finite x > 0 as a double-double: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, series to s^45.
DD log_dd(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < SQRT_HALF) {
        m *= 2.0;
        e -= 1;
    }
    const DD s = div(DD{m - 1.0, 0.0}, two_sum(m, 1.0));
    const DD s2 = mul(s, s);
    DD p = div(DD{1.0, 0.0}, 45.0);
    for (int n = 43; n >= 1; n -= 2) p = add(mul(s2, p), div(DD{1.0, 0.0}, static_cast<double>(n)));
    return add(mul(LN2, static_cast<double>(e)), mul(mul(s, p), 2.0));
}

// ---- trigonometry ---------------------------------------------------------------------------

// sin r and cos r for |r| <= pi/4 (a little more after reduction): Taylor series to the
// 29th and 28th power.
DD sin_dd(DD r) {
    const DD r2 = mul(r, r);
    DD p{1.0, 0.0};
    for (int n = 28; n >= 2; n -= 2) p = sub(DD{1.0, 0.0}, div(mul(r2, p), static_cast<double>(n) * (n + 1)));
    return mul(r, p);
}
DD cos_dd(DD r) {
    const DD r2 = mul(r, r);
    DD p{1.0, 0.0};
    for (int n = 27; n >= 1; n -= 2) p = sub(DD{1.0, 0.0}, div(mul(r2, p), static_cast<double>(n) * (n + 1)));
    return p;
}

// x = r + q * pi/2 (q in 0..3, plus whole turns), r as a double-double in [-pi/4, pi/4].
DD reduce(double x, int& quadrant) {
    if (std::fabs(x) <= 0x1.921fb54442d18p-1) {
        quadrant = 0;
        return {x, 0.0};
    }
    if (std::fabs(x) * TWO_OVER_PI >= MAX_EXACT_QUADRANTS) x = std::fmod(x, TWO_PI_ROUNDED);
    const double k = std::nearbyint(x * TWO_OVER_PI);
    DD r = two_sum(x - k * HALF_PI_1, -(k * HALF_PI_2));
    r = sub(r, two_prod(k, HALF_PI_3));
    r = add(r, -k * HALF_PI_4);
    const auto whole = static_cast<std::int64_t>(k);
    quadrant = static_cast<int>(((whole % 4) + 4) % 4);
    return r;
}

// atan(t) for t >= 0 as a double-double.
DD atan_dd(DD t) {
    bool inverted = false;
    if (t.hi > 1.0) {
        t = div(DD{1.0, 0.0}, t);
        inverted = true;
    }
    DD offset{0.0, 0.0};
    if (t.hi > TAN_TWELFTH_PI) {  // atan(t) = pi/6 + atan((t sqrt3 - 1) / (t + sqrt3))
        t = div(add(mul(t, SQRT3), -1.0), add(t, SQRT3));
        offset = SIXTH_PI;
    }
    // |t| <= tan(pi/12): the odd series to t^61 is exact to below 2^-110.
    const DD t2 = mul(t, t);
    DD p = div(DD{1.0, 0.0}, 61.0);
    for (int n = 59; n >= 1; n -= 2) p = sub(div(DD{1.0, 0.0}, static_cast<double>(n)), mul(t2, p));
    const DD a = add(offset, mul(t, p));
    return inverted ? sub(HALF_PI, a) : a;
}

// The angle of (den, num) for num, den >= 0, not both 0, in [0, pi/2].
DD angle_of(DD num, DD den) {
    if (den.hi == 0.0) return HALF_PI;
    if (num.hi == 0.0) return {0.0, 0.0};
    if (num.hi > den.hi) return sub(HALF_PI, atan_dd(div(den, num)));
    return atan_dd(div(num, den));
}

// sqrt(1 - x^2) for |x| <= 1, as (1 - x)(1 + x) in double-double.
DD cofactor(double x) { return sqrt_dd(mul(two_sum(1.0, -x), two_sum(1.0, x))); }

bool is_integer(double y) { return std::nearbyint(y) == y; }
bool is_odd_integer(double y) { return is_integer(y) && std::fabs(y) < 9007199254740992.0 && std::fmod(y, 2.0) != 0.0; }

}  // namespace

double tan_f64(double x) {
    if (!std::isfinite(x)) return NAN_VALUE;
    if (std::fabs(x) < 0x1p-27) return x;
    int q = 0;
    const DD r = reduce(x, q);
    const DD s = sin_dd(r);
    const DD c = cos_dd(r);
    return (q % 2 == 0) ? value(div(s, c)) : -value(div(c, s));
}

double atan_f64(double x) {
    if (std::isnan(x)) return x;
    if (std::fabs(x) < 0x1p-27) return x;
    if (std::isinf(x)) return x > 0 ? value(HALF_PI) : -value(HALF_PI);
    const double a = value(atan_dd(DD{std::fabs(x), 0.0}));
    return x < 0 ? -a : a;
}

double atan2_f64(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return NAN_VALUE;
    const bool negative_y = std::signbit(y);
    const bool negative_x = std::signbit(x);
    DD angle{0.0, 0.0};
    if (y == 0.0) {
        angle = negative_x ? PI : DD{0.0, 0.0};
    } else if (x == 0.0) {
        angle = HALF_PI;
    } else if (std::isinf(x) && std::isinf(y)) {
        angle = negative_x ? mul(PI, 0.75) : mul(PI, 0.25);
    } else if (std::isinf(x)) {
        angle = negative_x ? PI : DD{0.0, 0.0};
    } else if (std::isinf(y)) {
        angle = HALF_PI;
    } else {
        const DD a = angle_of(DD{std::fabs(y), 0.0}, DD{std::fabs(x), 0.0});
        angle = negative_x ? sub(PI, a) : a;
    }
    const double result = value(angle);
    return negative_y ? -result : result;
}

double asin_f64(double x) {
    if (std::isnan(x)) return x;
    if (std::fabs(x) > 1.0) return NAN_VALUE;
    if (std::fabs(x) < 0x1p-27) return x;
    const double a = value(angle_of(DD{std::fabs(x), 0.0}, cofactor(x)));
    return x < 0 ? -a : a;
}

double acos_f64(double x) {
    if (std::isnan(x)) return x;
    if (std::fabs(x) > 1.0) return NAN_VALUE;
    const DD a = angle_of(cofactor(x), DD{std::fabs(x), 0.0});
    return value(x < 0 ? sub(PI, a) : a);
}

double exp_f64(double x) { return exp_dd(DD{x, 0.0}); }

double log_f64(double x) {
    if (std::isnan(x)) return x;
    if (x < 0.0) return NAN_VALUE;
    if (x == 0.0) return -INF;
    if (std::isinf(x)) return x;
    return value(log_dd(x));
}

double log10_f64(double x) {
    if (std::isnan(x)) return x;
    if (x < 0.0) return NAN_VALUE;
    if (x == 0.0) return -INF;
    if (std::isinf(x)) return x;
    return value(div(log_dd(x), LN10));
}

double pow_f64(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return NAN_VALUE;
    const bool odd = is_odd_integer(y);
    if (x == 0.0) {
        const double zero_or_inf = y < 0.0 ? INF : 0.0;
        return odd && std::signbit(x) ? -zero_or_inf : zero_or_inf;
    }
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax == 1.0) return 1.0;
        return (ax > 1.0) == (y > 0.0) ? INF : 0.0;
    }
    if (std::isinf(x)) {
        const double magnitude = y < 0.0 ? 0.0 : INF;
        return odd && x < 0.0 ? -magnitude : magnitude;
    }
    if (x < 0.0 && !is_integer(y)) return NAN_VALUE;
    const DD log_x = log_dd(std::fabs(x));
    // Far out of range the product need not be exact (and its split could overflow).
    const double estimate = y * log_x.hi;
    double magnitude = 0.0;
    if (estimate > 710.0) {
        magnitude = INF;
    } else if (estimate >= -746.0) {
        magnitude = exp_dd(mul(log_x, y));
    }
    return x < 0.0 && odd ? -magnitude : magnitude;
}

}  // namespace quillon::math
