// Widget painters: progress bars and spinners as arcs, check boxes and switches, sliders,
// numeric buttons, text inputs that scroll to their caret, lists, tab heads with badges,
// chevrons and the marks of select, date and colour fields.
#include "system/paint/parts.hpp"

#include "../layout/layout_fixture.hpp"
#include "paint_fixture.hpp"
#include "quillon_ui/system/paint/node.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using model::model_set;
using model::UiValue;
using system::ComputedStyle;

// Checks the quads that each kind of widget paints, mostly by position, size and count per layer.
// A test builds a widget, sets any edit, hover, scroll or animation state under "win/k", calls
// paint and filters the sprite list with at_layer or rotated. The shaper gives every glyph a fixed
// 8 × 16 cell, so text widths can be worked out by counting characters. Sprites and system state
// last as long as the fixture: a second paint on it appends quads and continues running
// animations.
struct PartsPaint : PaintFixture {
    system::UiSystem system;
    model::UiModel model;
    GridShaper shaper;
    quillon_render::atlas::TextureAtlas atlas = quillon_render::atlas::TextureAtlas::with_defaults();

    // Most styles in these tests name no font family, so their text is measured with this default.
    PartsPaint() { system.default_font_family = "Sans"; }

    void paint(LayoutWidget::Kinds widget, Rect rect) {
        LayoutNode node;
        node.key = "k";
        node.widget.data = std::move(widget);
        node.x = rect.x;
        node.y = rect.y;
        node.width = rect.width;
        node.height = rect.height;
        // A failed assertion leaves only this helper, not the calling test, which goes on with
        // whatever was painted until then.
        const auto painted = paint_widget_parts(system, "win", node, ctx, model, atlas, shaper);
        ASSERT_TRUE(painted.has_value()) << painted.error();
    }

    // Picks out quads that turn about their centre, recognised by an origin of 0.5. Arc segments
    // and slanted strokes are such quads; upright rects and glyphs are not.
    std::vector<SpriteDraw> rotated() const {
        std::vector<SpriteDraw> out;
        for (const SpriteDraw& draw : sprites) {
            if (draw.origin[0] == 0.5f) out.push_back(draw);
        }
        return out;
    }

    // Toggles, tabs and date fields carry text that is already measured, so a test has to prepare
    // it before painting. Measuring goes through the system's cache with the fixture's shaper.
    system::SharedText text(std::string_view s) {
        system::TextCache cache;
        return system::measure_text(shaper, system.text_cache, system::TextStyle{.font_family = "Sans"}, s,
                                    std::nullopt, 1.0f, 0, false, false)
            .value();
    }
};

TEST(ProgressBarPaint, CircularArcs) {
    struct Case {
        float size;
        float fraction;
        std::size_t segments;
    };
    // 40 × 40, thickness 4: r = 18 and ceil(2π × 18 / 3) = 38 segments, half of them at 0.5;
    // 4 × 4: thickness 2, r = 1, at least 16 segments.
    const Case cases[] = {{40, 0.5f, 19}, {40, 0.0f, 0}, {40, 1.0f, 38}, {4, 1.0f, 16}};
    for (const Case& c : cases) {
        PartsPaint f;
        LayoutWidget::ProgressBar bar{.shape = def::ProgressShape::Circular, .fraction = c.fraction};
        f.paint(bar, {0, 0, c.size, c.size});
        const auto arcs = f.rotated();
        ASSERT_EQ(arcs.size(), c.segments);
        if (c.segments == 19) {
            // Segments start at the top and run clockwise. The first is centred half a step along,
            // at 2π / 38 / 2 = π / 38, so its x is 20 + 18 × sin(π / 38), about 21.5. For a
            // rotated quad the position is its centre.
            EXPECT_NEAR(arcs[0].rotation, PI / 38, 1e-5f);
            EXPECT_NEAR(arcs[0].position[0], 20 + 18 * std::sin(PI / 38), 1e-3f);
            EXPECT_EQ(arcs[0].size[1], 4);
        }
        // The track is made of quads that are not rotated, so it stays out of the arc count, and
        // it is painted even at fraction 0.
        EXPECT_GT(f.sprites.size(), arcs.size());  // the track ring
    }
}

