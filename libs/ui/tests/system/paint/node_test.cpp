// Painting one node: the kinds that are boxes, texts with alignment and link colours,
// scroll bars, the effective background with its transition, and the hover border and focus
// ring painted over every styled node.
#include "quillon_ui/system/paint/node.hpp"

#include "../layout/layout_fixture.hpp"
#include "paint_fixture.hpp"
#include "system/paint/boxes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using system::ComputedStyle;
using system::layout::MarkupLayout;

// Checks what painting a single layout node adds to the sprite list. A test wraps a widget in a
// node with node_of, sets hover, press, focus or timing fields on the system, paints, and reads
// the quads back by layer, rect and colour. Painting appends to the list, so a test that paints
// twice clears it in between. Per-node state is looked up under the window and the node key joined
// by a slash: node "k" painted in "win" is "win/k". The background, link colour and phase helpers
// are also called directly, without a node.
struct NodePaint : PaintFixture {
    system::UiSystem system;
    model::UiModel model;
    GridShaper shaper;
    quillon_render::atlas::TextureAtlas atlas = quillon_render::atlas::TextureAtlas::with_defaults();

    // Hands the painter's result back instead of asserting on it, so that a test can also examine
    // the error text.
    quillon::Expected<void, std::string> paint(const LayoutNode& node) {
        return paint_widget_parts(system, "win", node, ctx, model, atlas, shaper);
    }
};

// The default key has to match the "win/k" that the tests write into the system's state. Node
// fields not set here keep their defaults.
LayoutNode node_of(LayoutWidget::Kinds widget, Rect rect, std::string key = "k") {
    LayoutNode node;
    node.key = std::move(key);
    node.widget.data = std::move(widget);
    node.x = rect.x;
    node.y = rect.y;
    node.width = rect.width;
    node.height = rect.height;
    return node;
}

TEST(PaintNode, HoverBorderAndFocusRingOverTheBox) {
    NodePaint f;
    ComputedStyle style;
    style.background = Rgba{0, 0, 0, 1};
    style.hover_border_color = Rgba{1, 1, 0, 1};
    style.focus_border_color = Rgba{0, 1, 1, 1};
    // A width of 0 still yields a ring one unit wide, as the area checked below shows.
    style.focus_border_width = 0.0f;
    const def::GradientLayerDef layer{def::GradientDirection::LeftToRight, {{0, {1, 1, 1, 1}}, {1, {1, 1, 1, 0}}}};
    style.gradient.value = system::Gradient::Layers{layer};
    // Gradient textures are found by the hash of their layer, so the entry has to exist before the
    // node is painted.
    f.gradients[gradient_layer_hash(layer)] = {3, 3, 1};
    const LayoutNode node = node_of(LayoutWidget::Container{share(style)}, {10, 10, 20, 10});
    f.system.hovered_node = "win/k";
    f.system.focused_node = "win/k";
    ASSERT_TRUE(f.paint(node).has_value());

    EXPECT_EQ(at_layer(f.sprites, 1000).size(), 1u);  // the box: its gradient layer
    // A 1-unit hover border inside the box; a 1-unit ring on the rect grown by half a unit.
    EXPECT_FLOAT_EQ(covered_area(at_layer(f.sprites, 1003)), 20 * 10 - 18 * 8);
    // The bounds are the node's rect grown by one unit on each side. The tolerance leaves room for
    // how the ring's corners are built.
    EXPECT_NEAR(covered_area(at_layer(f.sprites, 1004)), 2 * 20 + 2 * 10, 2.0f);
    EXPECT_TRUE(all_inside(at_layer(f.sprites, 1004), {9, 9, 22, 12}));
    for (const SpriteDraw& draw : f.sprites) {
        if (draw.layer > 1000) {
            EXPECT_EQ(draw.texture, f.white) << "outlines paint no fill";
        }
    }

    // Neither hovered nor focused: the box alone.
    f.sprites.clear();
    f.system.hovered_node.reset();
    // Focus on another node of the same window must not draw a ring here, so the whole key is
    // compared and not just the window.
    f.system.focused_node = "win/other";
    ASSERT_TRUE(f.paint(node).has_value());
    EXPECT_EQ(f.sprites.size(), 1u);
}

