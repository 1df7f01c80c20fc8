#pragma once
// Easings: how a tween's linear progress through one cycle becomes the eased progress it
// interpolates with. Thirty-one closed forms (linear, and the in, out and in-out forms of
// ten curve families) and `curve`, which samples a `CurveDef` definition.
//
//     easing: in_out_cubic
//     easing: curve("demo:wobble")
//
// Everything is computed in 64-bit floats, operation by operation as the formulas below
// write them (the build never fuses multiply-adds), with the engine's own sine, cosine and
// base-2 exponential (quillon_base/math.hpp) and the exactly rounded square root: the same
// progress gives the same bits on every machine and under every supported compiler.

#include <quillon_defs/refs.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ron/reader.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

namespace quillon_render::tween {

/// The easing variants, in their fixed order (their index is the save payload's).
enum class EasingKind : std::uint8_t {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InSine,
    OutSine,
    InOutSine,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
    Curve,
};

/// The number of easing variants.
inline constexpr std::uint32_t EASING_COUNT = 32;

/// The variants' names in definitions, by index.
inline constexpr std::array<std::string_view, EASING_COUNT> EASING_NAMES = {
    "linear",      "in_quad",     "out_quad",      "in_out_quad", "in_cubic",    "out_cubic",    "in_out_cubic",
    "in_quart",    "out_quart",   "in_out_quart",  "in_quint",    "out_quint",   "in_out_quint", "in_sine",
    "out_sine",    "in_out_sine", "in_expo",       "out_expo",    "in_out_expo", "in_circ",      "out_circ",
    "in_out_circ", "in_back",     "out_back",      "in_out_back", "in_elastic",  "out_elastic",  "in_out_elastic",
    "in_bounce",   "out_bounce",  "in_out_bounce", "curve",
};

/// The easing of a tween.
struct Easing {
    EasingKind kind = EasingKind::Linear;
    /// The definition with a `CurveDef` that a `Curve` easing samples; unused (empty) for
    /// every other kind. It is resolved when its tween is read or loaded.
    quillon_defs::DefRef curve;

    /// A closed-form easing.
    static Easing of(EasingKind kind) { return Easing{kind, {}}; }
    /// A `Curve` easing sampling `curve`.
    static Easing from_curve(quillon_defs::DefRef curve) { return Easing{EasingKind::Curve, std::move(curve)}; }

    friend bool operator==(const Easing&, const Easing&) = default;
};

/// The curves of the render asset set, by definition.
using CurveTable = std::map<quillon_defs::DefId, quillon_defs::values::CurveDef>;

/// The bounce profile of the three bounce easings (n = 7.5625, thresholds 1/2.75, 2/2.75,
/// 2.5/2.75 and centres 1.5/2.75, 2.25/2.75, 2.625/2.75 as doubles).
double bounce_out(double x);

/// The eased progress at raw progress `t`, clamped to [0, 1] first (a NaN stays NaN).
/// A `Curve` easing samples its curve in `curves` at the clamped progress, unclamped; a
/// failed sample moves linearly. An unresolved reference, no table or no curve under the
/// id also moves linearly, and the first such evaluation in the process logs "tween on {}:
/// easing curve '{}' unresolved; linear used" (warning, target `quillon_render::tween`)
/// with `entity` and the reference.
double evaluate_easing(const Easing& easing, double t, const CurveTable* curves, quillon_ecs::Entity entity);

/// Reads an easing: a variant name, or `curve("mod:name")`; the curve is left unresolved.
/// An unknown name is the unknown-variant error of `Easing` listing the 32 names; an error
/// inside the curve is reported at the path segment `curve`.
void ron_read(quillon_ron::Reader& reader, Easing& out);

}  // namespace quillon_render::tween
