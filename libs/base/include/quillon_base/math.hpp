#pragma once
// Elementary functions that give the same bits on every machine and with every compiler.
//
// The C library picks its implementation of sinf, expf, powf and the rest at run time from
// the processor's features (with or without fused multiply-add, for one), so two machines
// may round the same call differently. Everything the simulation computes must replay bit
// for bit, so the engine calls these instead: each is a fixed sequence of double-precision
// additions, multiplications and divisions (never contracted, see -ffp-contract=off),
// rounded once to float at the end. Results are within one unit in the last place of the
// exact value; special values (NaN, infinities, signed zeros) behave as in the C library.
// Double-precision versions (`_f64`) serve values that are kept in doubles.
//
//     const float s = quillon::math::sin(transform.rotation);

namespace quillon::math {

/// Sine of `x` radians. Infinite or NaN arguments give NaN; sin(-0) is -0.
float sin(float x);
/// Cosine of `x` radians. Infinite or NaN arguments give NaN.
float cos(float x);
/// `sin(x)` and `cos(x)` to the bit, reducing the argument once for both.
struct SinCos {
    float sin;
    float cos;
};
SinCos sin_cos(float x);
/// The angle of the point (x, y) from the positive x axis, in [-pi, pi], with the C
/// library's conventions for zeros and infinities.
float atan2(float y, float x);
/// e raised to `x`; overflows to infinity and underflows to zero.
float exp(float x);
/// Natural logarithm; log(0) is -infinity, a negative argument gives NaN.
float log(float x);
/// `x` raised to `y`, with the C library's special cases (pow(x, 0) is 1, a negative base
/// needs an integer exponent, and so on).
float pow(float x, float y);

/// Sine, cosine and base-2 exponential in double precision, by the same fixed sequences of
/// double operations (within a few units in the last place of the double result). For
/// values that are kept in doubles, such as the easings of tweens. exp2_f64 is exact at
/// integer arguments; all three propagate NaN, sin and cos give NaN for infinities.
double sin_f64(double x);
double cos_f64(double x);
double exp2_f64(double x);

/// More functions in double precision (the script API's `math` module), each a fixed
/// sequence of double operations carried in double-double precision and rounded once, so
/// results are correctly rounded but in very rare cases one unit in the last place off;
/// special values behave as in the C library. tan_f64 folds arguments beyond about 1e8
/// radians by whole turns of 2 pi rounded to a double: the same bits everywhere, not the
/// exact reduction.

/// Tangent of `x` radians; NaN for infinite and NaN arguments; tan(-0) is -0.
double tan_f64(double x);
/// Arc sine in [-pi/2, pi/2]; NaN outside [-1, 1].
double asin_f64(double x);
/// Arc cosine in [0, pi]; NaN outside [-1, 1].
double acos_f64(double x);
/// Arc tangent in [-pi/2, pi/2].
double atan_f64(double x);
/// The angle of the point (x, y) in [-pi, pi], with the C library's conventions.
double atan2_f64(double y, double x);
/// e raised to `x`; overflows to infinity and underflows through the subnormals to zero.
double exp_f64(double x);
/// Natural logarithm: log(0) is -infinity, a negative argument gives NaN.
double log_f64(double x);
/// Base-10 logarithm, with the edge rules of `log_f64`; exact at powers of ten.
double log10_f64(double x);
/// `x` raised to `y`, with the C library's special cases.
double pow_f64(double x, double y);

}  // namespace quillon::math
