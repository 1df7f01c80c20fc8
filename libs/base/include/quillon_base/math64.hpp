#pragma once
// Elementary functions in double precision that give the same bits on every machine and
// with every compiler: the double counterparts of math.hpp, for values that reach the
// simulation in 64 bits (the script API's `math` module).
//
// Each is a fixed sequence of double additions, multiplications, divisions and square
// roots (never contracted, see -ffp-contract=off), carried in double-double precision and
// rounded once at the end, so results are correctly rounded but in very rare cases one
// unit in the last place off. Special values (NaN, infinities, signed zeros) behave as in
// the C library. The one loss: sin, cos and tan of arguments beyond about 1e8 radians are
// first folded by whole turns of 2 pi rounded to double precision, which gives the same
// bits everywhere but not the exact reduction.
//
//     const double s = quillon::math64::sin(angle);

namespace quillon::math64 {

/// Sine of `x` radians; NaN for infinite and NaN arguments; sin(-0) is -0.
double sin(double x);
/// Cosine of `x` radians; NaN for infinite and NaN arguments.
double cos(double x);
/// Tangent of `x` radians; NaN for infinite and NaN arguments; tan(-0) is -0.
double tan(double x);
/// Arc sine in [-pi/2, pi/2]; NaN outside [-1, 1].
double asin(double x);
/// Arc cosine in [0, pi]; NaN outside [-1, 1].
double acos(double x);
/// Arc tangent in [-pi/2, pi/2].
double atan(double x);
/// The angle of the point (x, y) in [-pi, pi], with the C library's conventions for zeros
/// and infinities.
double atan2(double y, double x);
/// e raised to `x`; overflows to infinity and underflows through the subnormals to zero.
double exp(double x);
/// Natural logarithm: log(0) is -infinity, a negative argument gives NaN.
double log(double x);
/// Base-10 logarithm, with the edge rules of `log`; exact for powers of ten.
double log10(double x);
/// `x` raised to `y`, with the C library's special cases (pow(x, 0) and pow(1, y) are 1, a
/// negative base needs an integer exponent, and so on).
double pow(double x, double y);

}  // namespace quillon::math64
