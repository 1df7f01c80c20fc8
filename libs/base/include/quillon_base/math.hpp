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
// Three double-precision versions serve values that stay in doubles.
//
//     const float s = quillon::math::sin(transform.rotation);

namespace quillon::math {

/// Sine of `x` radians. Infinite or NaN arguments give NaN; sin(-0) is -0.
float sin(float x);
/// Cosine of `x` radians. Infinite or NaN arguments give NaN.
float cos(float x);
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

}  // namespace quillon::math