TEST(ProgressBarPaint, LinearFills) {
    struct Case {
        float fraction;
        def::ProgressDirection direction;
        std::optional<Rect> fill;
    };
    // A fraction above 1 is clamped to the full width. A vertical bar fills from the bottom: a
    // quarter of 10 is 2.5, starting at 5 + 10 - 2.5 = 12.5. A fraction of 0 leaves just the
    // track.
    const Case cases[] = {
        {1.5f, def::ProgressDirection::Horizontal, Rect{10, 5, 100, 10}},
        {0.25f, def::ProgressDirection::Horizontal, Rect{10, 5, 25, 10}},
        {0.25f, def::ProgressDirection::Vertical, Rect{10, 12.5f, 100, 2.5f}},
        {0.0f, def::ProgressDirection::Horizontal, std::nullopt},
    };
    for (const Case& c : cases) {
        PartsPaint f;
        ComputedStyle style;
        style.background = Rgba{0.1f, 0.1f, 0.1f, 1};
        f.paint(LayoutWidget::ProgressBar{.direction = c.direction, .fraction = c.fraction, .style = share(style)},
                {10, 5, 100, 10});
        ASSERT_EQ(f.sprites.size(), c.fill ? 2u : 1u);
        if (c.fill) {
            EXPECT_EQ(rect_of(f.sprites[1]), *c.fill);
            EXPECT_EQ(f.sprites[1].color, style.fill);
        }
    }
    // An indeterminate bar's segment moves in from the left: at phase 0.5 it is 40 wide at 30.
    PartsPaint f;
    // Only the fractional part of the phase places the segment: it travels from -40 to 100, and at
    // 0.5 that is -40 + 140 × 0.5 = 30.
    f.system.anim_phases["win/k"] = 1.5f;
    f.system.frame_dt = 0.1f;
    f.paint(LayoutWidget::ProgressBar{.indeterminate = true}, {0, 0, 100, 10});
    // This bar's style has no background, so there is no track quad before the segment.
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(rect_of(f.sprites[0]), (Rect{30, 0, 40, 10}));
    // The frame adds 0.07 in 0.1 s, a speed of 0.7 per second, and the segment above was still
    // placed with the phase from before that step.
    EXPECT_FLOAT_EQ(f.system.anim_phases.at("win/k"), 1.57f);
}

TEST(SpinnerPaint, StillSpinnersPaintNothing) {
    PartsPaint f;
    f.paint(LayoutWidget::Spinner{.speed = 0}, {0, 0, 32, 32});
    EXPECT_TRUE(f.sprites.empty());
    f.paint(LayoutWidget::Spinner{.speed = 1}, {0, 0, 32, 32});
    // Unlike a circular progress bar, a spinner has no track: every quad it paints is an arc
    // segment.
    EXPECT_EQ(f.rotated().size(), f.sprites.size());
    // The integer division rounds 7.5 down to 7 segments.
    EXPECT_EQ(f.sprites.size(), 30u / 4);  // ceil(2π × 14 / 3) = 30 segments, a quarter of them
}

TEST(TogglePaint, CheckBoxAndSwitch) {
    PartsPaint f;
    const LayoutWidget::Toggle check{.value = true, .box_width = 14, .box_height = 14, .text = f.text("On")};
    f.paint(check, {0, 0, 40, 20});
    // The mark is a filled square inset by round(0.28 × 14) = 4: 6 × 6 with corners of radius 2.
    const auto marks = at_layer(f.sprites, 1001);
    // The two glyphs of the label share the mark's layer, so their 2 × 8 × 16 is taken off.
    // Rounding the corners with radius 2 removes (4 - π) × 2² = 3.4 from the 36 of the square.
    EXPECT_NEAR(covered_area(marks) - 2 * 8 * 16, 36 - (4 - PI) * 4, 0.5f);

    ComputedStyle style;
    style.transition = 0.25f;
    style.color = Rgba{1, 1, 1, 1};
    const LayoutWidget::Toggle on{
        .value = true, .look = def::ToggleLook::Switch, .box_width = 40, .box_height = 20, .style = share(style)};
    PartsPaint g;
    // Half of the 0.25 s transition passes in this frame. The switch has no stored progress yet
    // and starts from 0 although its value is already true.
    g.system.frame_dt = 0.125f;
    g.paint(on, {0, 0, 40, 20});
    EXPECT_FLOAT_EQ(g.system.toggle_progress.at("win/k"), 0.5f);
    // Knob inset max(round(2.4), 1) = 2, 16 wide, halfway along: x = 2 + (40 - 16 - 4) × 0.5.
    const auto knob = at_layer(g.sprites, 1001);
    // The round knob is built from several quads, so its left edge is the smallest x among them.
    float left = 1e9f;
    for (const SpriteDraw& draw : knob) left = std::min(left, draw.position[0]);
    EXPECT_NEAR(left, 12, 1.0f);
    g.system.animations_off = true;
    g.paint(on, {0, 0, 40, 20});
    EXPECT_FLOAT_EQ(g.system.toggle_progress.at("win/k"), 1.0f);
}

