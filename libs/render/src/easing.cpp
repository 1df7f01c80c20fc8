/*
 * Maps a tween's linear progress to eased progress and reads an easing from RON. evaluate_easing
 * clamps the input to 0..1, then sends named kinds to closed_form and the Curve kind to
 * curve_progress, which samples a table. The formulas rely on that clamp, though their results may
 * leave 0..1 for the back and elastic kinds. A curve that can't be found or sampled falls back to
 * linear progress, and one process-wide flag limits the warning about unresolved curves to a
 * single message.
 */
#include "quillon_render/easing.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/math.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quillon_render::tween {
namespace {

constexpr double PI = 3.141592653589793;
// The back constants: c1 = 1.70158, c3 = c1 + 1, c2 = c1 × 1.525, c2 + 1 and twice that.
constexpr double BACK_C1 = 1.70158;
constexpr double BACK_C3 = 2.70158;
constexpr double BACK_C2 = 2.5949095;
constexpr double BACK_C2_PLUS_1 = 3.5949095;
constexpr double BACK_TWICE_C2_PLUS_1 = 7.189819;
// 2π/3 and 2π/4.5.
constexpr double ELASTIC_C4 = 2.0943951023931953;
constexpr double ELASTIC_C5 = 1.3962634015954636;

// Set at the first unusable curve, whether or not the warning passes the log filter.
std::atomic<bool> g_curve_warned{false};

// Expects x already clamped to 0..1, or NaN. The in-out kinds run a scaled ease-in below 0.5 and
// its mirror image above, both meeting at 0.5.
double closed_form(EasingKind kind, double x) {
    switch (kind) {
        case EasingKind::Linear: return x;
        case EasingKind::InQuad: return x * x;
        case EasingKind::OutQuad: {
            const double u = 1.0 - x;
            return 1.0 - u * u;
        }
        case EasingKind::InOutQuad: {
            if (x < 0.5) return 2.0 * x * x;
            // This u falls from 1 at the middle to 0 at the end. For x = 0.75 it is 0.5, giving 1
            // - 0.25 / 2 = 0.875.
            const double u = 2.0 - 2.0 * x;
            return 1.0 - u * u / 2.0;
        }
        case EasingKind::InCubic: return x * x * x;
        case EasingKind::OutCubic: {
            const double u = 1.0 - x;
            return 1.0 - u * u * u;
        }
        case EasingKind::InOutCubic: {
            if (x < 0.5) return 4.0 * x * x * x;
            const double u = 2.0 - 2.0 * x;
            return 1.0 - u * u * u / 2.0;
        }
        case EasingKind::InQuart: return x * x * x * x;
        case EasingKind::OutQuart: {
            const double u = 1.0 - x;
            return 1.0 - u * u * u * u;
        }
        case EasingKind::InOutQuart: {
            if (x < 0.5) return 8.0 * x * x * x * x;
            const double u = 2.0 - 2.0 * x;
            return 1.0 - u * u * u * u / 2.0;
        }
        case EasingKind::InQuint: return x * x * x * x * x;
        case EasingKind::OutQuint: {
            const double u = 1.0 - x;
            return 1.0 - u * u * u * u * u;
        }
        case EasingKind::InOutQuint: {
            if (x < 0.5) return 16.0 * x * x * x * x * x;
            const double u = 2.0 - 2.0 * x;
            return 1.0 - u * u * u * u * u / 2.0;
        }
        case EasingKind::InSine: return 1.0 - quillon::math::cos_f64(x * PI * 0.5);
        case EasingKind::OutSine: return quillon::math::sin_f64(x * PI * 0.5);
        case EasingKind::InOutSine: return (quillon::math::cos_f64(PI * x) - 1.0) * -0.5;
        // The exponential never reaches zero: at x = 0 it would give 2^-10, about 0.001, so the
        // start is pinned. OutExpo needs the same at its end.
        case EasingKind::InExpo: return x == 0.0 ? 0.0 : quillon::math::exp2_f64(10.0 * x - 10.0);
        case EasingKind::OutExpo: return x == 1.0 ? 1.0 : 1.0 - quillon::math::exp2_f64(-10.0 * x);
        case EasingKind::InOutExpo:
            if (x == 0.0) return 0.0;
            if (x == 1.0) return 1.0;
            if (x < 0.5) return quillon::math::exp2_f64(20.0 * x - 10.0) / 2.0;
            return (2.0 - quillon::math::exp2_f64(10.0 - 20.0 * x)) / 2.0;
        // The clamp keeps the radicand from going negative; x above 1 would make the square root
        // NaN.
        case EasingKind::InCirc: return 1.0 - std::sqrt(1.0 - x * x);
        case EasingKind::OutCirc: {
            const double u = x - 1.0;
            return std::sqrt(1.0 - u * u);
        }
        case EasingKind::InOutCirc: {
            if (x < 0.5) {
                const double u = 2.0 * x;
                return (1.0 - std::sqrt(1.0 - u * u)) / 2.0;
            }
            const double u = 2.0 - 2.0 * x;
            return (std::sqrt(1.0 - u * u) + 1.0) / 2.0;
        }
        // The result dips below zero before rising: x = 0.5 gives 0.3377 - 0.4254, about -0.088.
        // OutBack overshoots 1 by the same amount.
        case EasingKind::InBack: return BACK_C3 * x * x * x - BACK_C1 * x * x;
        case EasingKind::OutBack: {
            const double u = x - 1.0;
            return BACK_C3 * u * u * u + 1.0 + BACK_C1 * u * u;
        }
        case EasingKind::InOutBack: {
            if (x < 0.5) {
                const double u = 2.0 * x;
                // The doubled constant times x equals BACK_C2_PLUS_1 times u, since u = 2x.
                return u * u * (BACK_TWICE_C2_PLUS_1 * x - BACK_C2) / 2.0;
            }
            const double u = 2.0 * x - 2.0;
            return (u * u * (BACK_C2_PLUS_1 * u + BACK_C2) + 2.0) / 2.0;
        }
        case EasingKind::InElastic:
            // Without the pinned ends the sine leaves a residue: at x = 0 the formula gives about
            // -0.0005 rather than 0.
            if (x == 0.0) return 0.0;
            if (x == 1.0) return 1.0;
            return quillon::math::sin_f64((10.0 * x - 10.75) * -ELASTIC_C4) * quillon::math::exp2_f64(10.0 * x - 10.0);
        case EasingKind::OutElastic:
            if (x == 0.0) return 0.0;
            if (x == 1.0) return 1.0;
            return quillon::math::sin_f64((10.0 * x - 0.75) * ELASTIC_C4) * quillon::math::exp2_f64(-10.0 * x) + 1.0;
        case EasingKind::InOutElastic: {
            if (x == 0.0) return 0.0;
            if (x == 1.0) return 1.0;
            const double s = quillon::math::sin_f64((20.0 * x - 11.125) * ELASTIC_C5);
            // Both halves share s, which is -1 at x = 0.5, so each side reaches 0.5 there and the
            // join has no step.
            if (x < 0.5) return -quillon::math::exp2_f64(20.0 * x - 10.0) * s / 2.0;
            return quillon::math::exp2_f64(10.0 - 20.0 * x) * s / 2.0 + 1.0;
        }
        case EasingKind::InBounce: return 1.0 - bounce_out(1.0 - x);
        case EasingKind::OutBounce: return bounce_out(x);
        case EasingKind::InOutBounce:
            if (x < 0.5) return (1.0 - bounce_out(1.0 - 2.0 * x)) / 2.0;
            return (1.0 + bounce_out(2.0 * x - 1.0)) / 2.0;
        // evaluate_easing diverts this kind before calling here; the linear return below only
        // covers a direct call.
        case EasingKind::Curve: break;
    }
    return x;
}

// Finds the curve by its resolved reference and samples it at x. A sample that fails returns x
// silently; a missing table, unresolved reference or unknown entry also goes through the warning.
double curve_progress(const Easing& easing, double x, const CurveTable* curves, quillon_ecs::Entity entity) {
    if (easing.curve.resolved && curves != nullptr) {
        const auto found = curves->find(*easing.curve.resolved);
        if (found != curves->end()) {
            auto sampled = found->second.sample(x);
            return sampled ? *sampled : x;
        }
    }
    // The atomic exchange lets just one caller see false, even when several threads meet bad
    // curves together.
    if (!g_curve_warned.exchange(true)) {
        quillon::log::warn("quillon_render::tween", "tween on {}: easing curve '{}' unresolved; linear used", entity,
                           easing.curve.id);
    }
    return x;
}

}  // namespace

