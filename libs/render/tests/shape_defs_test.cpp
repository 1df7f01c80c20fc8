/*
 * Reads ShapeDef and ShapeVisual components from RON text and compares either the resulting values
 * or the full error message. build_component gives the parsed value and build_error the message
 * for a text that must fail; ErrorCase pairs such a text with its expected message. Reading
 * settles syntax, field names, types and references, while geometric rules are left to
 * tessellation. ShapeVisual also needs a reference context, because its shape field names another
 * def that has to resolve.
 */
#include "quillon_render/shape_defs.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::shapes {
namespace {

using testing::build_component;
using testing::build_error;
using testing::ref_context;

using testing::ErrorCase;

TEST(ShapeDefTest, ReadsPartsWithFillsStrokesAndSegments) {
    // One text covers the spellings the reader accepts. A struct name may be written or left out,
    // as in ShapePart(...) next to a bare (...). Fields may come in any order, as in Line, and a
    // trailing comma is allowed. The integer 6 and the suffixed 10.0f64 both read as doubles.
    const ShapeDef def =
        build_component<ShapeDef>(
            "ShapeDef",
            "ShapeDef(parts: [ShapePart(shape: Rect(x: 0.0, y: 0.0, width: 32.0, height: 16.0), fill: "
            "Some(Vertical(top: (1.0, 1.0, 1.0, 1.0), bottom: (0.2, 0.2, 0.3, 1.0))), stroke: "
            "Some(StrokeDef(color: (0.0, 0.0, 0.0, 1.0), width: 2.0))), (shape: Ring(center: (0.0, 0.0), inner: 6, "
            "outer: 10.0f64), fill: Some(Radial(inner: (1.0, 1.0, 1.0, 1.0), outer: (0.0, 0.4, 1.0, 0.0)))), (shape: "
            "Line(width: 3.0, to: (20.0, 0.0), from: (0.0, 0.0,)), fill: Some(Solid(color: (1.0, 1.0, 1.0, 1.0))))], "
            "curve_segments: Some(48))")
            .value();
    ASSERT_EQ(def.parts.size(), 3u);
    EXPECT_EQ(def.parts[0].shape, ShapeGeom(RectGeom{0, 0, 32, 16}));
    // The colour literals carry an f suffix because colours are stored as floats: 0.2 as a double
    // would not equal the nearest float. Geometry and stroke widths are doubles.
    EXPECT_EQ(def.parts[0].fill, FillDef(VerticalFill{{1, 1, 1, 1}, {0.2f, 0.2f, 0.3f, 1}}));
    EXPECT_EQ(def.parts[0].stroke, (StrokeDef{{0, 0, 0, 1}, 2.0}));
    EXPECT_EQ(def.parts[1].shape, ShapeGeom(RingGeom{{0, 0}, 6.0, 10.0}));
    // The Ring part leaves stroke out, and an omitted optional field reads the same as None.
    EXPECT_EQ(def.parts[1].stroke, std::nullopt);
    EXPECT_EQ(def.parts[2].shape, ShapeGeom(LineGeom{{0, 0}, {20, 0}, 3.0}));
    EXPECT_EQ(def.curve_segments, 48u);
    // Values are read as written; only the asset build checks them.
    const ShapeDef odd = build_component<ShapeDef>(
                             "ShapeDef",
                             "(parts: [(shape: Polygon(points: []), fill: None), (shape: Circle(center: (0.0, 0.0), "
                             "radius: -3.0))], curve_segments: Some(0))")
                             .value();
    EXPECT_EQ(odd.parts[0].shape, ShapeGeom(PolygonGeom{}));
    EXPECT_EQ(odd.parts[1].shape, ShapeGeom(CircleGeom{{0, 0}, -3.0}));
    // Some(0) stays a given count of 0 and does not turn into an absent one. tessellate_shape
    // later refuses it, since a given count must lie in 3..=360.
    EXPECT_EQ(odd.curve_segments, 0u);
    // Leaving curve_segments out means the count is chosen from each curve's radius. An empty
    // parts list is also readable here, although tessellate_shape demands at least one part.
    EXPECT_EQ(build_component<ShapeDef>("ShapeDef", "(parts: [])")->curve_segments, std::nullopt);
}

// The path in parentheses leads to the fault through fields, list indices and enum variants. For a
// missing or unknown field the path ends with that field's name, while a duplicate field is
// reported on the enclosing struct or variant. Tuple elements count from 0, so points[3][1] is the
// second coordinate of the fourth point.
TEST(ShapeDefTest, ReportsTheFirstFaultAtItsFieldPath) {
    const ErrorCase cases[] = {
        {"(parts: [(shape: Circle(center: (0.0, 0.0)), fill: None)])",
         "[mod demo] defs/a.ron:2:47 (components.ShapeDef.parts[0].shape.Circle.radius): Unexpected missing field "
         "named `radius` in `Circle`"},
        {"(parts: [(shape: Rect(width: 4.0, height: 2.0), fill: None)])",
         "[mod demo] defs/a.ron:2:50 (components.ShapeDef.parts[0].shape.Rect.x): Unexpected missing field named `x` "
         "in `Rect`"},
        {"(parts: [(shape: Circle(center: (0.0, 0.0), radius: 8.0, color: 1.0))])",
         "[mod demo] defs/a.ron:2:62 (components.ShapeDef.parts[0].shape.Circle.color): Unexpected field named `color` "
         "in `Circle`, expected either `center` or `radius` instead"},
        {"(parts: [(shape: Circle(center: (0.0, 0.0), radius: 1.0, radius: 2.0))])",
         "[mod demo] defs/a.ron:2:62 (components.ShapeDef.parts[0].shape.Circle): Unexpected duplicate field named "
         "`radius` in `Circle`"},
        {"(parts: [(shape: Square(size: 1.0))])",
         "[mod demo] defs/a.ron:2:22 (components.ShapeDef.parts[0].shape): Unexpected variant named `Square` in enum "
         "`ShapeGeom`, expected one of `Rect`, `Circle`, `Ring`, `Ellipse`, `Polygon`, `Polyline`, or `Line` instead"},
        {"(parts: [(shape: circle(center: (0.0, 0.0), radius: 1.0))])",
         "[mod demo] defs/a.ron:2:22 (components.ShapeDef.parts[0].shape): Unexpected variant named `circle` in enum "
         "`ShapeGeom`, expected one of `Rect`, `Circle`, `Ring`, `Ellipse`, `Polygon`, `Polyline`, or `Line` instead"},
        {"(parts: [(shape: Circle, fill: None)])",
         "[mod demo] defs/a.ron:2:28 (components.ShapeDef.parts[0].shape.Circle): Expected opening `(`"},
        {"(parts: [(shape: Circle(center: (0.0, 0.0), radius: 8.0f32))])",
         "[mod demo] defs/a.ron:2:57 (components.ShapeDef.parts[0].shape.Circle.radius): Expected a 64-bit floating "
         "point number but found the number `8.0f32` instead"},
        {"(parts: [(shape: Circle(center: [1.0, 2.0], radius: 1.0))])",
         "[mod demo] defs/a.ron:2:37 (components.ShapeDef.parts[0].shape.Circle.center): Expected opening `(`"},
        {"(parts: [(shape: Circle(center: (1.0), radius: 1.0))])",
         "[mod demo] defs/a.ron:2:41 (components.ShapeDef.parts[0].shape.Circle.center): Expected an array of length 2 "
         "but found one element instead"},
        {"(parts: [(shape: Circle(center: (1.0, 2.0, 3.0), radius: 1.0))])",
         "[mod demo] defs/a.ron:2:48 (components.ShapeDef.parts[0].shape.Circle.center): Expected closing `)`"},
        {"(parts: [(shape: Polygon(points: [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, x)]))])",
         "[mod demo] defs/a.ron:2:81 (components.ShapeDef.parts[0].shape.Polygon.points[3][1]): Expected float"},
        {"(curve_segments: Some(24))",
         "[mod demo] defs/a.ron:2:30 (components.ShapeDef.parts): Unexpected missing field named `parts` in "
         "`ShapeDef`"},
        {"(parts: [], curve_segments: Some(-1))",
         "[mod demo] defs/a.ron:2:38 (components.ShapeDef.curve_segments): Integer is out of bounds"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Solid(color: (1.0, 1.0, 1.0, 1.0)))])",
         "[mod demo] defs/a.ron:2:75 (components.ShapeDef.parts[0].fill): Expected option"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Horizontal(color: (1.0, 1.0, 1.0, "
         "1.0))))])",
         "[mod demo] defs/a.ron:2:80 (components.ShapeDef.parts[0].fill): Unexpected variant named `Horizontal` in "
         "enum `FillDef`, expected one of `Solid`, `Vertical`, or `Radial` instead"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Vertical(top: (1.0, 1.0, 1.0, "
         "1.0))))])",
         "[mod demo] defs/a.ron:2:114 (components.ShapeDef.parts[0].fill.Vertical.bottom): Unexpected missing field "
         "named `bottom` in `Vertical`"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Vertical(top: (1.0, 1.0, x, 1.0), "
         "bottom: (0.0, 0.0, 0.0, 1.0))))])",
         "[mod demo] defs/a.ron:2:105 (components.ShapeDef.parts[0].fill.Vertical.top[2]): Expected float"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), stroke: Some((color: (0.0, 0.0, 0.0, "
         "1.0))))])",
         "[mod demo] defs/a.ron:2:110 (components.ShapeDef.parts[0].stroke.width): Unexpected missing field named "
         "`width` in `StrokeDef`"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), stroke: Some((width: 2.0)))])",
         "[mod demo] defs/a.ron:2:93 (components.ShapeDef.parts[0].stroke.color): Unexpected missing field named "
         "`color` in `StrokeDef`"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), layer: 1)])",
         "[mod demo] defs/a.ron:2:69 (components.ShapeDef.parts[0].layer): Unexpected field named `layer` in "
         "`ShapePart`, expected one of `shape`, `fill`, or `stroke` instead"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Solid(color: (1.0, 1.0, 1.0))))])",
         "[mod demo] defs/a.ron:2:107 (components.ShapeDef.parts[0].fill.Solid.color): Expected an array of length 4 "
         "but found 3 elements instead"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Solid(color: [1.0, 1.0, 1.0, "
         "1.0])))])",
         "[mod demo] defs/a.ron:2:93 (components.ShapeDef.parts[0].fill.Solid.color): Expected opening `(`"},
        {"(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Solid(color: (1.0, 1.0, 1.0, 1.0, "
         "1.0))))])",
         "[mod demo] defs/a.ron:2:114 (components.ShapeDef.parts[0].fill.Solid.color): Expected closing `)`"},
        {"Shape(parts: [])",
         "[mod demo] defs/a.ron:2:5 (components.ShapeDef): Expected struct `ShapeDef` but found `Shape`"},
    };
    // The input is streamed into the failure message because the expected text alone does not show
    // which case broke.
    for (const ErrorCase& c : cases) EXPECT_EQ(build_error<ShapeDef>("ShapeDef", c.text), c.expected) << c.text;
}