TEST(SliderPaint, ThumbSizes) {
    struct Case {
        float height;
        float thumb;
    };
    // The thumb is 18 wide when the slider has the height for it and shrinks to the slider's
    // height when it does not.
    for (const Case c : {Case{20, 18}, Case{10, 10}}) {
        PartsPaint f;
        f.paint(LayoutWidget::Slider{.fraction = 0.5f}, {0, 0, 100, c.height});
        const auto thumb = at_layer(f.sprites, 1002);
        float left = 1e9f, right = -1e9f;
        for (const SpriteDraw& draw : thumb) {
            left = std::min(left, draw.position[0]);
            right = std::max(right, draw.position[0] + draw.size[0]);
        }
        EXPECT_NEAR(right - left, c.thumb, 1.0f);
        // The thumb's left edge travels over the width minus the thumb, so at 0.5 it is at (100 -
        // 18) / 2 = 41, or 45 for the small one.
        EXPECT_NEAR(left, (100 - c.thumb) / 2, 1.0f);
    }
}

TEST(NumericPaint, ButtonsAndText) {
    PartsPaint f;
    ComputedStyle buttons;
    buttons.background = Rgba{0.2f, 0.2f, 0.2f, 1};
    buttons.hover_background = Rgba{0.4f, 0.4f, 0.4f, 1};
    buttons.pressed_background = Rgba{0.6f, 0.6f, 0.6f, 1};
    LayoutWidget::NumericField field{.button_style = share(buttons), .display_text = "12"};
    // The flag tells the buttons apart: false is the minus button. The plus button is shown as
    // pressed because a repeat is running for it.
    f.system.numeric_button_hover = system::NumericButtonHover{"win/k", false};
    f.system.repeat_state = system::RepeatState{.key = "win/k", .plus = true};
    f.paint(field, {0, 0, 40, 30});
    // 40 × 30: two 20 × 30 buttons and no room for the text.
    const auto fills = at_layer(f.sprites, 1001);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(rect_of(fills[0]), (Rect{0, 0, 20, 30}));
    EXPECT_EQ(fills[0].color, *buttons.hover_background);
    EXPECT_EQ(rect_of(fills[1]), (Rect{20, 0, 20, 30}));
    EXPECT_EQ(fills[1].color, *buttons.pressed_background);
    // One bar for the minus and two crossing bars for the plus.
    EXPECT_EQ(at_layer(f.sprites, 1002).size(), 3u);  // "-" and "+"
    // Glyphs from the test shaper carry atlas 7, so this shows that no display text was drawn.
    EXPECT_TRUE(
        std::none_of(f.sprites.begin(), f.sprites.end(), [](const SpriteDraw& d) { return d.texture.atlas == 7; }));

    PartsPaint g;
    // While a field is being edited the edit text is shown in place of display_text, hence three
    // glyphs below and not two.
    g.system.text_edit = system::TextEditState{.key = "win/k", .text = "345", .caret = 2};
    g.paint(LayoutWidget::NumericField{.look = def::NumericLook::Compact, .display_text = "12"}, {0, 0, 100, 30});
    const auto glyphs = at_layer(g.sprites, 1001);
    ASSERT_EQ(glyphs.size(), 3u);  // the edit text, centred
    // The compact look gives the text the full width: three glyphs are 24 wide, and (100 - 24) / 2
    // = 38.
    EXPECT_EQ(glyphs[0].position[0], 38);
    const auto caret = at_layer(g.sprites, 1002);
    ASSERT_EQ(caret.size(), 1u);
    // A caret index of 2 lies two 8-unit glyphs after the start of the text.
    EXPECT_EQ(rect_of(caret[0]), (Rect{38 + 16, 0, 1.5f, 30}));
}

