/*
 * Follows a shape from its definition to a mesh ready for drawing. Validation names the first
 * broken rule, curves become paths with a segment count, fills give each vertex a colour, and
 * tessellation joins all parts into one indexed mesh within a vertex budget. shape_mesh puts a
 * content-keyed cache in front of tessellation, and validate_shape_visual finally looks up a built
 * mesh for a placed visual. Expected areas and colours are worked out from the geometry, so the
 * tests mostly do not depend on how the tessellator cuts its triangles.
 */
#include "quillon_render/shapes.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillon_render::shapes {
namespace {

using testing::LogCapture;

const Color WHITE{1, 1, 1, 1};

// Sets the fill alone, while stroked sets the stroke alone, so a case meets the rules of one kind
// of paint at a time.
ShapePart filled(ShapeGeom geom, FillDef fill = SolidFill{WHITE}) {
    return ShapePart{std::move(geom), fill, std::nullopt};
}

ShapePart stroked(ShapeGeom geom, double width, Color color = WHITE) {
    return ShapePart{std::move(geom), std::nullopt, StrokeDef{color, width}};
}

// Sums half the absolute cross product of two edges per triangle: corners (0,0), (4,0), (0,3) give
// 0.5 * (4 * 3 - 0 * 0) = 6. Taking the absolute value keeps triangles of opposite winding from
// cancelling out, but it also counts overlapping triangles twice. A mesh without indices has area
// 0.
double mesh_area(const ShapeMesh& mesh) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const auto& a = mesh.vertices[mesh.indices[i]].position;
        const auto& b = mesh.vertices[mesh.indices[i + 1]].position;
        const auto& c = mesh.vertices[mesh.indices[i + 2]].position;
        sum += std::abs(
            0.5 * ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1])));
    }
    return sum;
}

TEST(ValidateShapePartTest, ReportsTheFirstBrokenRule) {
    const double inf = INFINITY;
    struct Case {
        ShapePart part;
        std::optional<std::string> message;
    };
    // Several cases break two rules at once to fix the order of the checks. The two-point polygon
    // containing inf reports its point count before its coordinates, a stroke of width 0 with a
    // NaN colour reports the width, and a radial fill with two bad colours reports inner. Colours
    // outside 0 to 1 are valid here because they are clamped later; only non-finite ones are
    // refused. An absent message means the part is valid.
    const Case cases[] = {
        {ShapePart{RectGeom{0, 0, 1, 1}, std::nullopt, std::nullopt}, "fill and stroke cannot both be absent"},
        {filled(RectGeom{0, 0, 1, 1}), std::nullopt},
        {filled(RectGeom{0, inf, 1, 1}), "shape: rect coordinates must be finite"},
        {filled(RectGeom{0, 0, 0, 5}), "shape: rect width/height must be > 0"},
        {filled(CircleGeom{{0, NAN}, 1}), "shape: circle coordinates must be finite"},
        {filled(CircleGeom{{0, 0}, -3}), "shape: circle radius must be > 0"},
        {filled(RingGeom{{0, 0}, 9, 2}), "shape: ring radii must satisfy 0 < inner < outer"},
        {filled(RingGeom{{0, 0}, 0, 5}), "shape: ring radii must satisfy 0 < inner < outer"},
        {filled(RingGeom{{0, 0}, 1, inf}), "shape: ring coordinates must be finite"},
        {filled(EllipseGeom{{0, 0}, {1, 0}}), "shape: ellipse radii must be > 0"},
        {filled(EllipseGeom{{inf, 0}, {1, 1}}), "shape: ellipse coordinates must be finite"},
        {filled(PolygonGeom{{{0, 0}, {inf, 1}}}), "shape: polygon needs at least 3 points"},
        {filled(PolygonGeom{{{0, 0}, {inf, 1}, {1, 1}}}), "shape: polygon coordinates must be finite"},
        {filled(PolylineGeom{{{0, 0}}, 1}), "shape: polyline needs at least 2 points"},
        {filled(PolylineGeom{{{0, 0}, {1, 1}}, inf}), "shape: polyline coordinates must be finite"},
        {filled(PolylineGeom{{{0, 0}, {1, 1}}, 0}), "shape: polyline width must be > 0"},
        {filled(LineGeom{{0, 0}, {1, 1}, inf}), "shape: line coordinates must be finite"},
        {filled(LineGeom{{0, 0}, {1, 1}, -1}), "shape: line width must be > 0"},
        {filled(RectGeom{0, 0, 1, 1}, SolidFill{{1, 1, INFINITY, 1}}), "fill.color must be finite"},
        {filled(RectGeom{0, 0, 1, 1}, VerticalFill{{1, 1, 1, 1}, {NAN, 1, 1, 1}}), "fill.bottom must be finite"},
        {filled(RectGeom{0, 0, 1, 1}, RadialFill{{NAN, 1, 1, 1}, {NAN, 1, 1, 1}}), "fill.inner must be finite"},
        {filled(RectGeom{0, 0, 1, 1}, SolidFill{{1.5f, -2, 1, 1}}), std::nullopt},
        {stroked(LineGeom{{0, 0}, {1, 1}, 1}, 1), "stroke is not supported on Line/Polyline"},
        {stroked(PolylineGeom{{{0, 0}, {1, 1}}, 1}, 1), "stroke is not supported on Line/Polyline"},
        {stroked(RectGeom{0, 0, 1, 1}, 0, {NAN, 0, 0, 1}), "stroke.width must be finite and > 0"},
        {stroked(RectGeom{0, 0, 1, 1}, inf), "stroke.width must be finite and > 0"},
        {stroked(RectGeom{0, 0, 1, 1}, 1, {NAN, 0, 0, 1}), "stroke.color must be finite"},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_shape_part(c.part), c.message) << c.message.value_or("ok");
}

