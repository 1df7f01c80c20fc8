// Boxes as quads: square fills and pair bands, the rasterised rounded and bordered boxes
// (their covered area, merged interiors and clamps), shadows, gradient layers, circles,
// arcs, and culling by the clip.
#include "system/paint/boxes.hpp"

#include "paint_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using system::ComputedStyle;

constexpr Rgba BOX_RED{1, 0, 0, 1};

ComputedStyle styled(float radius, float border) {
    ComputedStyle style;
    style.radius = radius;
    style.border_width = border;
    style.border_color = {0, 0, 1, 1};
    return style;
}

TEST(PaintBox, SquareBorderlessBoxIsOneQuad) {
    PaintFixture f;
    paint_box(f.ctx, {2, 3, 40, 10}, ComputedStyle{}, BOX_RED, 0);
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(rect_of(f.sprites[0]), (Rect{2, 3, 40, 10}));
    EXPECT_EQ(f.sprites[0].color, BOX_RED);
    f.sprites.clear();
    paint_box(f.ctx, {2, 3, 40, 10}, ComputedStyle{}, std::nullopt, 0);
    EXPECT_TRUE(f.sprites.empty());
}

TEST(PaintBox, PairGradientBands) {
    ComputedStyle style;
    style.gradient.value = system::Gradient::Pair{{0, 0, 0, 1}, {1, 1, 1, 1}};
    PaintFixture f;
    paint_box(f.ctx, {0, 0, 10, 10}, style, Rgba{1, 1, 1, 0.5f}, 0);
    ASSERT_EQ(f.sprites.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / 10.0f;
        EXPECT_EQ(rect_of(f.sprites[i]), (Rect{0, static_cast<float>(i), 10, 1}));
        EXPECT_FLOAT_EQ(f.sprites[i].color[0], t);
        EXPECT_FLOAT_EQ(f.sprites[i].color[3], 0.5f);
    }
    f.sprites.clear();
    paint_box(f.ctx, {0, 0, 10, 300}, style, BOX_RED, 0);
    EXPECT_EQ(f.sprites.size(), 16u);
}

TEST(PaintBox, RoundedBoxCoversItsShape) {
    struct Case {
        Rect rect;
        float radius;
        float area;
    };
    const Case cases[] = {
        // Radius 100 on a 40-unit-high box is clamped to 20: a stadium.
        {{0, 0, 100, 40}, 100, 100 * 40 - (40 * 40 - PI * 20 * 20)},
        {{0.5f, 0.25f, 30, 20}, 6, 30 * 20 - (4 - PI) * 36},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        paint_box(f.ctx, c.rect, styled(c.radius, 0), BOX_RED, 0);
        EXPECT_NEAR(covered_area(f.sprites), c.area, c.area * 0.005f);
        // Edge pixels are whole pixels around the rect.
        EXPECT_TRUE(all_inside(f.sprites, {std::floor(c.rect.x), std::floor(c.rect.y), std::ceil(c.rect.width) + 1,
                                           std::ceil(c.rect.height) + 1}));
        for (const SpriteDraw& draw : f.sprites) EXPECT_LE(draw.color[3], 1.0f);
    }
}

TEST(PaintBox, BordersAndMergedInteriors) {
    PaintFixture f;
    // Radius 0 with border 2: the rows between the border rows merge into one block of a left
    // border, the fill and a right border.
    paint_box(f.ctx, {0, 0, 100, 40}, styled(0, 2), BOX_RED, 0);
    EXPECT_EQ(f.sprites.size(), 4u * 2u + 3u);
    const Rgba blue{0, 0, 1, 1};
    float border = 0.0f;
    float fill = 0.0f;
    for (const SpriteDraw& draw : f.sprites) (draw.color == blue ? border : fill) += draw.size[0] * draw.size[1];
    EXPECT_FLOAT_EQ(border, 100 * 40 - 96 * 36);
    EXPECT_FLOAT_EQ(fill, 96 * 36);
    EXPECT_TRUE(std::any_of(f.sprites.begin(), f.sprites.end(), [](const SpriteDraw& d) {
        return rect_of(d) == Rect{2, 2, 96, 36};
    }));

    // A border of 30 on a 40-high box is 20: no inner area, the whole box is border.
    f.sprites.clear();
    paint_box(f.ctx, {0, 0, 100, 40}, styled(0, 30), BOX_RED, 0);
    EXPECT_FLOAT_EQ(covered_area(f.sprites), 4000.0f);
    for (const SpriteDraw& draw : f.sprites) EXPECT_EQ(draw.color, blue);
}