TEST(ShapeVisualTest, ReadsWithDefaultsAndResolvesTheShape) {
    // The order of the names matters: "demo:other" comes second and is expected to resolve to
    // DefId 1, so swapping them would break the check below.
    const auto context = ref_context({"demo:coin", "demo:other"});
    const ShapeVisual plain = build_component<ShapeVisual>("ShapeVisual", R"((shape: "demo:other"))", context).value();
    EXPECT_EQ(plain.shape.resolved, quillon_defs::DefId{1});
    // Only shape is required. The defaults leave the mesh unchanged: white as the tint, layer 0,
    // no rotation and scale 1 on both axes.
    EXPECT_EQ(plain.color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(plain.layer, 0);
    EXPECT_EQ(plain.rotation, 0.0f);
    EXPECT_EQ(plain.scale, (std::array<float, 2>{1, 1}));
    const ShapeVisual full =
        build_component<ShapeVisual>(
            "ShapeVisual",
            R"(ShapeVisual(shape: "demo:coin", color: (1.0, 0.8, 0.2, 1.0), layer: -3, rotation: 0.5, scale: (0.0, 1.0)))",
            context)
            .value();
    EXPECT_EQ(full.layer, -3);
    // A scale of 0 is accepted while reading, just as odd geometry is; validate_shape_visual is
    // the step that refuses it.
    EXPECT_EQ(full.scale, (std::array<float, 2>{0, 1}));
    // An unresolved reference is reported at column 5, the start of the component's value, and not
    // at the string itself. A reference without a mod prefix is a form error instead and points at
    // the string, as the "coin" case below shows with column 13.
    EXPECT_EQ(build_error<ShapeVisual>("ShapeVisual", R"((shape: "demo:gone"))", context),
              "[mod demo] defs/a.ron:2:5 (components.ShapeVisual.shape): unknown def 'demo:gone'");
    // These cases repeat the reader's general rules for this type: a required field, fixed tuple
    // lengths, integer range and unknown names. The layer 3000000000 is refused because it exceeds
    // 2147483647, the largest signed 32-bit value, while a negative layer such as -3 is fine.
    const ErrorCase cases[] = {
        {"(color: (1.0, 1.0, 1.0, 1.0), layer: 2)",
         "[mod demo] defs/a.ron:2:43 (components.ShapeVisual.shape): Unexpected missing field named `shape` in "
         "`ShapeVisual`"},
        {"(shape: \"coin\")",
         "[mod demo] defs/a.ron:2:13 (components.ShapeVisual.shape): expected a def reference in 'mod:name' form"},
        {"(shape: \"demo:coin\", color: (1.0, 1.0, 1.0))",
         "[mod demo] defs/a.ron:2:47 (components.ShapeVisual.color): Expected an array of length 4 but found 3 "
         "elements instead"},
        {"(shape: \"demo:coin\", scale: (2.0))",
         "[mod demo] defs/a.ron:2:37 (components.ShapeVisual.scale): Expected an array of length 2 but found one "
         "element instead"},
        {"(shape: \"demo:coin\", layer: 3000000000)",
         "[mod demo] defs/a.ron:2:33 (components.ShapeVisual.layer): Integer is out of bounds"},
        {"(shape: \"demo:coin\", tint: (1.0, 0.0, 0.0, 1.0))",
         "[mod demo] defs/a.ron:2:26 (components.ShapeVisual.tint): Unexpected field named `tint` in `ShapeVisual`, "
         "expected one of `shape`, `color`, `layer`, `rotation`, or `scale` instead"},
    };
    // The context is passed in every case so that "demo:coin" resolves and the fault under test is
    // the one reported.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(build_error<ShapeVisual>("ShapeVisual", c.text, context), c.expected) << c.text;
}

}  // namespace
}  // namespace quillon_render::shapes