TEST(ShapeGeometryTest, CurvesChooseTheirSegmentsFromTheRadius) {
    struct Case {
        std::optional<std::uint32_t> given;
        double radius;
        std::uint32_t segments;
    };
    // A count chosen from the radius stays within 12 to 360. In between it grows roughly with the
    // square root of the radius: going from 100 to 10000 raises it from 32 to 315, about tenfold.
    // A given count is taken as it is, so 5 is not lifted to 12 and a radius of 0.1 can still have
    // 360.
    const Case cases[] = {
        {std::nullopt, 0.4, 12}, {std::nullopt, 0.5, 12},    {std::nullopt, 10, 12},     {std::nullopt, 16, 13},
        {std::nullopt, 100, 32}, {std::nullopt, 10000, 315}, {std::nullopt, 20000, 360}, {5u, 100, 5},
        {360u, 0.1, 360}};
    for (const Case& c : cases) EXPECT_EQ(curve_segment_count(c.given, c.radius), c.segments) << c.radius;

    const auto sizes = [](const quillon_tess::Path& path) {
        std::vector<std::size_t> out;
        for (const auto& sub : path.sub_paths()) out.push_back(sub.points.size());
        return out;
    };
    // The outer circle comes first, and each circle picks its count from its own radius: 100 gives
    // 32 and 0.4 gives 12. A given count applies to both.
    EXPECT_EQ(sizes(shape_path(RingGeom{{0, 0}, 0.4, 100}, std::nullopt)), (std::vector<std::size_t>{32, 12}));
    EXPECT_EQ(sizes(shape_path(RingGeom{{0, 0}, 6, 10}, std::nullopt)), (std::vector<std::size_t>{12, 12}));
    EXPECT_EQ(sizes(shape_path(RingGeom{{0, 0}, 6, 10}, 5u)), (std::vector<std::size_t>{5, 5}));
    // An ellipse goes by its larger radius, here 100, and so gets 32 points like a circle of that
    // size.
    EXPECT_EQ(sizes(shape_path(EllipseGeom{{0, 0}, {100, 2}}, std::nullopt)), (std::vector<std::size_t>{32}));
    // A polygon whose last point repeats the first is closed once.
    const auto polygon = shape_path(PolygonGeom{{{0, 0}, {4, 0}, {4, 4}, {0, 0}}}, std::nullopt);
    EXPECT_EQ(sizes(polygon), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(polygon.sub_paths()[0].closed);
    EXPECT_FALSE(shape_path(LineGeom{{0, 0}, {1, 0}, 1}, std::nullopt).sub_paths()[0].closed);
    // The circle's first point is at angle 0.
    EXPECT_EQ(shape_path(CircleGeom{{1, 2}, 3}, 4u).sub_paths()[0].points[0], (quillon_tess::Point{4, 2}));
    // Bounds are min x, min y, max x, max y of the bare points: the line's width of 10 adds
    // nothing, and its ends may come in any order.
    EXPECT_EQ(shape_bounds(LineGeom{{5, 1}, {-2, 3}, 10}), (std::array<double, 4>{-2, 1, 5, 3}));
    // Only the outer radius counts: 1 - 3 = -2 and 1 + 3 = 4 on both axes.
    EXPECT_EQ(shape_bounds(RingGeom{{1, 1}, 2, 3}), (std::array<double, 4>{-2, -2, 4, 4}));
}

TEST(ShapeColorTest, FillsBlendTheirClampedColoursAcrossTheBox) {
    const ShapeGeom square = RectGeom{0, 0, 10, 10};
    const VerticalFill vertical{{1, 0, 0, 1}, {0, 0, 1, 1}};
    EXPECT_EQ(fill_color_at(vertical, square, 3, 0), (std::array<double, 4>{1, 0, 0, 1}));
    EXPECT_EQ(fill_color_at(vertical, square, 3, 10), (std::array<double, 4>{0, 0, 1, 1}));
    EXPECT_EQ(fill_color_at(vertical, square, 3, 5), (std::array<double, 4>{0.5, 0, 0.5, 1}));
    // The position is clamped to the box, so y = 20 in a box of height 10 gives the bottom colour
    // and does not extrapolate past it.
    EXPECT_EQ(fill_color_at(vertical, square, 3, 20), (std::array<double, 4>{0, 0, 1, 1}));
    // A box without height shows `top`.
    EXPECT_EQ(fill_color_at(vertical, LineGeom{{0, 5}, {20, 5}, 3}, 3, 6), (std::array<double, 4>{1, 0, 0, 1}));
    const RadialFill radial{{1, 1, 1, 1}, {0, 0.4f, 1, 0}};
    const ShapeGeom ring = RingGeom{{0, 0}, 6, 10};
    // The blend runs from the centre to the outer radius, not from the ring's inner edge. At
    // distance 6 of 10 the share of the outer colour is 0.6, so red is 1 * 0.4 + 0 * 0.6 = 0.4,
    // and alpha likewise.
    const auto inner_edge = fill_color_at(radial, ring, 6, 0);
    EXPECT_NEAR(inner_edge[0], 0.4, 1e-12);
    EXPECT_NEAR(inner_edge[3], 0.4, 1e-12);
    // The expected value is double(0.4f) because the stored float is widened; a plain 0.4 would
    // differ in the last digits.
    EXPECT_EQ(fill_color_at(radial, ring, 0, 10), (std::array<double, 4>{0, double(0.4f), 1, 0}));
    EXPECT_EQ(fill_color_at(SolidFill{{1.5f, -1, 0.5f, 2}}, square, 0, 0), (std::array<double, 4>{1, 0, 0.5, 1}));
    // sRGB to linear: the linear segment, the power segment, alpha untouched.
    const auto linear = srgb_to_linear_f64({0.04, 0.5, 1.0, 0.5});
    EXPECT_FLOAT_EQ(linear[0], float(0.04 / 12.92));
    EXPECT_FLOAT_EQ(linear[1], float(std::pow((0.5 + 0.055) / 1.055, 2.4)));
    EXPECT_FLOAT_EQ(linear[2], 1.0f);
    EXPECT_EQ(linear[3], 0.5f);
}

TEST(TessellateShapeTest, PartsBecomeOneMeshOfLinearColours) {
    // A diamond with a vertical gradient from red to blue: its middle corners get the
    // linear colour of the sRGB midpoint.
    const ShapeDef diamond{
        {filled(PolygonGeom{{{5, 0}, {10, 5}, {5, 10}, {0, 5}}}, VerticalFill{{1, 0, 0, 1}, {0, 0, 1, 1}})},
        std::nullopt};
    const ShapeMesh mesh = tessellate_shape(diamond).value();
    // The diagonals of the diamond are both 10 long, so its area is 10 * 10 / 2 = 50.
    EXPECT_NEAR(mesh_area(mesh), 50.0, 1e-9);
    // Colours are blended first and converted afterwards: 0.5 becomes about 0.214 in linear light.
    // Converting the two ends first and then averaging would give 0.5 and fail the comparison.
    const auto mid = srgb_to_linear_f64({0.5, 0, 0.5, 1});
    int top = 0, middle = 0, bottom = 0;
    for (const ShapeVertex& v : mesh.vertices) {
        if (v.position[1] == 0) {
            EXPECT_EQ(v.color, (std::array<float, 4>{1, 0, 0, 1}));
            ++top;
        } else if (v.position[1] == 10) {
            EXPECT_EQ(v.color, (std::array<float, 4>{0, 0, 1, 1}));
            ++bottom;
        } else if (v.position[1] == 5) {
            EXPECT_EQ(v.color, mid);
            ++middle;
        }
    }
    // The four corners appear once each, so triangles share vertices through the index list and do
    // not carry copies.
    EXPECT_EQ(top, 1);
    EXPECT_EQ(middle, 2);
    EXPECT_EQ(bottom, 1);

    // A ring has a hole; its stroke comes after its fill in one colour.
    const ShapeDef ring{{ShapePart{RingGeom{{0, 0}, 4, 8}, SolidFill{{0, 1, 0, 1}}, StrokeDef{{2, 0, 0, 1}, 1}}}, 24u};
    const ShapeMesh ring_mesh = tessellate_shape(ring).value();
    const double n = 24.0;
    // A regular polygon with n corners on radius r has the area 0.5 * n * r * r * sin(2 * pi / n).
    // With n = 24 the outer one minus the inner one is 12 * (64 - 16) * 0.2588, about 149.1, which
    // is less than the true ring because chords cut inside the outer circle.
    const double polygon = [&](double r) { return 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n); }(8) -
                           0.5 * n * 16 * std::sin(2 * std::numbers::pi / n);
    bool stroke_seen = false;
    double fill_area = 0.0;
    // A triangle is assigned to fill or stroke by the colour of its first vertex, which is enough
    // because both paints are solid.
    for (std::size_t i = 0; i < ring_mesh.indices.size(); i += 3) {
        const ShapeVertex& a = ring_mesh.vertices[ring_mesh.indices[i]];
        const bool is_stroke = a.color == std::array<float, 4>{1, 0, 0, 1};
        if (!is_stroke) {
            EXPECT_FALSE(stroke_seen) << "fill triangles come before stroke triangles";
            EXPECT_EQ(a.color, (std::array<float, 4>{0, 1, 0, 1}));
            const auto& p = a.position;
            const auto& q = ring_mesh.vertices[ring_mesh.indices[i + 1]].position;
            const auto& r = ring_mesh.vertices[ring_mesh.indices[i + 2]].position;
            fill_area += std::abs(
                0.5 * ((double(q[0]) - p[0]) * (double(r[1]) - p[1]) - (double(r[0]) - p[0]) * (double(q[1]) - p[1])));
        }
        stroke_seen = stroke_seen || is_stroke;
    }
    EXPECT_TRUE(stroke_seen);
    EXPECT_NEAR(fill_area, polygon, 1e-3);
}

