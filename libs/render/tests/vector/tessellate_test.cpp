/*
 * Feeds hand-built chunks through tessellate_chunk and compares the meshes with counts, areas and
 * colours worked out by hand. The usual path is a ChunkLod placed at chunk (0, 0) of a
 * TableSource, then run for the mesh or failure for the error text. Input coordinates are whole
 * centimetres and mesh positions are metres, so 1000 in a ring is 10 in a vertex. Parts of a layer
 * are appended in drawing order, which is why tests pick out fills, stripes and strokes by index.
 * The last two tests cover the number conversions used for half floats and colour bytes.
 */
#include "quillon_render/vector/tessellate.hpp"

#include "vector_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillon_render::vector::tessellate {
namespace {

using testing::fill_style;
using testing::one_lod;
using testing::rect_cm;
using testing::stroke_area;
using testing::TableSource;
using testing::triangle_area;

constexpr Rgba RED{1, 0, 0, 1};
constexpr Rgba GREY{0.5f, 0.5f, 0.5f, 1};

VectorStyleSet styles_of(std::vector<VectorStyle> styles) { return VectorStyleSet::create(std::move(styles)).value(); }

// Tessellates `lod` as the single level of chunk (0, 0). An error is reported as a test failure
// and an empty mesh comes back, so callers check the layer count before they index into it where a
// layer could be absent.
ChunkMesh run(const ChunkLod& lod, const VectorStyleSet& styles, std::uint8_t key_lod = 0, float tolerance = 0.1f) {
    TableSource source;
    source.chunks[{0, 0}] = one_lod(lod);
    auto mesh = tessellate_chunk(source, styles, ChunkKey{{0, 0}, key_lod}, tolerance);
    EXPECT_TRUE(mesh.has_value()) << mesh.error().to_string();
    return mesh ? std::move(*mesh) : ChunkMesh{};
}

// Gives the error text, or an empty string on success, so a chunk that wrongly succeeds shows up
// as a mismatch with the expected message.
std::string failure(const ChunkLod& lod, const VectorStyleSet& styles) {
    TableSource source;
    source.chunks[{0, 0}] = one_lod(lod);
    auto mesh = tessellate_chunk(source, styles, ChunkKey{{0, 0}, 0}, 0.1f);
    return mesh ? "" : mesh.error().to_string();
}

TEST(TessellateTest, NoDataGivesAnEmptyMeshWhateverTheTolerance) {
    TableSource source;
    source.chunks[{1, 0}] = ChunkData{};  // no levels of detail
    const VectorStyleSet styles;
    for (const int x : {0, 1}) {
        // x = 0 has no entry in the table and x = 1 has a chunk without levels. Tolerance 0 is
        // refused once there is data, so success here shows that the data is looked at before the
        // tolerance.
        auto mesh = tessellate_chunk(source, styles, ChunkKey{{x, 0}, 0}, 0.0f);
        ASSERT_TRUE(mesh.has_value());
        EXPECT_TRUE(mesh->empty());
    }
    // The source's own error must come through with its text unchanged.
    source.failing.insert({2, 0});
    auto failed = tessellate_chunk(source, styles, ChunkKey{{2, 0}, 0}, 1.0f);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(), "no such district");
}

TEST(TessellateTest, ToleranceMustBePositiveWhenThereIsData) {
    TableSource source;
    source.chunks[{0, 0}] = one_lod(ChunkLod{});
    const VectorStyleSet styles;
    // NaN and infinity need their own check: `tolerance <= 0` is false for both, so that test
    // alone would let them through.
    for (const float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        auto mesh = tessellate_chunk(source, styles, ChunkKey{{0, 0}, 0}, bad);
        ASSERT_FALSE(mesh.has_value()) << bad;
        EXPECT_EQ(mesh.error().to_string(), "tessellation tolerance must be positive");
    }
    // There is no lower limit above zero: even the smallest positive float is accepted. The level
    // is empty, so no curve has to be split that finely.
    EXPECT_TRUE(tessellate_chunk(source, styles, ChunkKey{{0, 0}, 0}, std::numeric_limits<float>::denorm_min()));
}

