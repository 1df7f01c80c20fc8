// UI quads: the conversion to world units, clipping, texel source rects of partly visible
// images and glyphs, glyph bounds, rounding of text origins to whole pixels, opacity and
// rotated strokes.
#include "quillon_ui/system/paint/quads.hpp"

#include "paint_fixture.hpp"

#include <quillon_render/atlas.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using quillon_render::atlas::PixelRect;
using quillon_render::text::GlyphQuad;

// Tests drive the painting functions through a PaintFixture, whose view and context they adjust,
// and then read back the sprites appended to f.sprites. Sprites pile up over calls, so a test
// counts the running total, clears the list between steps or takes a fresh fixture for each case.
// A clip, opacity or UI scale stays in force for later calls until it is set again, so the order
// of assignments and calls matters. Under the fixture's own view, world positions come out equal
// to UI coordinates, which lets rects be compared directly.
constexpr Rgba WHITE{1, 1, 1, 1};

TEST(UiQuads, UiToWorld) {
    PaintFixture f;
    // The uneven centre and the scale of 2 keep offset and scale apart in the results: UI point
    // (0, 0) lands 200 and 100 before the centre, at 5 - 200 = -195 and 7 - 100 = -93, while the
    // 10 × 4 size doubles to 20 × 8.
    f.view = {
        .centre_x = 5, .centre_y = 7, .world_scale = 1, .viewport_width = 200, .viewport_height = 100, .ui_scale = 2};
    // Opacity multiplies alpha alone: 0.8 × 0.5 = 0.4, with red, green and blue passed on
    // unchanged.
    f.ctx.opacity = 0.5f;
    push_ui_quad(f.ctx, f.white, std::nullopt, {0, 0, 10, 4}, {1, 0.5f, 0.25f, 0.8f}, 7);
    ASSERT_EQ(f.sprites.size(), 1u);
    const SpriteDraw& draw = f.sprites[0];
    EXPECT_EQ(draw.position, (std::array<float, 2>{-195, -93}));
    EXPECT_EQ(draw.size, (std::array<float, 2>{20, 8}));
    EXPECT_EQ(draw.color, (std::array<float, 4>{1, 0.5f, 0.25f, 0.4f}));
    EXPECT_EQ(draw.origin, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(draw.rotation, 0);
    EXPECT_EQ(draw.layer, 7);
    EXPECT_FALSE(draw.rect.has_value());
    EXPECT_EQ(draw.flip, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(draw.blend, quillon_render::batch::SpriteBlend::Alpha);

    // A zero width or a negative height adds no sprite, so the count stays at the one pushed
    // above.
    push_ui_quad(f.ctx, f.white, std::nullopt, {0, 0, 0, 4}, WHITE, 7);
    push_ui_quad(f.ctx, f.white, std::nullopt, {0, 0, 4, -1}, WHITE, 7);
    EXPECT_EQ(f.sprites.size(), 1u);
}

TEST(UiQuads, ClippedRects) {
    struct Case {
        std::optional<Rect> clip;
        Rect rect;
        std::optional<Rect> drawn;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An empty `drawn` means that no sprite may be pushed. In the last case the NaN edges leave x
    // alone, so 0 to 10 survives, while y is still cut to 2 through 5.
    const Case cases[] = {
        {std::nullopt, {1, 2, 3, 4}, Rect{1, 2, 3, 4}},      {Rect{0, 0, 10, 10}, {5, 5, 10, 10}, Rect{5, 5, 5, 5}},
        {Rect{10, 0, 10, 10}, {0, 0, 10, 10}, std::nullopt},  // the right edge on the clip's left edge
        {Rect{0, 10, 10, 10}, {0, 0, 10, 10}, std::nullopt}, {Rect{nan, 2, nan, 3}, {0, 0, 10, 10}, Rect{0, 2, 10, 3}},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.ctx.clip = c.clip;
        paint_clipped_rect(f.ctx, c.rect, WHITE, 2);
        ASSERT_EQ(f.sprites.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(rect_of(f.sprites[0]), *c.drawn);
            // The layer argument here is an offset: 2 comes out as 1002, whereas push_ui_quad
            // keeps its 7 as given.
            EXPECT_EQ(f.sprites[0].layer, 1002);
            EXPECT_EQ(f.sprites[0].texture, f.white);
        }
    }
}

TEST(UiQuads, TexelSourcesOfPartlyVisibleQuads) {
    struct Case {
        Rect visible;
        PixelRect source;
    };
    // A 64 × 32 texture over a 100 × 50 rect.
    const Case cases[] = {
        {{0, 0, 50, 50}, {0, 0, 32, 32}},
        {{50, 10, 50, 40}, {32, 6, 32, 26}},
        {{99.9f, 0, 0.05f, 50}, {63, 0, 1, 32}},  // thinner than a texel: still one texel
        {{-5, 0, 20, 50}, {0, 0, 10, 32}},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        push_textured_quad(f.ctx, f.white, {64, 32}, {0, 0, 100, 50}, c.visible, WHITE, 3);
        ASSERT_EQ(f.sprites.size(), 1u);
        EXPECT_EQ(f.sprites[0].rect, c.source);
        // Rounding to whole texels changes the source only; the quad itself keeps the exact
        // visible rect.
        EXPECT_EQ(rect_of(f.sprites[0]), c.visible);
    }
    PaintFixture f;
    // A wholly visible quad carries no source rect, which stands for the full texture.
    push_textured_quad(f.ctx, f.white, {64, 32}, {0, 0, 100, 50}, {0, 0, 100, 50}, WHITE, 3);
    EXPECT_FALSE(f.sprites[0].rect.has_value());
}

TEST(UiQuads, Images) {
    auto atlas = quillon_render::atlas::TextureAtlas::with_defaults();
    // Four bytes per pixel, so the buffer must hold 64 × 32 × 4 bytes.
    const auto texture = atlas.register_texture("pic", 64, 32, quillon::Bytes(64 * 32 * 4, 0xFF)).value();
    PaintFixture f;
    paint_image(f.ctx, atlas, texture, {0, 0, 100, 50}, WHITE);
    // Half of the image is visible, so the source is 32 of its 64 texels across.
    f.ctx.clip = Rect{0, 0, 50, 100};
    paint_image(f.ctx, atlas, texture, {0, 0, 100, 50}, WHITE);
    // A clip that encloses the image cuts nothing, and the sprite again has no source rect.
    f.ctx.clip = Rect{0, 0, 500, 500};
    paint_image(f.ctx, atlas, texture, {0, 0, 100, 50}, WHITE);
    // This clip lies wholly to the right of the image, which is why four calls leave three
    // sprites.
    f.ctx.clip = Rect{200, 0, 50, 50};
    paint_image(f.ctx, atlas, texture, {0, 0, 100, 50}, WHITE);
    ASSERT_EQ(f.sprites.size(), 3u);
    EXPECT_FALSE(f.sprites[0].rect.has_value());
    EXPECT_EQ(f.sprites[1].rect, (PixelRect{0, 0, 32, 32}));
    EXPECT_FALSE(f.sprites[2].rect.has_value());
    EXPECT_EQ(f.sprites[0].layer, 1000);

    // A partly clipped image whose size cannot be read is skipped for the frame.
    ASSERT_TRUE(atlas.release_texture(texture).has_value());
    f.ctx.clip = Rect{0, 0, 50, 100};
    paint_image(f.ctx, atlas, texture, {0, 0, 100, 50}, WHITE);
    EXPECT_EQ(f.sprites.size(), 3u);
}

TEST(UiQuads, TextQuads) {
    // The handle is registered nowhere: text painting takes no atlas and works from the sizes in
    // the glyph quads.
    const quillon_render::atlas::TextureHandle glyph{9, 1, 1};
    const std::vector<GlyphQuad> glyphs{{glyph, 0, 0, 8, 16}, {glyph, 8, 0, 8, 16}, {glyph, 16, 0, 8, 16}};
    PaintFixture f;
    // The origin is rounded once for the run, 10.5 to 11 and 3.49 to 3, and the glyph offsets 0, 8
    // and 16 are added to it, so the spacing stays even.
    paint_text_quads(f.ctx, glyphs, 10.5f, 3.49f, WHITE);
    EXPECT_EQ(rects(f.sprites), (std::vector<Rect>{{11, 3, 8, 16}, {19, 3, 8, 16}, {27, 3, 8, 16}}));
    EXPECT_EQ(f.sprites[0].layer, 1001);

    // At 1.25 pixels per unit the origin goes to the nearest whole pixel: 13.125 and 4.3625
    // pixels become 13 and 4, where glyph images are sampled texel for pixel.
    f.sprites.clear();
    f.view.ui_scale = 1.25f;
    paint_text_quads(f.ctx, glyphs, 10.5f, 3.49f, WHITE);
    ASSERT_EQ(f.sprites.size(), 3u);
    EXPECT_EQ(f.sprites[0].position, (std::array<float, 2>{13.0f, 4.0f}));
    // The second glyph's offset is 8 × 1.25 = 10 pixels, so it starts at 13 + 10 = 23.
    EXPECT_EQ(f.sprites[1].position, (std::array<float, 2>{23.0f, 4.0f}));
    f.view.ui_scale = 1.0f;

    // Bounds drop whole glyphs: the one reaching a unit past x1 = 23 goes, the one before stays.
    f.sprites.clear();
    paint_text_quads_bounded(f.ctx, glyphs, 0, 0, WHITE, {-1e9f, -1e9f, 23, 1e9f});
    EXPECT_EQ(rects(f.sprites), (std::vector<Rect>{{0, 0, 8, 16}, {8, 0, 8, 16}}));

    // With a clip, glyphs are cut with source rects of their pixel size.
    f.sprites.clear();
    f.view.ui_scale = 2;
    // The clip ends at 12 units. The first glyph fits, the second spans 8 to 16 and keeps 4 units,
    // or 8 pixels at scale 2, and the third starts at 16 and is dropped.
    f.ctx.clip = Rect{0, 0, 12, 100};
    paint_text_quads(f.ctx, glyphs, 0, 0, WHITE);
    ASSERT_EQ(f.sprites.size(), 2u);
    EXPECT_FALSE(f.sprites[0].rect.has_value());
    EXPECT_EQ(f.sprites[1].rect, (PixelRect{0, 0, 8, 32}));
    EXPECT_EQ(f.sprites[1].size, (std::array<float, 2>{8, 32}));
}

TEST(UiQuads, RotatedQuads) {
    PaintFixture f;
    // The point given is the quad's centre: the sprite takes it as its position, with an origin of
    // (0.5, 0.5), and so turns about its middle.
    push_rotated_quad(f.ctx, 10, 20, 6, 2, 0.5f, WHITE, 1005);
    f.ctx.clip = Rect{100, 100, 10, 10};
    push_rotated_quad(f.ctx, 10, 20, 6, 2, 0.5f, WHITE, 1005);
    // Zero thickness draws nothing, even though the centre lies in the clip.
    push_rotated_quad(f.ctx, 100, 100, 6, 0, 0.5f, WHITE, 1005);
    push_rotated_quad(f.ctx, 101, 101, 6, 2, 0.5f, WHITE, 1005);  // overlaps the clip: drawn whole
    ASSERT_EQ(f.sprites.size(), 2u);
    EXPECT_EQ(f.sprites[0].origin, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(f.sprites[0].position, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(f.sprites[0].size, (std::array<float, 2>{6, 2}));
    EXPECT_EQ(f.sprites[0].rotation, 0.5f);
    EXPECT_EQ(f.sprites[1].size, (std::array<float, 2>{6, 2}));
}

}  // namespace