TEST(TessellateShapeTest, OpenKindsWithAFillAreRoundCappedBands) {
    const ShapeDef line{{filled(PolylineGeom{{{0, 0}, {10, 0}}, 2})}, std::nullopt};
    const double area = mesh_area(tessellate_shape(line).value());
    // The band itself covers 10 * 2 = 20 and two perfect half-circle caps of radius 1 would add
    // pi. Chords lie inside the circle, so the result must stay below that sum; the estimate that
    // follows is about 22.83.
    EXPECT_LT(area, 20.0 + std::numbers::pi);
    // Caps of half width 1 cut into chords within 0.1 of the circle: four per half turn.
    EXPECT_NEAR(area, 20.0 + 8 * 0.5 * std::sin(std::numbers::pi / 4), 1e-4);
}

TEST(TessellateShapeTest, ReportsRulesAndBudgets) {
    struct Case {
        ShapeDef def;
        std::string message;
    };
    // Fifty circles with 360 outline points each need at least 18000 vertices, more than the
    // budget of 16384. No single circle comes near it, so the budget has to cover the whole shape.
    ShapeDef many{{}, 360u};
    for (int i = 0; i < 50; ++i) many.parts.push_back(filled(CircleGeom{{double(i) * 30, 0}, 10}));
    // A part's message is the one from validate_shape_part with "parts[i]." in front, which is why
    // those messages start with a field name. Rules for the whole shape have no such prefix.
    const Case cases[] = {
        {ShapeDef{{}, std::nullopt}, "parts: at least one part is required"},
        {ShapeDef{{filled(CircleGeom{{0, 0}, 1})}, 2u}, "curve_segments must be in 3..=360"},
        {ShapeDef{{filled(CircleGeom{{0, 0}, 1})}, 361u}, "curve_segments must be in 3..=360"},
        {ShapeDef{{filled(CircleGeom{{0, 0}, 1}), filled(CircleGeom{{0, 0}, -1})}, std::nullopt},
         "parts[1].shape: circle radius must be > 0"},
        {ShapeDef{{stroked(PolylineGeom{{{0, 0}, {1, 1}}, 1}, 1)}, std::nullopt},
         "parts[0].stroke is not supported on Line/Polyline"},
        {ShapeDef{{filled(RectGeom{0, 0, 1, 1}, SolidFill{{INFINITY, 0, 0, 1}})}, std::nullopt},
         "parts[0].fill.color must be finite"},
    };
    for (const Case& c : cases) EXPECT_EQ(tessellate_shape(c.def).error().to_string(), c.message);
    // Both ends of the range 3..=360 are allowed.
    EXPECT_TRUE(tessellate_shape(ShapeDef{{filled(CircleGeom{{0, 0}, 1})}, 3u}).has_value());
    EXPECT_TRUE(tessellate_shape(ShapeDef{{filled(CircleGeom{{0, 0}, 1})}, 360u}).has_value());
    const auto big = tessellate_shape(many);
    ASSERT_FALSE(big.has_value());
    // Only the start and the end of the message are compared, so the exact vertex count may change
    // with the tessellator.
    EXPECT_TRUE(big.error().to_string().ends_with("vertices, over the 16384 budget")) << big.error().to_string();
    EXPECT_TRUE(big.error().to_string().starts_with("shape needs ")) << big.error().to_string();
}

