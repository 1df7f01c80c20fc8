/*
 * Parses procedural texture definitions, validates them, paints them into RGBA images and
 * registers the results in a texture atlas. Parsing checks the form of the text, while validation
 * checks sizes and layers, so a definition can parse and still be refused later. Painting samples
 * the signed distance of each shape, negative inside and positive outside, and turns the share of
 * covered samples into alpha. The tests follow that path from text to atlas, and their expected
 * bytes come from 16 samples per pixel.
 */
#include "proctex.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::proctex {
namespace {

using shapes::CircleGeom;
using shapes::Color;
using shapes::LineGeom;
using shapes::PolygonGeom;
using shapes::PolylineGeom;
using shapes::RectGeom;
using shapes::ShapePart;
using shapes::SolidFill;
using shapes::StrokeDef;
using testing::build_component;
using testing::build_error;

// A layer with a solid fill and no stroke.
ShapePart fill(shapes::ShapeGeom geom, Color color) {
    return ShapePart{std::move(geom), SolidFill{color}, std::nullopt};
}

// Takes the column first, then the row, and reads from a row-major image of 4 bytes per pixel.
// Nothing checks the range, so both must lie inside the image.
std::array<std::uint8_t, 4> pixel(const atlas::RgbaImage& image, std::uint32_t c, std::uint32_t r) {
    const std::uint8_t* p = &image.pixels[(std::size_t(r) * image.width + c) * 4];
    return {p[0], p[1], p[2], p[3]};
}

using Rgba8 = std::array<std::uint8_t, 4>;

// Covers accepted definitions first, then the exact message and position of each parse error.
TEST(ProceduralTextureDefTest, ReadsSizeAndLayers) {
    const ProceduralTextureDef def =
        build_component<ProceduralTextureDef>(
            "ProceduralTextureDef",
            "ProceduralTextureDef(size: (64, 32), layers: [ShapePart(shape: Circle(center: (32.0, 16.0), radius: 8.0), "
            "fill: Some(Solid(color: (0.8, 0.1, 0.1, 1.0))), stroke: Some(StrokeDef(color: (0.1, 0.0, 0.0, 1.0), "
            "width: "
            "2.0))), (shape: Rect(x: 0.0, y: 0.0, width: 4.0, height: 4.0))])")
            .value();
    EXPECT_EQ(def.size, (std::array<std::uint32_t, 2>{64, 32}));
    ASSERT_EQ(def.layers.size(), 2u);
    EXPECT_EQ(def.layers[0].stroke, (StrokeDef{{0.1f, 0, 0, 1}, 2.0}));
    // A field left out becomes nullopt. This second layer is also written without its struct name,
    // which the parser accepts.
    EXPECT_EQ(def.layers[1].fill, std::nullopt);
    // A width of 0 and an empty layer list parse without error; validate_procedural_texture() is
    // what refuses them.
    EXPECT_TRUE(
        build_component<ProceduralTextureDef>("ProceduralTextureDef", "(size: (0, 16), layers: [])").has_value());
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"(layers: [])",
         "[mod demo] defs/a.ron:2:16 (components.ProceduralTextureDef.size): Unexpected missing field named `size` in "
         "`ProceduralTextureDef`"},
        {"(size: (4, 4))",
         "[mod demo] defs/a.ron:2:18 (components.ProceduralTextureDef.layers): Unexpected missing field named `layers` "
         "in `ProceduralTextureDef`"},
        {"(size: (4, 4), layers: [], tint: 1)",
         "[mod demo] defs/a.ron:2:32 (components.ProceduralTextureDef.tint): Unexpected field named `tint` in "
         "`ProceduralTextureDef`, expected either `size` or `layers` instead"},
        {"(size: (4, 4), size: (2, 2), layers: [])",
         "[mod demo] defs/a.ron:2:20 (components.ProceduralTextureDef): Unexpected duplicate field named `size` in "
         "`ProceduralTextureDef`"},
        {"(size: [4, 4], layers: [])",
         "[mod demo] defs/a.ron:2:12 (components.ProceduralTextureDef.size): Expected opening `(`"},
        {"(size: (4), layers: [])",
         "[mod demo] defs/a.ron:2:14 (components.ProceduralTextureDef.size): Expected an array of length 2 but found "
         "one element instead"},
        {"(size: (4, 4, 4), layers: [])",
         "[mod demo] defs/a.ron:2:19 (components.ProceduralTextureDef.size): Expected closing `)`"},
        {"(size: (4, -4), layers: [])",
         "[mod demo] defs/a.ron:2:16 (components.ProceduralTextureDef.size[1]): Integer is out of bounds"},
        {"Texture(size: (4, 4), layers: [])",
         "[mod demo] defs/a.ron:2:5 (components.ProceduralTextureDef): Expected struct `ProceduralTextureDef` but "
         "found `Texture`"},
        {"(size: (4, 4), layers: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0)), (shape: Ring(center: (0.0, "
         "0.0), inner: x, outer: 2.0))])",
         "[mod demo] defs/a.ron:2:125 (components.ProceduralTextureDef.layers[1].shape.Ring.inner): Expected float"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_error<ProceduralTextureDef>("ProceduralTextureDef", c.text), c.expected);
}