TEST(TextInputPaint, ScrollsToTheCaret) {
    PartsPaint f;
    ComputedStyle style;
    style.padding = 4.0f;
    f.system.text_edit = system::TextEditState{.key = "win/k", .text = "abcdefghijkl", .caret = 12};
    f.paint(LayoutWidget::TextInput{.style = share(style)}, {0, 0, 60, 30});
    // 96 units of text in 52 visible: scrolled by 96 - 52 + 2 = 46; the caret sits 2 inside.
    const auto caret = at_layer(f.sprites, 1002);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_FLOAT_EQ(caret[0].position[0], 4 + 96 - 46);
    // The visible part runs from 4 to 56. Scrolled by 46, the sixth glyph would span -2 to 6 and
    // cross the left padding, so it must not appear like that.
    for (const SpriteDraw& glyph : at_layer(f.sprites, 1001)) {
        EXPECT_GE(glyph.position[0], 4);
        EXPECT_LE(glyph.position[0] + glyph.size[0], 56);
    }

    PartsPaint g;
    // Without an edit in progress the input shows the model's value at value_path.
    model_set(g.model, "name", UiValue::text("Ann"));
    g.paint(LayoutWidget::TextInput{.clearable = true, .value_path = "name", .style = share(style)}, {0, 0, 100, 30});
    EXPECT_EQ(at_layer(g.sprites, 1001).size(), 3u + 2u);  // the glyphs and the clear button's strokes
    // The clear button's cross is the only rotated thing here, which separates its strokes from
    // the glyphs on the same layer.
    EXPECT_EQ(g.rotated().size(), 2u);
}

TEST(ListPaint, RowsAndThumb) {
    struct Case {
        std::size_t items;
        std::uint64_t scrolled;
        std::string first;
        bool thumb;
    };
    // A stored scroll of 100 is beyond the end of 50 items with 5 visible rows, so it is limited
    // to 45 and the last row shows item 49.
    const Case cases[] = {{3, 0, "i0", false}, {50, 100, "i45", true}};
    for (const Case& c : cases) {
        PartsPaint f;
        std::vector<std::string> items;
        for (std::size_t i = 0; i < c.items; ++i) items.push_back("i" + std::to_string(i));
        model_set(f.model, "list", UiValue::list(items));
        f.system.list_scroll["win/k"] = c.scrolled;
        f.paint(LayoutWidget::List{.row_height = 20, .rows = 5, .items = "list"}, {0, 0, 200, 100});
        // Rows are measured from top to bottom, so the last text the shaper was asked for is that
        // of the last visible row.
        EXPECT_EQ(f.shaper.last_request, c.items == 3 ? "i2" : "i49");
        // The style has no background, so the only quad that can be on the base layer is the
        // scroll thumb.
        EXPECT_EQ(at_layer(f.sprites, 1000).size(), c.thumb ? 1u : 0u);
    }
}

TEST(FieldTextPaint, AGlyphOverhangingTheTextStartIsDrawn) {
    // The fields that drop glyphs outside their text area keep the first glyph whose quad
    // starts a little left of the pen, unless the field is scrolled past it.
    ComputedStyle style;
    style.padding = 4.0f;
    PartsPaint input;
    // Each glyph quad now begins one unit left of its pen position, so the first one starts at 3,
    // before the text area's edge at 4.
    input.shaper.bearing = -1.0f;
    model_set(input.model, "name", UiValue::text("Tea"));
    input.paint(LayoutWidget::TextInput{.value_path = "name", .style = share(style)}, {0, 0, 100, 30});
    EXPECT_EQ(at_layer(input.sprites, 1001).size(), 3u);

    PartsPaint list;
    list.shaper.bearing = -1.0f;
    model_set(list.model, "list", UiValue::list({"Tea", "Theta"}));
    list.paint(LayoutWidget::List{.row_height = 20, .rows = 5, .items = "list"}, {0, 0, 200, 100});
    // Three glyphs of the first row and five of the second: the first glyph of every row is kept.
    EXPECT_EQ(at_layer(list.sprites, 1001).size(), 8u);

    PartsPaint numeric;
    numeric.shaper.bearing = -1.0f;
    numeric.paint(LayoutWidget::NumericField{.look = def::NumericLook::Compact, .display_text = "12"}, {0, 0, 100, 30});
    EXPECT_EQ(at_layer(numeric.sprites, 1001).size(), 2u);

    // Scrolled to its caret, the input still drops what lies left of its visible part.
    PartsPaint scrolled;
    scrolled.shaper.bearing = -1.0f;
    // The same overhang on scrolled text: the glyph before the first whole one would start at -3
    // and is dropped, not kept as a small overhang.
    scrolled.system.text_edit = system::TextEditState{.key = "win/k", .text = "abcdefghijkl", .caret = 12};
    scrolled.paint(LayoutWidget::TextInput{.style = share(style)}, {0, 0, 60, 30});
    for (const SpriteDraw& glyph : at_layer(scrolled.sprites, 1001)) EXPECT_GE(glyph.position[0], 4);
}