TEST(TessellateTest, PolygonFillsKeepTheirAreaAndColour) {
    const VectorStyleSet styles = styles_of({fill_style(GREY, 3)});
    struct Case {
        const char* name;
        std::vector<std::vector<CentimetrePoint>> rings;
        double area;
        std::size_t vertices;
        std::size_t indices;
    };
    auto closed = rect_cm(0, 0, 1000, 1000);
    // A ring may repeat its first point at the end. The repeat is dropped, so the counts equal
    // those of the open ring.
    closed.push_back(closed.front());
    // The square is 10 m × 10 m = 100 m², and the 5 m hole leaves 75. With the hole, the cuts at y
    // 2.5 and 7.5 give one quad below, two beside and one above: 4 × 6 = 24 indices. The 12
    // vertices are 8 corners and 4 points on the outer sides. The bow tie has 4 corners, the
    // crossing at (5, 5) and a point at y 5 on each upright side, so 7 vertices and 4 triangles.
    // Listing the hole first changes nothing, so the order of rings does not matter.
    const Case cases[] = {
        {"square", {rect_cm(0, 0, 1000, 1000)}, 100.0, 4, 6},
        {"square with its closing point", {closed}, 100.0, 4, 6},
        // Three slabs: the outer edges get a vertex at each of the hole's two heights.
        {"square with a hole", {rect_cm(0, 0, 1000, 1000), rect_cm(250, 250, 750, 750)}, 75.0, 12, 24},
        {"hole listed first", {rect_cm(250, 250, 750, 750), rect_cm(0, 0, 1000, 1000)}, 75.0, 12, 24},
        // Two triangles meeting at the crossing, each cut in two there.
        {"bow tie", {{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}, 50.0, 7, 12},
        {"too few points", {{{0, 0}, {1000, 0}, {0, 0}}}, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        ChunkLod lod;
        lod.polygons.push_back(PolygonFeature{c.rings, 0.0f, 0});
        const ChunkMesh mesh = run(lod, styles);
        if (c.vertices == 0) {
            // A polygon that yields no triangles leaves no layer behind, not even an empty one.
            EXPECT_TRUE(mesh.layers.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(mesh.layers.size(), 1u) << c.name;
        const LayerMesh& layer = mesh.layers[0];
        EXPECT_EQ(layer.layer, 3);
        EXPECT_EQ(layer.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(layer.indices.size(), c.indices) << c.name;
        // triangle_area adds absolute areas, so overlapping triangles push the sum up and gaps
        // pull it down. Together with the counts this pins the cover without fixing the order of
        // triangles.
        EXPECT_NEAR(triangle_area(layer), c.area, 1e-4) << c.name;
        for (const VectorVertex& v : layer.vertices) {
            // 0.5 × 255 = 127.5, which rounds up to 128. Normal and half width are zero because a
            // fill is not widened as a stroke is.
            EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
            EXPECT_EQ(v.normal, (std::array<float, 2>{0, 0}));
            EXPECT_EQ(v.half_width, 0.0f);
            EXPECT_EQ(v.height, 0.0f);
        }
    }
}

TEST(TessellateTest, HatchAndOutline) {
    VectorStyle hatched = fill_style(GREY, 1);
    // Without a hatch colour the stripes belong to the fill itself, so there is one set of fill
    // vertices and each carries the hatch value.
    hatched.hatch = 8.0f;
    VectorStyle two_fills = hatched;
    // With a hatch colour the polygon is filled twice: solid first with hatch 0, then again in the
    // hatch colour. The second copy must come later in the layer to show on top.
    two_fills.hatch_color = RED;
    two_fills.outline = Outline{{0, 0, 1, 1}, 2.0f, 3.0f};
    const VectorStyleSet styles = styles_of({hatched, two_fills});
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0.0f, 0});
    const ChunkMesh striped = run(lod, styles);
    ASSERT_EQ(striped.layers.size(), 1u);
    for (const auto& v : striped.layers[0].vertices) EXPECT_EQ(v.hatch, 8.0f);

    lod.polygons[0].style = 1;
    const ChunkMesh both = run(lod, styles);
    ASSERT_EQ(both.layers.size(), 1u);
    const LayerMesh& layer = both.layers[0];
    // A solid fill, the stripes over it, then the outline: a closed square band of width 2
    // with miter joins (12 × 12 − 8 × 8).
    ASSERT_EQ(layer.vertices.size(), 4u + 4u + 16u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layer.vertices[i].hatch, 0.0f);
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(layer.vertices[i].hatch, 8.0f);
        EXPECT_EQ(layer.vertices[i].color, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    }
    // Keeps the whole vertex list, because indices count from the start of the layer. Dropping the
    // 8 fill vertices would make the outline's indices point at the wrong ones. Only the first 12
    // indices, 6 for each fill, are left out.
    LayerMesh outline;
    outline.vertices.assign(layer.vertices.begin(), layer.vertices.end());
    outline.indices.assign(layer.indices.begin() + 12, layer.indices.end());
    EXPECT_NEAR(stroke_area(outline), 80.0, 1e-3);
    for (std::size_t i = 8; i < layer.vertices.size(); ++i) {
        // The outline's width 2 and its minimum of 3 px are both stored halved, since each vertex
        // is pushed to one side of the line.
        EXPECT_EQ(layer.vertices[i].half_width, 1.0f);
        EXPECT_EQ(layer.vertices[i].min_half_px, 1.5f);
        EXPECT_EQ(layer.vertices[i].color, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    }
}

TEST(TessellateTest, TallPolygonsGetLitWallsAndALiftedRoof) {
    VectorStyle building = fill_style(GREY, 5);
    // Shaded walls take the second colour. The first is left at its default, which this mode does
    // not use. The final 9 is the layer of the walls, apart from the roof's layer 5.
    building.extrusion = Extrusion{EXTRUSION_SHADED, {}, {1.0f, 0.5f, 0.25f, 0.75f}, 9};
    building.outline = Outline{{0, 0, 0, 1}, 1.0f, 0.0f};
    const VectorStyleSet styles = styles_of({building, fill_style(RED)});
    // The same square both ways round: the walls come out lit the same.
    const auto ccw = rect_cm(0, 0, 1000, 1000);
    // Reversing the ring flips the side on which an edge normal points out. Lighting has to allow
    // for the winding, or the bright and dark walls would change places.
    const std::vector<CentimetrePoint> cw(ccw.rbegin(), ccw.rend());
    std::vector<std::vector<VectorVertex>> walls_of_each;
    for (const auto& ring : {ccw, cw}) {
        ChunkLod lod;
        lod.polygons.push_back(PolygonFeature{{ring}, 12.0f, 0});
        const ChunkMesh mesh = run(lod, styles);
        ASSERT_EQ(mesh.layers.size(), 2u);
        const LayerMesh& roof = mesh.layers[0];
        const LayerMesh& walls = mesh.layers[1];
        EXPECT_EQ(roof.layer, 5);
        EXPECT_EQ(walls.layer, 9);
        // Four edges give a quad each: 16 vertices and 24 indices. Walls do not share corners,
        // because neighbours can differ in colour.
        ASSERT_EQ(walls.vertices.size(), 16u);
        ASSERT_EQ(walls.indices.size(), 24u);
        EXPECT_EQ(std::vector<std::uint32_t>(walls.indices.begin(), walls.indices.begin() + 6),
                  (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        // Roof fill at the height, its outline on the footprint.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(roof.vertices[i].height, 12.0f);
        for (std::size_t i = 4; i < roof.vertices.size(); ++i) EXPECT_EQ(roof.vertices[i].height, 0.0f);
        std::vector<VectorVertex> sorted = walls.vertices;
        // The reversed ring emits its walls in another order, so both lists are sorted before they
        // are compared. Colour is part of the key because two walls meet at each corner with equal
        // position and height.
        std::sort(sorted.begin(), sorted.end(), [](const VectorVertex& a, const VectorVertex& b) {
            return std::tie(a.position, a.height, a.color) < std::tie(b.position, b.height, b.color);
        });
        walls_of_each.push_back(sorted);
        // The wall facing (0, -1) (outward normal of the bottom edge) gets light 0.862 and the
        // top one 0: colour_b × (0.6 + 0.4 × light).
        for (const VectorVertex& v : walls.vertices) EXPECT_EQ(v.color[3], 191);
    }
    EXPECT_EQ(walls_of_each[0].size(), walls_of_each[1].size());
    std::set<std::array<std::uint8_t, 4>> colours;
    for (const VectorVertex& v : walls_of_each[0]) colours.insert(v.color);
    // 0.6 + 0.4 × 0.862 = 0.9448, so the bright wall comes to bytes 241, 120, 60. The unlit one
    // keeps the factor 0.6.
    const float bright = 0.6f + 0.4f * 0.862f;
    EXPECT_TRUE(colours.contains(color_bytes({1.0f * bright, 0.5f * bright, 0.25f * bright, 0.75f})));
    EXPECT_TRUE(colours.contains(color_bytes({0.6f, 0.3f, 0.15f, 0.75f})));
    for (std::size_t i = 0; i < walls_of_each[0].size(); ++i) {
        EXPECT_EQ(walls_of_each[0][i].color, walls_of_each[1][i].color);
        EXPECT_EQ(walls_of_each[0][i].position, walls_of_each[1][i].position);
    }

    // Not at level 0, or with a data level of 1 asked at key level 2: flat, no walls.
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{ccw}, 12.0f, 0});
    for (const std::uint8_t key_lod : {1, 2}) {
        // The data has a single level, yet keys 1 and 2 still get their geometry from it. The
        // level in the key is what turns the height off.
        const ChunkMesh flat = run(lod, styles, key_lod);
        ASSERT_EQ(flat.layers.size(), 1u);
        EXPECT_EQ(flat.layers[0].layer, 5);
        EXPECT_EQ(flat.layers[0].vertices[0].height, 0.0f);
    }
    // A height on a style without extrusion stays flat.
    lod.polygons[0].style = 1;
    // Key level 0 again, so the missing extrusion is the one thing that keeps this polygon flat.
    EXPECT_EQ(run(lod, styles).layers[0].vertices[0].height, 0.0f);
}

TEST(TessellateTest, TallPolygonsFurtherUpDrawFirst) {
    VectorStyle building = fill_style(GREY);
    building.extrusion = Extrusion{EXTRUSION_BLENDED, {0, 0, 0, 1}, {1, 1, 1, 1}, 1};
    const VectorStyleSet styles = styles_of({building});
    ChunkLod lod;
    // Tops at y 10, 30, 30 (m): the two at 30 keep their input order, then the one at 10.
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 100, 1000)}, 5.0f, 0});
    // The three footprints do not overlap in x (0 to 1, 2 to 3 and 4 to 5 m), so the x of a wall
    // vertex tells which polygon it came from.
    lod.polygons.push_back(PolygonFeature{{rect_cm(200, 0, 300, 3000)}, 5.0f, 0});
    lod.polygons.push_back(PolygonFeature{{rect_cm(400, 0, 500, 3000)}, 5.0f, 0});
    const ChunkMesh mesh = run(lod, styles);
    // Layers are sorted by number, so walls on layer 1 come after the roofs on layer 0.
    const LayerMesh& walls = mesh.layers.back();
    ASSERT_EQ(walls.layer, 1);
    ASSERT_EQ(walls.vertices.size(), 48u);
    // Each polygon takes 16 wall vertices, so blocks start at 0, 16 and 32. An unstable sort could
    // swap the two polygons with their top at 30, and then the output would no longer follow from
    // the input order.
    EXPECT_EQ(walls.vertices[0].position[0], 2.0f);
    EXPECT_EQ(walls.vertices[16].position[0], 4.0f);
    EXPECT_EQ(walls.vertices[32].position[0], 0.0f);
}