TEST(ProceduralTextureTest, ChecksSizeAndLayersInOrder) {
    const ShapePart ok = fill(RectGeom{0, 0, 1, 1}, {1, 1, 1, 1});
    // Neither fill nor stroke, so this layer would draw nothing.
    const ShapePart bare{RectGeom{0, 0, 1, 1}, std::nullopt, std::nullopt};
    struct Case {
        ProceduralTextureDef def;
        std::string message;
    };
    // The size is checked before the layers: the third row has an empty layer list too, but its
    // height of 4097 is what gets reported. Layer messages name the index, so the bare layer after
    // two good ones is layers[2].
    const Case cases[] = {
        {{{0, 16}, {ok}}, "size: expected 1..=4096 per dimension, got [0, 16]"},
        {{{4097, 16}, {ok}}, "size: expected 1..=4096 per dimension, got [4097, 16]"},
        {{{16, 4097}, {}}, "size: expected 1..=4096 per dimension, got [16, 4097]"},
        {{{16, 16}, {}}, "layers: at least one layer is required"},
        {{{16, 16}, {ok, ok, bare}}, "layers[2].fill and stroke cannot both be absent"},
        {{{16, 16}, {ShapePart{PolylineGeom{{{0, 0}, {1, 1}}, 1}, std::nullopt, StrokeDef{{1, 1, 1, 1}, 1}}}},
         "layers[0].stroke is not supported on Line/Polyline"},
        {{{16, 16}, {fill(shapes::RingGeom{{0, 0}, 9, 2}, {1, 1, 1, 1})}},
         "layers[0].shape: ring radii must satisfy 0 < inner < outer"},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_procedural_texture(c.def).error().to_string(), c.message);
    // The upper limit of 4096 is inclusive in both dimensions.
    EXPECT_TRUE(validate_procedural_texture({{4096, 4096}, {ok}}).has_value());
    EXPECT_TRUE(validate_procedural_texture({{4096, 1}, {ok}}).has_value());
}