TEST(TabPaint, CentredTitleBesideItsBadge) {
    PartsPaint f;
    ComputedStyle style;
    style.padding = 4.0f;
    style.text_align = def::Align::Center;
    const LayoutWidget::Tab tab{
        .active = true, .title_text = f.text("ab"), .badge = "3", .badge_text = f.text("3"), .style = share(style)};
    f.paint(tab, {0, 0, 100, 28});
    // Badge 8 + 8 wide against the right padding; the 16-wide title centred in what is left.
    const auto texts = at_layer(f.sprites, 1001);
    // The shaper uses the character as the texture index, so the title's first glyph can be told
    // from the badge's text on the same layer.
    float title = 1e9f;
    for (const SpriteDraw& draw : texts) {
        if (draw.texture.atlas == 7 && draw.texture.index == 'a') title = draw.position[0];
    }
    // The padding takes 8, the badge 16 and the title 16, which leaves 60; half of that after the
    // left padding puts the title at 34.
    EXPECT_EQ(title, 4 + (100 - 8 - 16 - 16) / 2);
    // The active tab's underline spans the full width, ignoring the padding, in the bottom 2 of 28
    // units.
    const Rect underline{0, 26, 100, 2};
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const SpriteDraw& d) { return rect_of(d) == underline; }));
}

TEST(FieldPaint, MarksAndSwatches) {
    PartsPaint f;
    ComputedStyle style;
    style.padding = 2.0f;
    f.paint(LayoutWidget::ColorField{.has_color = true, .color = 0xFF0000FFu, .style = share(style)}, {0, 0, 120, 24});
    // Swatch 20 × 20: a checkerboard, the colour over it, an outline of four rects.
    EXPECT_EQ(at_layer(f.sprites, 1001).size(), 4u);
    const auto coloured = at_layer(f.sprites, 1002);
    // The swatch's colour comes first on this layer, followed by the three quads of the field's
    // mark.
    ASSERT_EQ(coloured.size(), 1u + 3u);
    // The swatch is square, with the height left between the paddings: 24 - 2 × 2 = 20.
    EXPECT_EQ(rect_of(coloured[0]), (Rect{2, 2, 20, 20}));
    EXPECT_EQ(coloured[0].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(at_layer(f.sprites, 1003).size(), 4u);

    PartsPaint g;
    g.paint(LayoutWidget::DateField{.placeholder = true, .text = g.text("pick"), .style = share(style)},
            {0, 0, 120, 24});
    EXPECT_EQ(at_layer(g.sprites, 1002).size(), 4u + 6u);
    // Placeholder text keeps its colour but is faded to an alpha of 0.55.
    EXPECT_FLOAT_EQ(at_layer(g.sprites, 1001)[0].color[3], 0.55f);

    PartsPaint h;
    // An overlay with the field's key means that the field is open, and an open field is painted
    // with its pressed background without any press or hover.
    h.system.overlay = system::OverlayState{.key = "win/k"};
    ComputedStyle open = style;
    open.background = Rgba{0, 0, 0, 1};
    open.pressed_background = Rgba{1, 1, 1, 1};
    h.paint(LayoutWidget::SelectField{.style = share(open)}, {0, 0, 120, 24});
    EXPECT_EQ(at_layer(h.sprites, 1000)[0].color, *open.pressed_background);
    EXPECT_EQ(at_layer(h.sprites, 1002).size(), 3u);
}

TEST(ChevronPaint, ArrowsAndTreeChevrons) {
    PartsPaint f;
    f.paint(LayoutWidget::TabArrow{.which = 1}, {0, 0, 16, 16});
    // An arrow is a stack of three bars, each 2 wide and shorter than the one before: heights go
    // from 7 to 3 while all stay centred on y = 8, so it points right.
    const auto bars = at_layer(f.sprites, 1001);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(rect_of(bars[0]), (Rect{5, 4.5f, 2, 7}));
    EXPECT_EQ(rect_of(bars[2]), (Rect{9, 6.5f, 2, 3}));

    PartsPaint g;
    // A leaf paints nothing, so the next paint on the same fixture starts from an empty sprite
    // list.
    g.paint(LayoutWidget::TreeChevron{.has_children = false}, {0, 0, 14, 20});
    EXPECT_TRUE(g.sprites.empty());
    g.paint(LayoutWidget::TreeChevron{.expanded = true, .has_children = true}, {0, 0, 14, 20});
    const auto down = at_layer(g.sprites, 1001);
    ASSERT_EQ(down.size(), 3u);
    // The same three bars turned to point down: the first is the widest, 7 of the 14 units, and
    // centred at x = 7.
    EXPECT_EQ(rect_of(down[0]), (Rect{3.5f, 8, 7, 1.8f}));
}

}  // namespace