TEST(PaintBox, NoScaleNoRasterButTheInsetShadow) {
    for (const float scale : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PaintFixture f;
        f.view.ui_scale = scale;
        ComputedStyle style = styled(4, 0);
        style.inset_shadow = system::Shadow{{0, 0, 0, 1}, 0, 3, 0};
        paint_box(f.ctx, {0, 0, 50, 20}, style, BOX_RED, 0);
        ASSERT_EQ(f.sprites.size(), 1u);
        EXPECT_EQ(f.sprites[0].color, (Rgba{0, 0, 0, 1}));
    }
}

TEST(PaintBox, CulledAndClippedByTheContextClip) {
    PaintFixture f;
    f.ctx.clip = Rect{200, 0, 50, 50};
    paint_box(f.ctx, {0, 0, 100, 40}, styled(10, 2), BOX_RED, 0);
    EXPECT_TRUE(f.sprites.empty());
    // A tall box half inside the clip: only what the clip shows is painted.
    f.ctx.clip = Rect{0, 0, 100, 50};
    paint_box(f.ctx, {0, 20, 100, 100000}, styled(10, 0), BOX_RED, 0);
    EXPECT_TRUE(all_inside(f.sprites, {0, 0, 100, 50}));
    EXPECT_NEAR(covered_area(f.sprites), 30 * 100 - 2 * (100 - 25 * PI), 3.0f);
    EXPECT_LT(f.sprites.size(), 200u);
}

TEST(DropShadow, Rings) {
    struct Case {
        std::uint8_t blur;
        std::size_t rects;
    };
    for (const Case c : {Case{0, 1}, Case{3, 4}, Case{9, 7}}) {
        PaintFixture f;
        paint_drop_shadow(f.ctx, {10, 10, 20, 20}, {{0, 0, 0, 0.8f}, 2, 3, c.blur});
        ASSERT_EQ(f.sprites.size(), c.rects);
        const int n = static_cast<int>(c.rects) - 1;
        // The widest first, each at sub-layer -1; the innermost sits at the offset.
        EXPECT_EQ(rect_of(f.sprites.back()), (Rect{12, 13, 20, 20}));
        EXPECT_EQ(rect_of(f.sprites.front()), (Rect{12.0f - n, 13.0f - n, 20.0f + 2 * n, 20.0f + 2 * n}));
        EXPECT_FLOAT_EQ(f.sprites.back().color[3], 0.8f * (n + 1) / ((n + 1) * (n + 1)));
        EXPECT_EQ(f.sprites[0].layer, 999);
    }
}

TEST(InsetShadow, StripsInsideTheBorder) {
    PaintFixture f;
    ComputedStyle style = styled(2, 1);
    style.inset_shadow = system::Shadow{{0, 0, 0, 0.5f}, 0, 3, 0};
    paint_inset_shadow(f.ctx, {0, 0, 40, 20}, style, 0);
    ASSERT_EQ(f.sprites.size(), 1u);
    // 3 deep below the top border, shortened by min(radius, 3) at both ends.
    EXPECT_EQ(rect_of(f.sprites[0]), (Rect{1 + 2, 1, 38 - 4, 3}));

    f.sprites.clear();
    style.inset_shadow = system::Shadow{{0, 0, 0, 1}, -2, 0, 2};
    paint_inset_shadow(f.ctx, {0, 0, 40, 20}, style, 0);
    ASSERT_EQ(f.sprites.size(), 3u);
    // A negative horizontal offset shades the right edge, fading over the blur.
    EXPECT_EQ(rect_of(f.sprites[0]), (Rect{39 - 2, 1 + 2, 2, 18 - 4}));
    EXPECT_EQ(rect_of(f.sprites[1]), (Rect{39 - 3, 3, 1, 14}));
    EXPECT_FLOAT_EQ(f.sprites[2].color[3], 1.0f / 3.0f);
}