TEST(ProceduralTextureTest, PaintsCoverageAndBlendsLayers) {
    // One opaque white layer over the whole image; half alpha rounds 127.5 up.
    const auto white = paint_procedural_texture({{3, 2}, {fill(RectGeom{0, 0, 3, 2}, {1, 1, 1, 1})}});
    // Looking at every pixel also covers the borders, where a sample falling outside the rectangle
    // would lower the alpha.
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(pixel(white, c, r), (Rgba8{255, 255, 255, 255}));
    }
    EXPECT_EQ(pixel(paint_procedural_texture({{1, 1}, {fill(RectGeom{0, 0, 1, 1}, {1, 1, 1, 0.5f})}}), 0, 0),
              (Rgba8{255, 255, 255, 128}));
    // A tiny circle covers 4 of the 16 samples: a quarter of the alpha, the full colour.
    EXPECT_EQ(
        pixel(paint_procedural_texture({{1, 1}, {fill(CircleGeom{{0.5, 0.5}, 0.25}, {0.2f, 0.4f, 0.6f, 1})}}), 0, 0),
        (Rgba8{51, 102, 153, 64}));
    // An opaque layer replaces the one below; a half-transparent one mixes with it.
    const auto stacked =
        paint_procedural_texture({{2, 1},
                                  {fill(RectGeom{0, 0, 2, 1}, {1, 0, 0, 1}), fill(RectGeom{0, 0, 1, 1}, {0, 1, 0, 1}),
                                   fill(RectGeom{1, 0, 1, 1}, {0, 0, 1, 0.5f})}});
    EXPECT_EQ(pixel(stacked, 0, 0), (Rgba8{0, 255, 0, 255}));
    // Blue at alpha 0.5 over opaque red leaves half of each, 127.5 rounded to 128. The alpha is
    // 0.5 + 0.5 × 1, so the result stays opaque.
    EXPECT_EQ(pixel(stacked, 1, 0), (Rgba8{128, 0, 128, 255}));
}

TEST(ProceduralTextureTest, StrokesCoverABandAroundTheOutline) {
    // The outline runs at 2 and 8, and a stroke of width 2 reaches 1 to each side, so the band
    // covers 1 to 3 and 7 to 9. In the corner pixel (8, 8), 13 of the 16 samples lie within 1 of
    // the corner, and 13 / 16 × 255 = 207.2 gives the 207 below.
    const auto image = paint_procedural_texture(
        {{10, 10}, {ShapePart{RectGeom{2, 2, 6, 6}, std::nullopt, StrokeDef{{1, 1, 1, 1}, 2}}}});
    EXPECT_EQ(pixel(image, 4, 0)[3], 0);    // beyond the band
    EXPECT_EQ(pixel(image, 4, 1)[3], 255);  // outside the outline, within 1
    EXPECT_EQ(pixel(image, 4, 2)[3], 255);  // inside the outline, within 1
    EXPECT_EQ(pixel(image, 4, 4)[3], 0);    // the inside stays transparent
    EXPECT_EQ(pixel(image, 1, 4)[3], 255);
    EXPECT_EQ(pixel(image, 8, 5)[3], 255);
    // The outside corner is rounded by the distance: partly covered.
    EXPECT_EQ(pixel(image, 8, 8)[3], 207);
}