// Four parabolas of equal steepness, joined where they touch 1. The first ends at 4/11, where
// 7.5625 * 16/121 = 1; the later ones bottom out at 0.75, 0.9375 and 0.984375, so each bounce is
// shallower. At x = 1 the last gives 0.015625 + 0.984375 = 1.
double bounce_out(double x) {
    constexpr double N = 7.5625;
    if (x < 0.36363636363636365) return N * x * x;
    if (x < 0.7272727272727273) {
        const double u = x - 0.5454545454545454;
        return N * u * u + 0.75;
    }
    if (x < 0.9090909090909091) {
        const double u = x - 0.8181818181818182;
        return N * u * u + 0.9375;
    }
    const double u = x - 0.9545454545454546;
    return N * u * u + 0.984375;
}

double evaluate_easing(const Easing& easing, double t, const CurveTable* curves, quillon_ecs::Entity entity) {
    // min(1, max(0, t)) in the order that lets a NaN through.
    const double x = std::isnan(t) ? t : std::min(1.0, std::max(0.0, t));
    // The curve also receives the clamped x, so it is not sampled outside 0..1.
    if (easing.kind == EasingKind::Curve) return curve_progress(easing, x, curves, entity);
    return closed_form(easing.kind, x);
}

// The variant index is cast straight to EasingKind, so EASING_NAMES must list names in enumerator
// order. out is assigned only after a successful read.
void ron_read(quillon_ron::Reader& reader, Easing& out) {
    static constexpr quillon_ron::EnumShape SHAPE{"Easing", EASING_NAMES};
    const int index = reader.read_variant(SHAPE);
    if (index < 0) return;
    const auto kind = static_cast<EasingKind>(index);
    if (kind != EasingKind::Curve) {
        out = Easing::of(kind);
        return;
    }
    // The field is on the reader's path while the body is read, and popped only on success.
    reader.push_field("curve");
    quillon_defs::DefRef curve;
    reader.read_newtype_body([&] { quillon_ron::read_value(reader, curve); });
    if (!reader.ok()) return;
    reader.pop_path();
    out = Easing::from_curve(std::move(curve));
}

}  // namespace quillon_render::tween