TEST(TessellateTest, LinesAreCasedStrokedAndOverlaid) {
    VectorStyle road = fill_style(GREY, 4);
    // Butt caps end the stroke exactly at its end points, so the areas below are plain length ×
    // width.
    road.cap = CAP_BUTT;
    road.min_px = 3.0f;
    road.casing = Casing{{0, 0, 0, 1}, 1.0f, -2};
    road.overlay = LineOverlay{{LINE_DASHED, 3.0f, 2.0f}, {1, 1, 0, 1}, 0.5f, 1.0f};
    const VectorStyleSet styles = styles_of({road});
    ChunkLod lod;
    lod.lines.push_back(LineFeature{{{0, 0}, {1000, 0}}, std::string("High Street"), 77, 4.0f, 0});
    const ChunkMesh mesh = run(lod, styles);
    // The casing has its own layer, -2, and sorts below the road on layer 4.
    ASSERT_EQ(mesh.layers.size(), 2u);
    const LayerMesh& casing = mesh.layers[0];
    EXPECT_EQ(casing.layer, -2);
    EXPECT_EQ(casing.vertices.size(), 4u);
    // The casing adds its width on both sides: 4 + 2 × 1 = 6 m, so half is 3. The pixel minimum
    // grows the same way: (3 + 2 × 1) / 2 = 2.5.
    EXPECT_NEAR(stroke_area(casing), 10.0 * 6.0, 1e-4);
    EXPECT_EQ(casing.vertices[0].half_width, 3.0f);
    EXPECT_EQ(casing.vertices[0].min_half_px, 2.5f);
    const LayerMesh& top = mesh.layers[1];
    EXPECT_EQ(top.layer, 4);
    // The main stroke (4 vertices), then two overlay dashes (0–3 m, 5–8 m); the point left
    // at 10 m draws nothing with butt caps.
    ASSERT_EQ(top.vertices.size(), 4u + 8u);
    ASSERT_EQ(top.indices.size(), 6u + 12u);
    EXPECT_EQ(top.vertices[0].half_width, 2.0f);
    EXPECT_EQ(top.vertices[4].half_width, 0.25f);
    EXPECT_EQ(top.vertices[4].color, (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
    // The overlay shares the layer with the main stroke. Its indices start after the stroke's 6
    // and still count from the first vertex, so the whole vertex list is copied.
    LayerMesh overlay;
    overlay.vertices = top.vertices;
    overlay.indices.assign(top.indices.begin() + 6, top.indices.end());
    EXPECT_NEAR(stroke_area(overlay), 2 * 3.0 * 0.5, 1e-5);
    // A line with a name also yields a path label, which carries the line's id and its points in
    // metres.
    ASSERT_EQ(mesh.path_labels.size(), 1u);
    EXPECT_EQ(*mesh.path_labels[0].text, "High Street");
    EXPECT_EQ(mesh.path_labels[0].id, 77u);
    EXPECT_EQ(mesh.path_labels[0].points, (std::vector<std::array<float, 2>>{{0, 0}, {10, 0}}));
}

TEST(TessellateTest, DashedLinesSkipRepeatsAndRoundCapsAddDots) {
    VectorStyle dashed = fill_style(GREY);
    dashed.pattern = {LINE_DASHED, 3.0f, 2.0f};
    const VectorStyleSet styles = styles_of({dashed});
    ChunkLod lod;
    // The repeated point makes a segment of length zero, which has no direction. It must add
    // neither length nor a break, and it sits at 5 m, just where the second dash begins.
    lod.lines.push_back(LineFeature{{{0, 0}, {500, 0}, {500, 0}, {1000, 0}}, std::nullopt, 1, 2.0f, 0});
    // A finer tolerance than the default keeps the lower bound below tight enough to notice a
    // missing dot.
    const ChunkMesh mesh = run(lod, styles, 0, 0.01f);
    ASSERT_EQ(mesh.layers.size(), 1u);
    // Two round-capped dashes of 3 m and the dot at 10 m, width 2; the three discs' chords
    // lie within the tolerance (0.01 m) of their circles.
    const double pi = std::acos(-1.0);
    // 2 × (6 + π) + π is about 21.42. The chords lie inside the circles, so the result is smaller,
    // but by at most circumference × tolerance for each disc of radius 1: 3 × 2π × 0.01, about
    // 0.19.
    const double exact = 2 * (3.0 * 2.0 + pi) + pi;
    EXPECT_LT(stroke_area(mesh.layers[0]), exact);
    EXPECT_GT(stroke_area(mesh.layers[0]), exact - 3 * 2 * pi * 0.01);
    EXPECT_TRUE(mesh.path_labels.empty());
}

TEST(TessellateTest, StampsPackHalfFloatsIntoRuns) {
    VectorStyle a = fill_style(RED, 2);
    a.min_px = 6.0f;
    VectorStyle b = fill_style(GREY, 2);
    VectorStyleSet styles = styles_of({a, b, fill_style(GREY, -1)});
    // The first shape reaches 3 from the origin, at (0, 3), which is the divisor for the minimum
    // scale below. Shapes are attached after the styles have been validated.
    styles.stamp_shapes = build_stamp_shapes({{{-2, 0}, {2, 0}, {0, 3}}, {{0, 0}, {1, 0}, {0, 1}}}).value();
    ChunkLod lod;
    // The fields after the position are shape, style, angle and scale. The angle splits a full
    // turn into 65536 steps, so 16384 is a quarter, and the scale is in 1/256 steps. The order is
    // mixed on purpose to exercise the grouping into runs.
    lod.stamps = {
        StampFeature{{100, 200}, 0, 1, 16384, 256}, StampFeature{{300, 0}, 0, 0, 0, 0},
        StampFeature{{0, 0}, 1, 0, 0, 512},         StampFeature{{500, 0}, 0, 0, 32768, 128},
        StampFeature{{7, 7}, 0, 2, 0, 256},
    };
    const ChunkMesh mesh = run(lod, styles);
    // Runs by (layer, shape, style): (-1, 0, 2), (2, 0, 0), (2, 0, 1), (2, 1, 0).
    ASSERT_EQ(mesh.stamp_runs.size(), 4u);
    // Runs are half-open ranges that follow one another without gaps, so each start equals the end
    // before it and the last end is the number of stamps.
    const std::uint32_t starts[] = {0, 1, 3, 4};
    const std::uint32_t ends[] = {1, 3, 4, 5};
    const std::uint16_t shapes[] = {0, 0, 0, 1};
    const std::int16_t layers[] = {-1, 2, 2, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.stamp_runs[i].start, starts[i]);
        EXPECT_EQ(mesh.stamp_runs[i].end, ends[i]);
        EXPECT_EQ(mesh.stamp_runs[i].shape, shapes[i]);
        EXPECT_EQ(mesh.stamp_runs[i].layer, layers[i]);
    }
    EXPECT_EQ(mesh.stamp_runs[1].color, RED);
    // The style asks for at least 6 px and the shape's radius is 3, so the scale must be at least
    // 2 per pixel size. The grey style has no minimum and gives 0.
    EXPECT_EQ(mesh.stamp_runs[1].min_scale_per_px, 6.0f / 3.0f);
    EXPECT_EQ(mesh.stamp_runs[2].min_scale_per_px, 0.0f);
    // A quarter turn: cosine −4.4e-8 becomes −0 (0x8000), sine 1 (0x3C00); scale 256 is 1.0.
    EXPECT_EQ(mesh.stamp_instances[3], (StampInstance{{1.0f, 2.0f}, 0x3C00'8000u, 0x3C00u}));
    // In input order within a run: scale 0 gives 0, a half turn gives cos −1, sin ≈ 0.
    EXPECT_EQ(mesh.stamp_instances[1], (StampInstance{{3.0f, 0.0f}, 0x0000'3C00u, 0u}));
    // Just the cosine half is compared. The sine of a rounded π is merely close to zero, so its
    // half may carry a sign bit.
    EXPECT_EQ(mesh.stamp_instances[2].rot & 0xFFFFu, 0xBC00u);
    // 128 / 256 = 0.5 is 0x3800 as a half float, and the next scale, 512 / 256 = 2, is 0x4000.
    EXPECT_EQ(mesh.stamp_instances[2].scale, 0x3800u);
    EXPECT_EQ(mesh.stamp_instances[4].scale, 0x4000u);
    EXPECT_TRUE(mesh.layers.empty());
}

TEST(TessellateTest, UnknownStylesAndShapesFail) {
    VectorStyleSet with_shapes = styles_of({fill_style(GREY), fill_style(RED), fill_style(RED)});
    // Copied before the shapes are attached, so this set has the same styles but no stamp shapes
    // at all.
    const VectorStyleSet without_shapes = with_shapes;
    with_shapes.stamp_shapes = build_stamp_shapes({{{0, 0}, {1, 0}, {0, 1}}}).value();
    ChunkLod polygon, line, stamp, shape;
    // The set holds styles 0 to 2, so 3 is the first index past its end.
    polygon.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 10, 10)}, 0.0f, 3});
    line.lines.push_back(LineFeature{{{0, 0}, {10, 0}}, std::nullopt, 0, 1.0f, 65535});
    stamp.stamps.push_back(StampFeature{{0, 0}, 0, 9, 0, 256});
    // The first stamp is valid when shapes are present, which shows that the message counts stamps
    // and names the offending one. Without shapes even shape 0 is unknown, and stamp 0 fails.
    shape.stamps = {StampFeature{{0, 0}, 0, 0, 0, 256}, StampFeature{{0, 0}, 4, 0, 0, 256}};
    EXPECT_EQ(failure(polygon, with_shapes), "unknown vector style 3");
    EXPECT_EQ(failure(line, with_shapes), "unknown vector style 65535");
    EXPECT_EQ(failure(stamp, with_shapes), "unknown vector style 9");
    EXPECT_EQ(failure(shape, with_shapes), "stamp 1 uses unknown stamp shape 4");
    EXPECT_EQ(failure(shape, without_shapes), "stamp 0 uses unknown stamp shape 0");
}

TEST(TessellateTest, ADashPatternFarFinerThanItsLineFailsTheChunk) {
    // Valid as a style, but a kilometre of it would be billions of dashes.
    VectorStyle dotted = fill_style(GREY);
    // One dash and gap take 2e-7 m, so the 1000 m line would need 5 billion of them. The error has
    // to stop this before the memory is spent.
    dotted.pattern = LinePattern{LINE_DASHED, 1e-7f, 1e-7f};
    ChunkLod lod;
    lod.lines.push_back(LineFeature{{{0, 0}, {100000, 0}}, std::nullopt, 0, 1.0f, 0});
    EXPECT_EQ(failure(lod, styles_of({dotted})), "tessellation failed: path has too many dashes");
}

TEST(TessellateTest, LabelsAreCopiedInOrder) {
    // Labels refer to no style, so an empty style set is enough.
    const VectorStyleSet styles;
    ChunkLod lod;
    lod.labels.push_back(LabelFeature{std::string("Park"), {150, -50}, {42, 3, -7}});
    lod.labels.push_back(LabelFeature{std::nullopt, {0, 0}, {43, 0, 0}});
    const ChunkMesh mesh = run(lod, styles);
    ASSERT_EQ(mesh.point_labels.size(), 2u);
    EXPECT_EQ(*mesh.point_labels[0].text, "Park");
    EXPECT_EQ(mesh.point_labels[0].position, (std::array<float, 2>{1.5f, -0.5f}));
    EXPECT_EQ(mesh.point_labels[0].attributes, (LabelAttributes{42, 3, -7}));
    // A label without text is kept, with a null text, so a reader must check the pointer before
    // using it. Labels alone also make the mesh count as not empty.
    EXPECT_EQ(mesh.point_labels[1].text, nullptr);
    EXPECT_FALSE(mesh.empty());
}

TEST(TessellateTest, SameInputsGiveTheSameBytes) {
    VectorStyle road = fill_style(GREY, 1);
    road.casing = Casing{{0, 0, 0, 1}, 0.7f, 0};
    const VectorStyleSet styles = styles_of({road});
    ChunkLod lod;
    // The coordinates change with i, giving joins at many angles and features that overlap. Lines
    // and polygons share layer 1, so an unsteady order between features would show.
    for (int i = 0; i < 20; ++i) {
        lod.lines.push_back(LineFeature{{{i * 100, 0}, {i * 137 + 50, 900}, {1000 - i * 31, 400 + i * 17}},
                                        std::nullopt,
                                        std::uint64_t(i),
                                        3.0f,
                                        0});
        lod.polygons.push_back(
            PolygonFeature{{{{i * 40, i * 30}, {i * 40 + 300, i * 35}, {i * 20, i * 50 + 400}}}, 0, 0});
    }
    const ChunkMesh a = run(lod, styles, 0, 0.05f);
    const ChunkMesh b = run(lod, styles, 0, 0.05f);
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        ASSERT_EQ(a.layers[i].vertices.size(), b.layers[i].vertices.size());
        // Comparing bytes is stricter than ==: it tells -0 from 0, and any padding inside
        // VectorVertex has to match as well.
        EXPECT_EQ(std::memcmp(a.layers[i].vertices.data(), b.layers[i].vertices.data(),
                              a.layers[i].vertices.size() * sizeof(VectorVertex)),
                  0);
        EXPECT_EQ(a.layers[i].indices, b.layers[i].indices);
    }
}

TEST(TessellateTest, HalfFloatBits) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // 65504 is the largest finite half float, and 65520, halfway to the next step, goes to
    // infinity. 6.1035156e-5 is the smallest normal value; smaller ones become zero with their
    // sign kept, not subnormals. NaN turns into infinity of the same sign. 1.00048828125 lies
    // midway between 0x3C00 and 0x3C01 and takes the even one, while 1.00146484375 lies between
    // 0x3C01 and 0x3C02 and goes up.
    const Case cases[] = {
        {0.0f, 0x0000},           {-0.0f, 0x8000},    {1.0f, 0x3C00},       {-2.0f, 0xC000},
        {0.5f, 0x3800},           {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},   {1e9f, 0x7C00},
        {-INFINITY, 0xFC00},      {NAN, 0x7C00},      {-NAN, 0xFC00},       {6.1035156e-5f, 0x0400},
        {6.0e-5f, 0x0000},        {-1e-8f, 0x8000},   {1.0009766f, 0x3C01}, {1.00048828125f, 0x3C00},
        {1.00146484375f, 0x3C02},  // a tie rounds to the even mantissa
        {-4.371139e-8f, 0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(f32_to_f16_bits(c.value), c.bits) << c.value;
}

TEST(TessellateTest, ColourBytes) {
    // Values are clamped to 0..1 before scaling, so 2.0 gives 255.
    EXPECT_EQ(color_bytes({0.0f, 1.0f, 0.5f, 2.0f}), (std::array<std::uint8_t, 4>{0, 255, 128, 255}));
    // 0.5 / 255 and 1.5 / 255 are halves: away from zero.
    EXPECT_EQ(color_bytes({-1.0f, NAN, 0.25f, 0.5f / 255.0f}), (std::array<std::uint8_t, 4>{0, 0, 64, 1}));
    EXPECT_EQ(color_bytes({0.4f / 255.0f, 1.5f / 255.0f, 0, 0}), (std::array<std::uint8_t, 4>{0, 2, 0, 0}));
}

}  // namespace
}  // namespace quillon_render::vector::tessellate