TEST(ShapeMeshTest, IdenticalContentSharesOneMesh) {
    ShapeCache cache;
    const ShapeDef coin{{filled(CircleGeom{{0, 0}, 8})}, std::nullopt};
    const SharedShapeMesh first = shape_mesh(coin, "demo:a", cache).value();
    const SharedShapeMesh again = shape_mesh(coin, "demo:b", cache).value();
    // The def name is not part of the content key, so "demo:b" gets the very object built for
    // "demo:a".
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(cache.size(), 1u);
    ShapeDef nudged = coin;
    // nextafter moves the radius by the smallest possible step, so a key made from rounded values
    // would wrongly merge the two shapes.
    std::get<CircleGeom>(nudged.parts[0].shape).radius = std::nextafter(8.0, 9.0);
    const SharedShapeMesh other = shape_mesh(nudged, "demo:c", cache).value();
    EXPECT_NE(other.get(), first.get());
    // The cache hit in between used up no id; only a newly built mesh takes the next one.
    EXPECT_EQ(other->id, first->id + 1);
    EXPECT_NE(shape_content_key(coin), shape_content_key(nudged));
    ShapeDef segmented = coin;
    // An explicit count of 12 gives a different key from an unset one, even though small radii
    // pick 12 by themselves.
    segmented.curve_segments = 12;
    EXPECT_NE(shape_content_key(coin), shape_content_key(segmented));
}