TEST(ProceduralTextureTest, DistancesFollowEachGeometry) {
    // A bow tie is filled in both of its triangles by the even-odd rule.
    const PolygonGeom bow{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
    // The outline crosses itself at (5, 5), and its two halves turn in opposite directions. Both
    // must still count as inside, while the gaps above and below the crossing are outside.
    EXPECT_LT(signed_distance(bow, 2, 5), 0);
    EXPECT_LT(signed_distance(bow, 8, 5), 0);
    EXPECT_GT(signed_distance(bow, 5, 2), 0);
    EXPECT_GT(signed_distance(bow, 5, 8), 0);
    // The centre is 1 away from the nearest edges, which gives -1.
    EXPECT_DOUBLE_EQ(signed_distance(RectGeom{0, 0, 4, 2}, 2, 1), -1);
    // Outside a corner the distance is diagonal: (7, 6) is 3 and 4 beyond (4, 2), which gives 5.
    EXPECT_DOUBLE_EQ(signed_distance(RectGeom{0, 0, 4, 2}, 7, 6), 5);
    // Radius 3 lies midway between 2 and 4, so it is 1 deep in the ring. The centre on the next
    // line is in the hole, 2 away from the inner edge, and so counts as outside.
    EXPECT_DOUBLE_EQ(signed_distance(shapes::RingGeom{{0, 0}, 2, 4}, 0, 3), -1);
    EXPECT_DOUBLE_EQ(signed_distance(shapes::RingGeom{{0, 0}, 2, 4}, 0, 0), 2);
    // Not the Euclidean distance: (8, 0) is 4 units from the rim at (4, 0), yet the value is 2.
    // The sign still tells inside from outside.
    EXPECT_DOUBLE_EQ(signed_distance(shapes::EllipseGeom{{0, 0}, {4, 2}}, 8, 0), 2);
    // A line of width 1 with round ends, and one of zero length.
    EXPECT_DOUBLE_EQ(signed_distance(LineGeom{{0, 0}, {10, 0}, 1}, 12, 0), 1.5);
    // Half the width is subtracted from the distance to the centre line: 0.25 - 0.5 = -0.25.
    EXPECT_DOUBLE_EQ(signed_distance(LineGeom{{0, 0}, {10, 0}, 1}, 5, 0.25), -0.25);
    // A segment without length acts as a round dot: 3 from the point minus half the width of 2
    // gives 2. The case must not divide by the length.
    EXPECT_DOUBLE_EQ(signed_distance(LineGeom{{3, 3}, {3, 3}, 2}, 3, 6), 2);
    // The nearest segment is the second one, at x = 4: 2 away, less half the width, leaves 1.
    EXPECT_DOUBLE_EQ(signed_distance(PolylineGeom{{{0, 0}, {4, 0}, {4, 4}}, 2}, 6, 2), 1);
    const auto line = paint_procedural_texture({{12, 3}, {fill(LineGeom{{1, 1.5}, {10, 1.5}, 1}, {1, 1, 1, 1})}});
    // The line fills row 1 exactly, from y = 1 to 2, so row 0 stays empty. Its round end reaches x
    // = 10.5, short of column 11.
    EXPECT_EQ(pixel(line, 5, 1)[3], 255);
    EXPECT_EQ(pixel(line, 5, 0)[3], 0);
    EXPECT_EQ(pixel(line, 11, 1)[3], 0);
}

TEST(ProceduralTextureTest, RegistersUnderItsIdAndRespectsTheAtlasLimit) {
    atlas::TextureAtlas atlas = atlas::TextureAtlas::create({64, 1, 4}).value();
    // A definition painted twice from the same values gives the same pixels, which the repeated
    // registration below relies on.
    const ProceduralTextureDef def{{8, 8}, {fill(CircleGeom{{4, 4}, 3}, {1, 0, 0, 1})}};
    const atlas::TextureHandle handle = register_procedural_texture(atlas, def, "demo:dot").value();
    EXPECT_EQ(atlas.texture_handle("demo:dot"), handle);
    // The rebuild settles the work left by the first registration. Without it the needs_rebuild()
    // check below could not show that registering again added none.
    ASSERT_TRUE(atlas.rebuild().has_value());
    // Painted again with the same result: the same handle and no atlas work.
    EXPECT_EQ(register_procedural_texture(atlas, def, "demo:dot").value(), handle);
    EXPECT_FALSE(atlas.needs_rebuild());
    // Larger than a page holds: refused with the registry's message, nothing registered.
    const ProceduralTextureDef big{{63, 10}, {fill(RectGeom{0, 0, 63, 10}, {1, 1, 1, 1})}};
    EXPECT_EQ(register_procedural_texture(atlas, big, "demo:big").error().to_string(),
              "texture 'demo:big': invalid RGBA dimensions/data or image exceeds atlas page");
    // A refused texture must not leave its id behind, or a later lookup would return a handle
    // without an image.
    EXPECT_EQ(atlas.texture_handle("demo:big"), std::nullopt);
    // The definition is validated before the atlas is involved, so this message is about the size
    // and lacks the registry's texture prefix.
    EXPECT_EQ(register_procedural_texture(atlas, {{0, 10}, {}}, "demo:zero").error().to_string(),
              "size: expected 1..=4096 per dimension, got [0, 10]");
}

}  // namespace
}  // namespace quillon_render::proctex
