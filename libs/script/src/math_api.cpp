/*
 * Gives scripts their number functions: to_float and to_int directly on the engine, the rest in a
 * static module named math. Several names are registered twice, once for integers and once for
 * floats, so integer arguments keep exact integer results. Input with no valid result in the
 * integer functions, in to_int or in clamp's bounds raises a script error.
 */
#include "quillon_script/api.hpp"
#include "quillon_script/error.hpp"

#include <quillon_base/math.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace quillon_script::api {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double E = 2.718281828459045;
// `to_int` takes magnitudes up to this exactly (below 2^63, so every result fits).
constexpr double TO_INT_LIMIT = 9.2e18;

// The transcendental functions are the engine's own, the same bits on every machine (the
// C library's choose their code by processor); the others are exact IEEE operations.
std::shared_ptr<quillon_rhai::Module> math_module() {
    auto math = std::make_shared<quillon_rhai::Module>("math");
    math->set_var("PI", quillon_rhai::Value(PI));
    math->set_var("E", quillon_rhai::Value(E));
    math->set_fn("sin", [](double x) { return quillon::math::sin_f64(x); });
    math->set_fn("cos", [](double x) { return quillon::math::cos_f64(x); });
    math->set_fn("tan", [](double x) { return quillon::math::tan_f64(x); });
    math->set_fn("asin", [](double x) { return quillon::math::asin_f64(x); });
    math->set_fn("acos", [](double x) { return quillon::math::acos_f64(x); });
    math->set_fn("atan", [](double x) { return quillon::math::atan_f64(x); });
    math->set_fn("exp", [](double x) { return quillon::math::exp_f64(x); });
    math->set_fn("ln", [](double x) { return quillon::math::log_f64(x); });
    math->set_fn("log10", [](double x) { return quillon::math::log10_f64(x); });
    math->set_fn("sqrt", [](double x) { return std::sqrt(x); });
    math->set_fn("floor", [](double x) { return std::floor(x); });
    math->set_fn("ceil", [](double x) { return std::ceil(x); });
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    math->set_fn("round", [](double x) { return std::round(x); });
    math->set_fn("trunc", [](double x) { return std::trunc(x); });
    math->set_fn("atan2", [](double y, double x) { return quillon::math::atan2_f64(y, x); });
    math->set_fn("pow", [](double x, double y) { return quillon::math::pow_f64(x, y); });
    math->set_fn("abs", [](double x) { return std::fabs(x); });
    math->set_fn("abs", [](std::int64_t n) {
        // The lowest value has no positive counterpart in 64 bits, so negating it would overflow.
        if (n == std::numeric_limits<std::int64_t>::min()) raise("abs: overflow");
        return n < 0 ? -n : n;
    });
    math->set_fn("min", [](std::int64_t a, std::int64_t b) { return a < b ? a : b; });
    math->set_fn("max", [](std::int64_t a, std::int64_t b) { return a > b ? a : b; });
    // If one argument is NaN, fmin and fmax return the other one.
    math->set_fn("min", [](double a, double b) { return std::fmin(a, b); });
    math->set_fn("max", [](double a, double b) { return std::fmax(a, b); });
    math->set_fn("clamp", [](std::int64_t x, std::int64_t lo, std::int64_t hi) {
        if (hi < lo) raise("clamp: min is above max");
        return x < lo ? lo : (x > hi ? hi : x);
    });
    math->set_fn("clamp", [](double x, double lo, double hi) {
        // Written as a negated comparison so that a NaN bound is refused too, which hi < lo would
        // let through. A NaN x passes and comes out as lo, because fmax drops it.
        if (!(hi >= lo)) raise("clamp: min is above max");
        return std::fmin(std::fmax(x, lo), hi);
    });
    return math;
}

}  // namespace

void register_math_api(quillon_rhai::Engine& engine) {
    // Beyond 2^53 not every integer has an exact double, so large values may be rounded.
    engine.register_fn("to_float", [](std::int64_t n) { return static_cast<double>(n); });
    engine.register_fn("to_int", [](double x) {
        // The test must come before the cast, which is undefined for values that do not fit. The
        // cast itself drops the fraction, so -2.9 becomes -2.
        if (!std::isfinite(x) || std::fabs(x) > TO_INT_LIMIT) raise("to_int: value is not finite or is out of range");
        return static_cast<std::int64_t>(x);
    });
    engine.register_static_module("math", math_module());
}

}  // namespace quillon_script::api