TEST(ShapeMeshTest, DegenerateShapesAreKeptWithAWarning) {
    LogCapture log;
    ShapeCache cache;
    // The three points lie on one line, so the polygon passes validation but has no area to
    // triangulate.
    const ShapeDef flat{{filled(PolygonGeom{{{0, 0}, {1, 1}, {2, 2}}})}, std::nullopt};
    ::testing::internal::CaptureStdout();
    const SharedShapeMesh mesh = shape_mesh(flat, "demo:flat", cache).value();
    // Nothing may be printed, since the warning belongs in the log. This call also ends the
    // capture, which must happen before another one can start.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(mesh->indices.empty());
    // A second definition of the same content shares the cached mesh and is warned about too.
    const SharedShapeMesh same = shape_mesh(flat, "demo:flat_too", cache).value();
    EXPECT_EQ(same.get(), mesh.get());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARN quillon_render::assets ShapeDef demo:flat tessellates to nothing (degenerate geometry)",
                  "WARN quillon_render::assets ShapeDef demo:flat_too tessellates to nothing (degenerate geometry)"}));
}

TEST(ShapeMeshBuilderTest, TrianglesRepeatingAVertexAreLoggedNotPrinted) {
    LogCapture log;
    ShapeMeshBuilder builder;
    // The paint is set before any vertex is added, and begin_geometry marks the point that
    // abort_geometry later returns to.
    builder.paint_stroke(WHITE);
    builder.begin_geometry();
    ASSERT_TRUE(builder.add_fill_vertex({0, 0}).has_value());
    ASSERT_TRUE(builder.add_fill_vertex({1, 0}).has_value());
    ::testing::internal::CaptureStdout();
    // Indices follow the order in which the vertices were added; naming 0 twice leaves a triangle
    // without area.
    builder.add_triangle(0, 0, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::assets bad triangle 0 0 1"});
    // Aborting cuts back to where the geometry began.
    builder.abort_geometry();
    EXPECT_EQ(builder.vertex_count(), 0u);
    EXPECT_TRUE(builder.take().indices.empty());
}

TEST(ValidateShapeVisualTest, NeedsABuiltShapeAndFiniteValues) {
    // The table holds a mesh for id 3 only. An empty mesh is enough, because the lookup depends on
    // the id and not on the content.
    ShapeTable table;
    table[quillon_defs::DefId{3}] = std::make_shared<const ShapeMesh>();
    ShapeVisual visual;
    visual.shape.id = "demo:coin";
    visual.shape.resolved = quillon_defs::DefId{3};
    // The base visual has to pass, and its negative scale shows that mirroring is allowed.
    visual.scale = {-1, 1};
    visual.layer = 4;
    const ShapeVisualInstance instance = validate_shape_visual(visual, table).value();
    EXPECT_EQ(instance.mesh.get(), table[quillon_defs::DefId{3}].get());
    EXPECT_EQ(instance.layer, 4);
    // Each refusal changes one value on a fresh copy of the valid visual, so the message can only
    // come from that change.
    const auto refused = [&](auto change, std::string_view message) {
        ShapeVisual v = visual;
        change(v);
        EXPECT_EQ(validate_shape_visual(v, table).error().to_string(), message);
    };
    refused([](ShapeVisual& v) { v.shape.resolved.reset(); }, "ShapeVisual.shape must reference a concrete ShapeDef");
    // An id that resolved but has no built mesh in the table is reported exactly like an
    // unresolved reference.
    refused([](ShapeVisual& v) { v.shape.resolved = quillon_defs::DefId{4}; },
            "ShapeVisual.shape must reference a concrete ShapeDef");
    // A zero scale is an error at this stage, whereas build_shape_instances silently skips a draw
    // that has one.
    refused([](ShapeVisual& v) { v.scale = {0, 1}; }, "invalid ShapeVisual transform/color");
    refused([](ShapeVisual& v) { v.scale = {1, INFINITY}; }, "invalid ShapeVisual transform/color");
    refused([](ShapeVisual& v) { v.color[2] = NAN; }, "invalid ShapeVisual transform/color");
    refused([](ShapeVisual& v) { v.rotation = NAN; }, "invalid ShapeVisual transform/color");
}

}  // namespace
}  // namespace quillon_render::shapes
