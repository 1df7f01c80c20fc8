/*
 * Checks how mesh and model definitions are read from component text into `Mesh3dDef` and
 * `ModelDef`. A mesh holds one shape out of a variant plus a colour; a model holds a path, a scale
 * and an up axis. Reading settles syntax, field names and number types, while sizes, counts and
 * file extensions pass through unchecked. Unknown fields are refused at the top level of a
 * definition but skipped inside a shape, and the error tests pin both behaviours down to the
 * column.
 */
#include "quillon_render/mesh3d_defs.hpp"

#include "render_fixture.hpp"

#include <quillon_core/color.hpp>

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::defs {
namespace {

using namespace primitive;
using testing::build_component;
using testing::build_error;

// A text to be refused and the complete message it should give. One table row in the extrude test
// expects `ok` instead, which `build_error` yields when the text builds.
struct ErrorCase {
    std::string_view text;
    std::string_view expected;
};

// For texts expected to build; faults go through `build_error`, which returns the message for
// comparison.
Mesh3dDef mesh(std::string_view text) { return build_component<Mesh3dDef>("Mesh3dDef", text).value(); }

TEST(Mesh3dDefTest, ReadsEveryKindWithItsDefaults) {
    // The colour left out of the text defaults to opaque white.
    EXPECT_EQ(mesh("Mesh3dDef(source: Cuboid(size: (1, 2, 3)))"), (Mesh3dDef{Cuboid{{1, 2, 3}}, {1, 1, 1, 1}}));
    EXPECT_EQ(mesh("(source: Cuboid(size: (1, 2, 3)))").source, Primitive3d(Cuboid{{1, 2, 3}}));
    // Holds just the shape's text; the loop below wraps it in `(source: ...)` so that the rows
    // stay short.
    struct Case {
        std::string_view source;
        Primitive3d expected;
    };
    // Fields are matched by name, not position: `PlaneSubdivided` is written with its cells first,
    // yet its size comes first in the struct. Leaving out `caps` gives `Caps::Both`, and an import
    // without scale or axis gets 1.0 and Y. The last row combines a zero size, which is kept, with
    // an unknown field whose list value is skipped.
    const Case cases[] = {
        {"Plane(size: (4.0, 2.5))", Plane{{4, 2.5f}}},
        {"PlaneSubdivided(cells: (8, 4), size: (1, 1))", PlaneSubdivided{{1, 1}, {8, 4}}},
        {"Grid(size: (10, 10), cells: 5, line_width: 0.05)", Grid{{10, 10}, 5, 0.05f}},
        {"Cylinder(radius: 1, height: 2, segments: 16)", Cylinder{1, 2, 16, Caps::Both}},
        {"Cylinder(radius: 0.5, height: 2.0, segments: 24, caps: Top)", Cylinder{0.5f, 2, 24, Caps::Top}},
        // caps is no field of Cone: skipped with its value.
        {"Cone(radius: 1, height: 2, segments: 12, caps: Both)", Cone{1, 2, 12}},
        {"Prism(sides: 6, radius: 1, height: 1)", Prism{6, 1, 1}},
        {"UvSphere(radius: 1, rings: 8, segments: 16)", UvSphere{1, 8, 16}},
        // Values are read as written: the limits are the builder's.
        {"Icosphere(radius: 1, subdivisions: 9)", Icosphere{1, 9}},
        {"Torus(major: 2, minor: 0.5, major_segments: 24, minor_segments: 12)", Torus{2, 0.5f, 24, 12}},
        {"Import(path: \"models/crate.glb\")", Import{"models/crate.glb", 1.0f, UpAxis::Y}},
        {"Import(path: \"models/crate.glb\", scale: 0.01, up: Z)", Import{"models/crate.glb", 0.01f, UpAxis::Z}},
        {"Cuboid(size: (0, 1, 1), colour: [1, 2])", Cuboid{{0, 1, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mesh("(source: " + std::string(c.source) + ")").source, c.expected) << c.source;
    }
}

TEST(Mesh3dDefTest, ColoursAreReadInSrgbAndHeldLinear) {
    // The four components cover separate cases. White stays exactly 1. The middle value uses the
    // power curve: ((0.5 + 0.055) / 1.055)^2.4 is about 0.214041. The third sits at the end of the
    // linear part: 0.04045 / 12.92 is about 0.0031308. Alpha is not a colour component and stays
    // 0.5.
    const Rgba color = mesh("(source: Plane(size: (1, 1)), color: (1.0, 0.5, 0.04045, 0.5))").color;
    EXPECT_EQ(color, quillon_core::color::srgb_to_linear_rgba(1.0f, 0.5f, 0.04045f, 0.5f));
    EXPECT_EQ(color[0], 1.0f);
    EXPECT_NEAR(color[1], 0.214041f, 1e-6f);
    EXPECT_NEAR(color[2], 0.0031308f, 1e-7f);
    EXPECT_EQ(color[3], 0.5f);
}

TEST(Mesh3dDefTest, ReportsTheFirstFaultAtItsFieldPath) {
    // Columns count from 5, where the text begins. A missing field is reported at the closing
    // parenthesis of its struct, since its absence is known there: for `Cylinder(radius: 1,
    // height: 2)` that is column 43. `Torus()` lacks several fields, and `major` is the one named.
    // A negative count is out of bounds, while 2.5 is not an integer at all. The skipped `extra`
    // value must still be well formed, so its stray bracket fails. Text after the final
    // parenthesis is refused too.
    const ErrorCase cases[] = {
        {"Mesh(source: Cuboid(size: (1, 1, 1)))",
         "[mod demo] defs/a.ron:2:5 (components.Mesh3dDef): Expected struct `Mesh3dDef` but found `Mesh`"},
        {"(source: Plane(size: (1, 1)), color: (1.0, 1.0, 1.0))",
         "[mod demo] defs/a.ron:2:56 (components.Mesh3dDef.color): Expected an array of length 4 but found 3 "
         "elements instead"},
        {"(source: Cuboid(size: 2.0))",
         "[mod demo] defs/a.ron:2:27 (components.Mesh3dDef.source.Cuboid.size): Expected opening `(`"},
        {"(source: Plane(size: (1, 2, 3)))",
         "[mod demo] defs/a.ron:2:33 (components.Mesh3dDef.source.Plane.size): Expected closing `)`"},
        {"(source: Cylinder(radius: 1, height: 2))",
         "[mod demo] defs/a.ron:2:43 (components.Mesh3dDef.source.Cylinder.segments): Unexpected missing field named "
         "`segments` in `Cylinder`"},
        {"(source: Torus())",
         "[mod demo] defs/a.ron:2:20 (components.Mesh3dDef.source.Torus.major): Unexpected missing field named "
         "`major` in `Torus`"},
        {"(source: Prism(radius: 1, height: 1))",
         "[mod demo] defs/a.ron:2:40 (components.Mesh3dDef.source.Prism.sides): Unexpected missing field named "
         "`sides` in `Prism`"},
        {"(source: Sphere(radius: 1))",
         "[mod demo] defs/a.ron:2:14 (components.Mesh3dDef.source): Unexpected variant named `Sphere` in enum "
         "`Primitive3d`, expected one of `Cuboid`, `Plane`, `PlaneSubdivided`, `Grid`, `Cylinder`, `Cone`, `Prism`, "
         "`UvSphere`, `Icosphere`, `Torus`, `Extrude`, or `Import` instead"},
        {"(source: Cuboid)", "[mod demo] defs/a.ron:2:20 (components.Mesh3dDef.source.Cuboid): Expected opening `(`"},
        {"(source: Cylinder(radius: 1, height: 2, segments: -3))",
         "[mod demo] defs/a.ron:2:55 (components.Mesh3dDef.source.Cylinder.segments): Integer is out of bounds"},
        {"(source: Cylinder(radius: 1, height: 2, segments: 2.5))",
         "[mod demo] defs/a.ron:2:55 (components.Mesh3dDef.source.Cylinder.segments): Expected integer"},
        {"(source: Cylinder(radius: 1, radius: 2, height: 2, segments: 3))",
         "[mod demo] defs/a.ron:2:34 (components.Mesh3dDef.source.Cylinder): Unexpected duplicate field named "
         "`radius` in `Cylinder`"},
        {"(source: Plane(size: (1, 1)), colour: (1, 1, 1, 1))",
         "[mod demo] defs/a.ron:2:35 (components.Mesh3dDef.colour): Unexpected field named `colour` in `Mesh3dDef`, "
         "expected either `source` or `color` instead"},
        {"(source: Plane(size: (1, 1)), source: Plane(size: (1, 1)))",
         "[mod demo] defs/a.ron:2:35 (components.Mesh3dDef): Unexpected duplicate field named `source` in "
         "`Mesh3dDef`"},
        {"(source: Import(scale: 2.0))",
         "[mod demo] defs/a.ron:2:31 (components.Mesh3dDef.source.Import.path): Unexpected missing field named `path` "
         "in `Import`"},
        {"(source: Cuboid(size: (1, 1, 1), extra: (1, ])))",
         "[mod demo] defs/a.ron:2:49 (components.Mesh3dDef.source.Cuboid.extra): Unexpected char ']'"},
        {"(source: Plane(size: (1, 1))) x",
         "[mod demo] defs/a.ron:2:35 (components.Mesh3dDef): Non-whitespace "
         "trailing characters"},
        {"(color: (1, 1, 1, 1))",
         "[mod demo] defs/a.ron:2:25 (components.Mesh3dDef.source): Unexpected missing field named `source` in "
         "`Mesh3dDef`"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(build_error<Mesh3dDef>("Mesh3dDef", c.text), c.expected) << c.text;
}

TEST(ExtrudeFormTest, ReadsTheRecordWithItsDefaults) {
    // An outer ring of four points and a second ring of three. Both the roof and its colour are
    // options and need `Some`. `pitch` is not a field of `Extrude`, so it is skipped along with
    // its value.
    const Mesh3dDef def = mesh(
        "(source: Extrude(rings: [[(0.0, 0.0), (8.0, 0.0), (8.0, 5.0), (0.0, 5.0)], [(3.0, 2.0), (5.0, 2.0), "
        "(5.0, 3.0)]], height: 6.0, caps: Bottom, roof: Some(Flat), roof_color: Some((0.55, 0.2, 0.15, 1.0)), "
        "pitch: 30))");
    // `std::get` throws if another shape was read. The reference points into `def`, which
    // therefore has to stay alive for the checks below.
    const auto& extrude = std::get<Extrude>(def.source);
    // Asserted, because the next check indexes the second ring.
    ASSERT_EQ(extrude.rings.size(), 2u);
    EXPECT_EQ(extrude.rings[1][2], (Point2{5, 3}));
    EXPECT_EQ(extrude.height, 6.0f);
    EXPECT_EQ(extrude.caps, Caps::Bottom);
    EXPECT_EQ(extrude.roof, Roof3d(RoofFlat{}));
    // The roof colour goes through the same sRGB to linear conversion as the mesh colour, with its
    // alpha kept.
    EXPECT_EQ(extrude.roof_color, quillon_core::color::srgb_to_linear_rgba(0.55f, 0.2f, 0.15f, 1.0f));
    // A ring of a single point cannot enclose an area but is still read. The omitted fields become
    // base 0, caps on both ends, and no roof or roof colour.
    const Mesh3dDef plain = mesh("(source: Extrude(rings: [[(0, 0)]], height: 2))");
    EXPECT_EQ(std::get<Extrude>(plain.source),
              (Extrude{{Ring{Point2{0, 0}}}, 2.0f, 0.0f, Caps::Both, std::nullopt, std::nullopt}));
    // No rings, zero height and a negative base are kept as written. `None` here is a variant of
    // `Caps`, not an empty option. The gable keeps its height, and the unknown `pitch` inside it
    // is skipped.
    EXPECT_EQ(std::get<Extrude>(mesh("(source: Extrude(rings: [], height: 0, base_y: -1, caps: None, roof: "
                                     "Some(Gabled(height: 2.0, pitch: 30.0))))")
                                    .source),
              (Extrude{{}, 0.0f, -1.0f, Caps::None, Roof3d(RoofGabled{2}), std::nullopt}));
}

TEST(ExtrudeFormTest, ReportsItsFaults) {
    // The path follows the nesting: `rings[0]` gives the index of the faulty ring, and
    // `roof.Gabled.height` passes through the option without mentioning `Some`. Variant names are
    // case sensitive, so `top` is refused. With both required fields absent, `rings` is named
    // before `height`. The last two rows belong together: an unknown `colour` is skipped and the
    // text builds, but the doubled comma in the second one is reported at column 62, where the
    // extra comma stands.
    const ErrorCase cases[] = {
        {"(source: Extrude())",
         "[mod demo] defs/a.ron:2:22 (components.Mesh3dDef.source.Extrude.rings): Unexpected missing field named "
         "`rings` in `Extrude`"},
        {"(source: Extrude(rings: []))",
         "[mod demo] defs/a.ron:2:31 (components.Mesh3dDef.source.Extrude.height): Unexpected missing field named "
         "`height` in `Extrude`"},
        {"(source: Extrude(rings: [(0, 0)], height: 1))",
         "[mod demo] defs/a.ron:2:30 (components.Mesh3dDef.source.Extrude.rings[0]): Expected opening `[`"},
        {"(source: Extrude(rings: [], height: 1, caps: top))",
         "[mod demo] defs/a.ron:2:50 (components.Mesh3dDef.source.Extrude.caps): Unexpected variant named `top` in "
         "enum `Caps`, expected one of `None`, `Top`, `Bottom`, or `Both` instead"},
        {"(source: Extrude(rings: [], height: 1, roof: Some(Mansard)))",
         "[mod demo] defs/a.ron:2:55 (components.Mesh3dDef.source.Extrude.roof): Unexpected variant named `Mansard` in "
         "enum `Roof3d`, expected one of `Flat`, `Gabled`, or `Hipped` instead"},
        {"(source: Extrude(rings: [], height: 1, roof: Some(Gabled)))",
         "[mod demo] defs/a.ron:2:61 (components.Mesh3dDef.source.Extrude.roof.Gabled): Expected opening `(`"},
        {"(source: Extrude(rings: [], height: 1, roof: Some(Gabled())))",
         "[mod demo] defs/a.ron:2:62 (components.Mesh3dDef.source.Extrude.roof.Gabled.height): Unexpected missing "
         "field named `height` in `Gabled`"},
        {"(source: Extrude(rings: [], height: 1, roof: Flat))",
         "[mod demo] defs/a.ron:2:50 (components.Mesh3dDef.source.Extrude.roof): Expected option"},
        {"(source: Extrude(rings: [], height: 1, height: 2))",
         "[mod demo] defs/a.ron:2:44 (components.Mesh3dDef.source.Extrude): Unexpected duplicate field named "
         "`height` in `Extrude`"},
        {"(source: Extrude(rings: [], height: 1, colour: (1.0, 0.0, 0.0, 1.0)))", "ok"},
        {"(source: Extrude(rings: [], height: 1, colour: (1.0, 0.0,, 0.0)))",
         "[mod demo] defs/a.ron:2:62 (components.Mesh3dDef.source.Extrude.colour): Unexpected char ','"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(build_error<Mesh3dDef>("Mesh3dDef", c.text), c.expected) << c.text;
}

TEST(ModelDefTest, ReadsPathScaleAndUpAxis) {
    // Plays the part that `mesh` has for the other tests, kept local since no other test reads a
    // `ModelDef`.
    const auto read = [](std::string_view text) { return build_component<ModelDef>("ModelDef", text).value(); };
    // The path is the one required field; scale and axis take the same defaults as an `Import`
    // shape.
    EXPECT_EQ(read("(path: \"m/a.glb\")"), (ModelDef{"m/a.glb", 1.0f, UpAxis::Y}));
    EXPECT_EQ(read("ModelDef(path: \"m/a.glb\")"), (ModelDef{"m/a.glb", 1.0f, UpAxis::Y}));
    EXPECT_EQ(read("ModelDef(path: \"models/crate.obj\", scale: 0.01, up: Z)"),
              (ModelDef{"models/crate.obj", 0.01f, UpAxis::Z}));
    // Read as written; the import refuses them.
    EXPECT_EQ(read("(path: \"m/a.fbx\", scale: -1)"), (ModelDef{"m/a.fbx", -1.0f, UpAxis::Y}));
    // Unlike a shape inside a mesh, a model refuses the unknown `size`, because here it stands at
    // the top level. Scale is a single number, so a tuple for separate axes fails at its opening
    // parenthesis. The axis accepts uppercase `Y` or `Z` and nothing else, which is why both `X`
    // and lowercase `y` are refused. A repeated path is reported at the second name, column 23, on
    // the component and not on the field.
    const ErrorCase cases[] = {
        {"Model(path: \"m/a.glb\")",
         "[mod demo] defs/a.ron:2:5 (components.ModelDef): Expected struct `ModelDef` but found `Model`"},
        {"()",
         "[mod demo] defs/a.ron:2:6 (components.ModelDef.path): Unexpected missing field named `path` in "
         "`ModelDef`"},
        {"(path: \"m/a.glb\", size: 2)",
         "[mod demo] defs/a.ron:2:23 (components.ModelDef.size): Unexpected field named `size` in `ModelDef`, expected "
         "one of `path`, `scale`, or `up` instead"},
        {"(path: \"m/a.glb\", up: X)",
         "[mod demo] defs/a.ron:2:27 (components.ModelDef.up): Unexpected variant named `X` in enum `UpAxis`, expected "
         "either `Y` or `Z` instead"},
        {"(path: \"m/a.glb\", up: y)",
         "[mod demo] defs/a.ron:2:27 (components.ModelDef.up): Unexpected variant named `y` in enum `UpAxis`, expected "
         "either `Y` or `Z` instead"},
        {"(path: \"m/a.glb\", scale: (2, 2, 2))",
         "[mod demo] defs/a.ron:2:30 (components.ModelDef.scale): Expected float"},
        {"(path: \"m/a.glb\", path: \"m/b.glb\")",
         "[mod demo] defs/a.ron:2:23 (components.ModelDef): Unexpected duplicate field named `path` in `ModelDef`"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(build_error<ModelDef>("ModelDef", c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillon_render::mesh3d::defs
