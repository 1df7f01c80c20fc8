/*
 * Reads the Lighting3d and Fog3d components from RON and checks their defaults, the accepted
 * spellings and the exact error texts. The helpers lighting() and fog() unwrap texts that must
 * parse, while build_error returns the message for those that must not. The readers judge form
 * only: zero directions, negative colours, reversed ranges and NaN pass through as written, so
 * code that uses these values cannot count on their being sensible.
 */
#include "quillon_render/lighting3d.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d {
namespace {

using testing::build_component;
using testing::build_error;

// As the result is unwrapped unchecked, an error text belongs in build_error instead.
Lighting3d lighting(std::string_view text) { return build_component<Lighting3d>("Lighting3d", text).value(); }
Fog3d fog(std::string_view text) { return build_component<Fog3d>("Fog3d", text).value(); }

TEST(Lighting3dTest, ReadsDefaultsAndBothVectorForms) {
    const Lighting3d defaults = lighting("Lighting3d()");
    EXPECT_EQ(defaults, lighting("()"));
    // The default direction is not of unit length (about 1.12), and the reader does not normalise
    // it.
    EXPECT_EQ(defaults.sun_direction, (Vec3{-0.4f, -1.0f, -0.3f}));
    EXPECT_EQ(defaults.sun_color, (Vec3{1.0f, 0.95f, 0.85f}));
    EXPECT_EQ(defaults.sun_intensity, 1.0f);
    EXPECT_EQ(defaults.ambient, (Vec3{0.25f, 0.28f, 0.35f}));
    EXPECT_FALSE(defaults.hemisphere);

    const Lighting3d off = lighting("Lighting3d(sun_intensity: 0.0)");
    EXPECT_EQ(off.sun_intensity, 0.0f);
    // Setting one field leaves the others at their defaults, so switching the sun off by intensity
    // keeps its colour.
    EXPECT_EQ(off.sun_color, defaults.sun_color);
    // Both vector forms, the length kept, a trailing comma allowed; zero is accepted here.
    EXPECT_EQ(lighting("(sun_direction: (0.0, -2.0, 0.0))"), lighting("(sun_direction: Vec3(0.0, -2.0, 0.0,))"));
    EXPECT_EQ(lighting("(sun_direction: (0.0, -2.0, 0.0))").sun_direction, (Vec3{0.0f, -2.0f, 0.0f}));
    EXPECT_EQ(lighting("(sun_direction: (0, 0, 0))").sun_direction, (Vec3{0.0f, 0.0f, 0.0f}));
    // Colour components are not limited to 0 to 1: both 2.0 and -1.0 are accepted.
    EXPECT_EQ(lighting("(hemisphere: Some((0.1, 0.2, 0.3)), sun_color: (2.0, -1.0, 1.0,))").hemisphere,
              (Vec3{0.1f, 0.2f, 0.3f}));
    // An explicit None equals leaving the field out, so a definition may spell out that there is
    // no hemisphere colour.
    EXPECT_EQ(lighting("(hemisphere: None)"), defaults);
}

TEST(Lighting3dTest, ReportsFormErrorsAtTheirPaths) {
    // sun_direction and sun_color are both Vec3 in memory but are read differently: the direction
    // may carry the name Vec3, the colour is a plain array and refuses it. Their messages for a
    // wrong length differ too. Columns count from 5, so the `x` at offset 22 is reported at 27,
    // and a bad element of the direction adds its index to the path, here [1].
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(sun_direction: [0.0, -1.0, 0.0])",
         "[mod demo] defs/a.ron:2:21 (components.Lighting3d.sun_direction): Expected opening `(` for struct `Vec3`"},
        {"(sun_direction: Dir(0.0, -1.0, 0.0))",
         "[mod demo] defs/a.ron:2:21 (components.Lighting3d.sun_direction): Expected struct `Vec3` but found `Dir`"},
        {"(sun_direction: (0.0, -1.0))",
         "[mod demo] defs/a.ron:2:31 (components.Lighting3d.sun_direction): Expected a sequence of 3 f32 values but "
         "found 2 elements instead"},
        {"(sun_direction: (0.0, -1.0, 0.0, 1.0))",
         "[mod demo] defs/a.ron:2:38 (components.Lighting3d.sun_direction): Expected closing `)`"},
        {"(sun_direction: (0.0, x, 0.0))",
         "[mod demo] defs/a.ron:2:27 (components.Lighting3d.sun_direction[1]): Expected float"},
        {"(sun_color: Vec3(1.0, 1.0, 1.0))",
         "[mod demo] defs/a.ron:2:17 (components.Lighting3d.sun_color): Expected opening `(`"},
        {"(sun_color: (1.0, 1.0))",
         "[mod demo] defs/a.ron:2:26 (components.Lighting3d.sun_color): Expected an array of length 3 but found 2 "
         "elements instead"},
        {"(hemisphere: (0.1, 0.1, 0.1))",
         "[mod demo] defs/a.ron:2:18 (components.Lighting3d.hemisphere): Expected option"},
        {"(hemisphere: Some((0.1, 0.1)))",
         "[mod demo] defs/a.ron:2:32 (components.Lighting3d.hemisphere): Expected an array of length 3 but found 2 "
         "elements instead"},
        {"Lighting3d(ambient: (0.2, 0.2, 0.2), ambient: (0.3, 0.3, 0.3))",
         "[mod demo] defs/a.ron:2:42 (components.Lighting3d): Unexpected duplicate field named `ambient` in "
         "`Lighting3d`"},
        {"Lighting3d(sun: (0.0, -1.0, 0.0))",
         "[mod demo] defs/a.ron:2:16 (components.Lighting3d.sun): Unexpected field named `sun` in `Lighting3d`, "
         "expected one of `sun_direction`, `sun_color`, `sun_intensity`, `ambient`, or `hemisphere` instead"},
        {"Sun()", "[mod demo] defs/a.ron:2:5 (components.Lighting3d): Expected struct `Lighting3d` but found `Sun`"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Lighting3d>("Lighting3d", text), expected) << text;
}