TEST(GradientLayers, TexturedSpansAndMissingTextures) {
    const def::GradientLayerDef down{def::GradientDirection::TopToBottom, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}};
    const def::GradientLayerDef across{def::GradientDirection::LeftToRight, {{0, {1, 1, 1, 0}}, {1, {1, 1, 1, 1}}}};
    ComputedStyle style;
    style.gradient.value = system::Gradient::Layers{down, across};
    PaintFixture f;
    f.gradients[gradient_layer_hash(across)] = {5, 2, 1};
    f.ctx.clip = Rect{0, 0, 50, 100};
    paint_box(f.ctx, {0, 0, 100, 20}, style, Rgba{1, 1, 1, 0.5f}, 0);
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(f.sprites[0].texture, (quillon_render::atlas::TextureHandle{5, 2, 1}));
    EXPECT_EQ(f.sprites[0].rect, (quillon_render::atlas::PixelRect{0, 0, 128, 1}));
    EXPECT_EQ(f.sprites[0].color, (Rgba{1, 1, 1, 0.5f}));
    EXPECT_NE(gradient_layer_hash(down), gradient_layer_hash(across));
    EXPECT_EQ(gradient_layer_hash(down), gradient_layer_hash(def::GradientLayerDef(down)));
}

TEST(GradientStops, Table) {
    const def::GradientLayerDef layer{def::GradientDirection::TopToBottom,
                                      {{0.2f, {0, 0, 0, 1}}, {0.6f, {1, 1, 1, 1}}, {0.6f, {1, 0, 0, 1}}}};
    struct Case {
        float t;
        Rgba color;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 0, 1}},
        {0.4f, {0.5f, 0.5f, 0.5f, 1}},
        {0.6f, {1, 0, 0, 1}},
        {1.0f, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Rgba color = stops_at(layer, c.t);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(color[k], c.color[k], 1e-6f) << c.t;
    }
    EXPECT_EQ(stops_at({}, 0.5f), (Rgba{0, 0, 0, 0}));
}

TEST(Circles, DiscsRingsAndArcs) {
    PaintFixture f;
    paint_disc(f.ctx, 50, 50, BOX_RED, 2, 10);
    EXPECT_NEAR(covered_area(f.sprites), PI * 100, PI * 100 * 0.01f);
    EXPECT_TRUE(all_inside(f.sprites, {40, 40, 20, 20}));
    EXPECT_EQ(f.sprites[0].layer, 1002);

    f.sprites.clear();
    paint_ring(f.ctx, 50, 50, BOX_RED, 10, 2);
    EXPECT_NEAR(covered_area(f.sprites), PI * (100 - 64), PI * 36 * 0.03f);
    // A line wider than the radius leaves no inner area: a full disc in the line colour.
    f.sprites.clear();
    paint_ring(f.ctx, 50, 50, BOX_RED, 10, 12);
    EXPECT_NEAR(covered_area(f.sprites), PI * 100, PI * 100 * 0.01f);
    for (const SpriteDraw& draw : f.sprites) EXPECT_EQ((Rgba{draw.color[0], draw.color[1], draw.color[2], 1}), BOX_RED);

    f.sprites.clear();
    paint_arc_segments(f.ctx, 0, 0, 3, 4, BOX_RED, 10, 0, 2);
    ASSERT_EQ(f.sprites.size(), 3u);
    // The first segment is centred at 45° clockwise from the top.
    EXPECT_NEAR(f.sprites[0].position[0], 10 * std::sin(PI / 4), 1e-4f);
    EXPECT_NEAR(f.sprites[0].position[1], -10 * std::cos(PI / 4), 1e-4f);
    EXPECT_NEAR(f.sprites[0].size[0], 10 * PI / 2 + 0.75f, 1e-4f);
    EXPECT_NEAR(f.sprites[2].rotation, 5 * PI / 4, 1e-5f);
}

}  // namespace