// The progress of a transition is kept per key between calls, so the first four checks depend on
// their order.
TEST(PaintNode, EffectiveBackgroundTransitions) {
    NodePaint f;
    ComputedStyle style;
    style.background = Rgba{0, 0, 0, 1};
    style.hover_background = Rgba{1, 1, 1, 1};
    style.pressed_background = Rgba{1, 0, 0, 1};
    style.transition = 0.2f;
    f.system.frame_dt = 0.1f;
    f.system.hovered_node = "win/b";
    // One frame of 0.1 s in a 0.2 s transition gives progress 0.5, halfway from black to white.
    EXPECT_EQ(effective_background(f.system, "win/b", style), (Rgba{0.5f, 0.5f, 0.5f, 1}));
    f.system.pressed_node = "win/b";
    f.system.frame_dt = 0.0f;
    // With no time passing the progress stays at 0.5, but the target is now the pressed colour:
    // half of red over black.
    EXPECT_EQ(effective_background(f.system, "win/b", style), (Rgba{0.5f, 0, 0, 1}));
    f.system.hovered_node.reset();
    f.system.frame_dt = 0.1f;
    // The node is still marked as pressed, yet without hover it heads back to its resting colour:
    // 0.5 - 0.1 / 0.2 = 0.
    EXPECT_EQ(effective_background(f.system, "win/b", style), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(f.system.transition_progress.at("win/b"), 0.0f);

    // Without a background the hover colour fades in from transparent.
    ComputedStyle fade;
    fade.hover_background = Rgba{1, 0.5f, 0, 1};
    fade.transition = 1.0f;
    f.system.hovered_node = "win/c";
    f.system.frame_dt = 0.25f;
    // Only the alpha moves, to 0.25 / 1.0; red, green and blue are those of the hover colour from
    // the first frame, so the fade has no dark tint.
    EXPECT_EQ(effective_background(f.system, "win/c", fade), (Rgba{1, 0.5f, 0, 0.25f}));
    f.system.animations_off = true;
    EXPECT_EQ(effective_background(f.system, "win/c", fade), (Rgba{1, 0.5f, 0, 1}));

    // No transition: the target colour at once; pressing falls back to the hover colour.
    ComputedStyle plain;
    plain.background = Rgba{0, 0, 0, 1};
    plain.hover_background = Rgba{1, 1, 1, 1};
    f.system.hovered_node = "win/d";
    f.system.pressed_node = "win/d";
    EXPECT_EQ(effective_background(f.system, "win/d", plain), plain.hover_background);
    f.system.hovered_node = "win/e";
    // A press whose pointer has moved to another node shows the resting background.
    EXPECT_EQ(effective_background(f.system, "win/d", plain), plain.background);
    EXPECT_EQ(effective_background(f.system, "win/d", ComputedStyle{}), std::nullopt);
}

TEST(PaintNode, TextAlignmentAndMarkupColours) {
    NodePaint f;
    auto measured = std::make_shared<system::MeasuredText>();
    // One glyph quad, 6 × 10 and 2 units below the top of the text, is enough to show where the
    // whole text is placed.
    measured->glyphs = {{{7, 1, 1}, 0, 2, 6, 10}};
    measured->width = 60;
    measured->height = 20;
    const LayoutNode text =
        node_of(LayoutWidget::Text{.alignment = 2, .content = system::SharedText(measured)}, {10, 0, 100, 20});
    ASSERT_TRUE(f.paint(text).has_value());
    ASSERT_EQ(f.sprites.size(), 1u);
    // Alignment 2 puts the 60-wide text against the right edge: 10 + 100 - 60 = 50. The glyph's
    // own offset of 2 gives y.
    EXPECT_EQ(rect_of(f.sprites[0]), (Rect{50, 2, 6, 10}));
    EXPECT_EQ(f.sprites[0].layer, 1001);

    MarkupLayout markup;
    markup.links = {{"ui:open:shop", {{0, 0, 10, 10}}, 0}};
    markup.link_color = Rgba{0, 0, 1, 1};
    markup.hover_color = Rgba{1, 0, 0, 1};
    markup.visited_color = Rgba{0.5f, 0, 1, 1};
    const Rgba own{0, 1, 0, 1};
    // The checks go through the precedence: a run's own colour beats everything, then for a link
    // come hover, visited and the plain link colour.
    EXPECT_EQ(resolve_run_color(markup, 0, own, "win/k", "win", f.system), own);
    EXPECT_EQ(resolve_run_color(markup, std::nullopt, std::nullopt, "win/k", "win", f.system), std::nullopt);
    // There is just one link, so index 3 is out of range and is treated like a run without a link.
    EXPECT_EQ(resolve_run_color(markup, 3, std::nullopt, "win/k", "win", f.system), std::nullopt);
    EXPECT_EQ(resolve_run_color(markup, 0, std::nullopt, "win/k", "win", f.system), markup.link_color);
    // Visited links are kept per window; a visit recorded for "other" leaves the link in "win"
    // unvisited.
    f.system.visited_links["other"].insert("ui:open:shop");
    EXPECT_EQ(resolve_run_color(markup, 0, std::nullopt, "win/k", "win", f.system), markup.link_color);
    f.system.visited_links["win"].insert("ui:open:shop");
    EXPECT_EQ(resolve_run_color(markup, 0, std::nullopt, "win/k", "win", f.system), markup.visited_color);
    // Each link has a hover key of its own, the node key followed by ".link" and its index.
    f.system.hovered_node = "win/k.link0";
    EXPECT_EQ(resolve_run_color(markup, 0, std::nullopt, "win/k", "win", f.system), markup.hover_color);

    // Underlined runs get a rect below them in the run's colour.
    markup.runs = {
        {.link = 0, .text = measured, .x = 5, .y = 1, .font_size = 20, .underline_y = 18, .underline = true}};
    const LayoutNode linked = node_of(LayoutWidget::Text{.content = markup}, {0, 0, 100, 20});
    f.sprites.clear();
    ASSERT_TRUE(f.paint(linked).has_value());
    ASSERT_EQ(f.sprites.size(), 2u);
    // The line starts at the run's x, is as wide as the measured text and sits at underline_y; the
    // run's y of 1 is not added. Its thickness is 0.06 of the font size, here 1.2.
    EXPECT_EQ(rect_of(f.sprites[1]), (Rect{5, 18, 60, 20 * 0.06f}));
    // Link 0 is still hovered from the checks above, so the underline takes the hover colour.
    EXPECT_EQ(f.sprites[1].color, *markup.hover_color);
}

TEST(PaintNode, ScrollBars) {
    struct Case {
        float height;
        float content;
        float offset;
        std::optional<Rect> thumb;
    };
    // The thumb's height is the visible share of the content, 100 × 100 / 300 = 33.3, and at the
    // largest offset, 200, it ends at the bottom. For 10 in 1000 the share would be 0.1, so it is
    // raised to 5. Content that fits gets no bar.
    const Case cases[] = {
        {100, 300, 0, Rect{90, 0, 10, 100.0f / 3.0f}},
        {100, 300, 200, Rect{90, 200.0f / 3.0f, 10, 100.0f / 3.0f}},
        {10, 1000, 0, Rect{90, 0, 10, 5}},
        {100, 100, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        NodePaint f;
        ComputedStyle style;
        style.color = Rgba{0, 1, 0, 1};
        const LayoutNode node =
            node_of(LayoutWidget::Scroll{.style = share(style), .content_height = c.content, .offset = c.offset},
                    {0, 0, 100, c.height});
        ASSERT_TRUE(f.paint(node).has_value());
        // The track comes first and the thumb second; the style has no background that could add a
        // quad.
        ASSERT_EQ(f.sprites.size(), c.thumb ? 2u : 0u);
        if (!c.thumb) continue;
        EXPECT_EQ(rect_of(f.sprites[0]), (Rect{90, 0, 10, c.height}));
        EXPECT_FLOAT_EQ(f.sprites[0].color[3], 0.12f);
        const Rect thumb = rect_of(f.sprites[1]);
        // Thirds are not exact in floating point, so y and height are compared with a tolerance.
        EXPECT_FLOAT_EQ(thumb.y, c.thumb->y);
        EXPECT_FLOAT_EQ(thumb.height, c.thumb->height);
        EXPECT_EQ(f.sprites[1].color, style.color);
    }
}

TEST(PaintNode, ImagesAndPhases) {
    NodePaint f;
    const LayoutNode image =
        node_of(LayoutWidget::Image{.texture = quillon_render::atlas::TextureHandle{4, 4, 4}, .color = {1, 0, 0, 1}},
                {5, 6, 7, 8});
    ASSERT_TRUE(f.paint(image).has_value());
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(f.sprites[0].texture, (quillon_render::atlas::TextureHandle{4, 4, 4}));
    EXPECT_EQ(f.sprites[0].color, (Rgba{1, 0, 0, 1}));

    f.system.frame_dt = 0.5f;
    // The phase is returned as it was before this frame and then advanced by speed × frame time, 2
    // × 0.5 = 1. The stored value is therefore one step ahead of the last one returned.
    EXPECT_EQ(advance_phase(f.system, "win/s", 2.0f), 0.0f);
    EXPECT_EQ(advance_phase(f.system, "win/s", 2.0f), 1.0f);
    EXPECT_EQ(f.system.anim_phases.at("win/s"), 2.0f);
}

TEST(PaintNode, MeasurementErrorsWhilePaintingAreReturned) {
    NodePaint f;
    ComputedStyle style;
    style.font_family = "Sans";
    // The placeholder has to be measured while painting, and a font size of 0 makes that fail. The
    // error must come out of the paint call unchanged.
    style.font_size = 0.0f;
    f.system.default_font_family = "Sans";
    const LayoutNode input =
        node_of(LayoutWidget::TextInput{.placeholder = "name", .style = share(style)}, {0, 0, 100, 30});
    const auto painted = f.paint(input);
    ASSERT_FALSE(painted.has_value());
    EXPECT_EQ(painted.error(), "text size, line height, width, letter spacing or raster scale is invalid");
}

}  // namespace