TEST(Fog3dTest, ReadsDefaultsAndBothCurves) {
    const Fog3d defaults = fog("Fog3d()");
    EXPECT_EQ(defaults.color, (Vec3{0.45f, 0.55f, 0.7f}));
    // FogLinear holds start, then end. The text on the next line gives them the other way round
    // and must produce the same value, since fields are matched by name.
    EXPECT_EQ(defaults.mode, FogMode3d(FogLinear{8.0f, 40.0f}));
    EXPECT_EQ(fog("(mode: Linear(end: 40.0, start: 8.0))"), defaults);
    const Fog3d thick = fog("(mode: Exponential(density: 0.02))");
    EXPECT_EQ(thick.mode, FogMode3d(FogExponential{0.02f}));
    EXPECT_EQ(thick.color, defaults.color);
    // Colour and curve default independently: naming one keeps the default of the other.
    EXPECT_EQ(fog("(color: (1.0, 1.0, 1.0))").mode, defaults.mode);
    EXPECT_EQ(fog("(color: (0.2, 0.3, 0.4,))").color, (Vec3{0.2f, 0.3f, 0.4f}));
    // Unknown fields of a curve are skipped with their value, whatever it is.
    EXPECT_EQ(fog("(mode: Linear(start: 1.0, end: 2.0, falloff: [1, 2, 3]))").mode, FogMode3d(FogLinear{1.0f, 2.0f}));
    // Values as written: a reversed range, a NaN density.
    EXPECT_EQ(fog("(mode: Linear(start: 50.0, end: 10.0))").mode, FogMode3d(FogLinear{50.0f, 10.0f}));
    // NaN is not equal to itself, so comparing the mode as above would fail even for a correct
    // read; the density is taken out and tested with isnan.
    EXPECT_TRUE(std::isnan(std::get<FogExponential>(fog("(mode: Exponential(density: NaN))").mode).density));
}

TEST(Fog3dTest, ReportsFormErrorsAtTheirPaths) {
    // Unlike the component's own fields, those of a curve have no defaults: Linear needs both
    // start and end. A missing one is reported at the closing bracket, with its name in the path:
    // in the first such case the bracket is at offset 24, so column 29. An unknown field is an
    // error in Fog3d itself but is skipped inside a curve, and even then its value must be well
    // formed, as the unclosed falloff list shows. Variant names are case-sensitive.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(color: Vec3(1.0, 1.0, 1.0))", "[mod demo] defs/a.ron:2:13 (components.Fog3d.color): Expected opening `(`"},
        {"(color: (1.0, 1.0))",
         "[mod demo] defs/a.ron:2:22 (components.Fog3d.color): Expected an array of length 3 but found 2 elements "
         "instead"},
        {"(mode: Linear(start: 5.0))",
         "[mod demo] defs/a.ron:2:29 (components.Fog3d.mode.Linear.end): Unexpected missing field named `end` in "
         "`Linear`"},
        {"(mode: Exponential())",
         "[mod demo] defs/a.ron:2:24 (components.Fog3d.mode.Exponential.density): Unexpected missing field named "
         "`density` in `Exponential`"},
        {"(mode: Linear(start: 1.0, end: 2.0, falloff: [1, 2))",
         "[mod demo] defs/a.ron:2:55 (components.Fog3d.mode.Linear.falloff): Expected closing `]`"},
        {"(mode: Exponential(density: 0.1, density: 0.2))",
         "[mod demo] defs/a.ron:2:38 (components.Fog3d.mode.Exponential): Unexpected duplicate field named `density` "
         "in `Exponential`"},
        {"(colour: (1.0, 1.0, 1.0))",
         "[mod demo] defs/a.ron:2:6 (components.Fog3d.colour): Unexpected field named `colour` in `Fog3d`, expected "
         "either `color` or `mode` instead"},
        {"(mode: Linear(start: 1.0, end: 2.0), mode: Linear(start: 1.0, end: 2.0))",
         "[mod demo] defs/a.ron:2:42 (components.Fog3d): Unexpected duplicate field named `mode` in `Fog3d`"},
        {"(mode: Fog)",
         "[mod demo] defs/a.ron:2:12 (components.Fog3d.mode): Unexpected variant named `Fog` in enum `FogMode3d`, "
         "expected either `Linear` or `Exponential` instead"},
        {"(mode: linear(start: 1.0, end: 2.0))",
         "[mod demo] defs/a.ron:2:12 (components.Fog3d.mode): Unexpected variant named `linear` in enum `FogMode3d`, "
         "expected either `Linear` or `Exponential` instead"},
        {"(mode: Linear)", "[mod demo] defs/a.ron:2:18 (components.Fog3d.mode.Linear): Expected opening `(`"},
    };
    // The text is printed with a mismatch because the cases share this one line, which alone would
    // not tell which of them failed.
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Fog3d>("Fog3d", text), expected) << text;
}

}  // namespace
}  // namespace quillon_render::mesh3d
