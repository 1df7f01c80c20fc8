// Overlay painting: select rows with their highlight and scroll bar, the date picker's day
// fills and time fields, the colour picker's pad, bars and markers, and outlines.
#include "system/paint/overlay.hpp"

#include "paint_fixture.hpp"
#include "system/color.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using system::OverlayRecord;

struct OverlayPaint : PaintFixture {
    system::UiSystem system;
    OverlayRecord overlay;

    OverlayPaint() {
        overlay.panel = {0, 0, 100, 100};
        overlay.style.hover_background = Rgba{0, 0, 1, 1};
        overlay.style.pressed_background = Rgba{1, 0, 0, 1};
    }
    void paint() { paint_overlay(system, overlay, ctx); }
};

system::SelectOverlay rows(std::size_t count, std::size_t first, std::size_t visible) {
    system::SelectOverlay select{.visible_rows = visible, .row_height = 20};
    for (std::size_t i = 0; i < count; ++i) {
        system::SelectOverlayRow row{.value = std::to_string(i)};
        if (i >= first && i < first + visible) row.rect = Rect{0, 20.0f * static_cast<float>(i - first), 100, 20};
        select.rows.push_back(std::move(row));
    }
    return select;
}

TEST(OverlayPaint, SelectRowsAndScrollBar) {
    OverlayPaint f;
    auto select = rows(20, 10, 5);
    select.rows[12].selected = true;
    f.overlay.content = select;
    f.system.overlay = system::OverlayState{.state = system::SelectOverlayState{.highlighted = 11, .first = 10}};
    f.paint();
    const auto fills = at_layer(f.sprites, 1001);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(rect_of(fills[0]), (Rect{0, 20, 100, 20}));
    EXPECT_EQ(fills[0].color, *f.overlay.style.hover_background);
    EXPECT_EQ(rect_of(fills[1]), (Rect{0, 40, 100, 20}));
    EXPECT_EQ(fills[1].color, *f.overlay.style.pressed_background);
    // Rows 10 to 14 of 20 in a 100-high panel: a 25-unit thumb at 75 × 10 / 15.
    const auto thumb = at_layer(f.sprites, 1002);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_EQ(rect_of(thumb[0]), (Rect{96, 50, 4, 25}));

    OverlayPaint all;
    all.overlay.content = rows(3, 0, 3);
    all.paint();
    EXPECT_TRUE(at_layer(all.sprites, 1002).empty());
}

TEST(OverlayPaint, DateCellsAndTimeFields) {
    OverlayPaint f;
    system::DateOverlay date;
    date.days = {{.rect = {0, 0, 20, 20}, .current = true, .cursor = true}, {.rect = {20, 0, 20, 20}, .current = true}};
    for (int i = 0; i < 4; ++i) date.buttons[i].rect = {30.0f * static_cast<float>(i), 100, 24, 24};
    date.hour = system::DateOverlayPart{.rect = {0, 40, 46, 22}};
    date.minute = system::DateOverlayPart{.rect = {60, 40, 46, 22}};
    f.overlay.content = date;
    f.overlay.style.background = Rgba{0.1f, 0.1f, 0.1f, 1};
    f.system.overlay =
        system::OverlayState{.state = system::DateOverlayState{.digits = std::string("1"), .focused = 2}};
    f.paint();
    const auto fills = at_layer(f.sprites, 1001);
    // Four header buttons, two days (the cursor wins over the current date), two time fields.
    ASSERT_EQ(fills.size(), 4u + 2u + 2u);
    EXPECT_FLOAT_EQ(fills[0].color[3], 0.08f);
    EXPECT_EQ(rect_of(fills[4]), (Rect{1, 1, 18, 18}));
    EXPECT_EQ(fills[4].color, *f.overlay.style.hover_background);
    EXPECT_EQ(fills[5].color, *f.overlay.style.pressed_background);
    EXPECT_EQ(fills[6].color, *f.overlay.style.background);
    EXPECT_EQ(fills[7].color, *f.overlay.style.hover_background);
    const auto underline = at_layer(f.sprites, 1002);
    ASSERT_EQ(underline.size(), 1u);
    EXPECT_EQ(rect_of(underline[0]), (Rect{65, 59, 36, 1.5f}));
}

TEST(OverlayPaint, ColourPicker) {
    OverlayPaint f;
    system::ColorOverlay color{.pad = {0, 0, 170, 130},
                               .hue = {0, 140, 320, 14},
                               .hex_field = {0, 170, 100, 22},
                               .preview = {110, 170, 48, 22},
                               .color = 0xFF0000FFu};
    f.overlay.content = color;
    f.system.overlay = system::OverlayState{
        .state = system::ColorOverlayState{.hue = -30, .saturation = 0.5f, .value = 1, .focused = 1}};
    f.paint();
    const auto cells = at_layer(f.sprites, 1001);
    ASSERT_EQ(cells.size(), 13u * 17u + 32u);
    // Cells of a 170 × 130 pad are 10.5 units; the first has saturation 1/34 and value 1 - 1/26.
    EXPECT_EQ(rect_of(cells[0]), (Rect{0, 0, 10.5f, 10.5f}));
    EXPECT_EQ(cells[0].color, system::unpack_color(system::hsv_to_rgb(-30, 1.0f / 34, 1 - 1.0f / 26)));
    const auto markers = at_layer(f.sprites, 1003);
    // Outlines of the pad, hue bar and hex field (4 each), the pad's cross and the hue marker.
    ASSERT_EQ(markers.size(), 3u * 4u + 2u + 1u);
    const SpriteDraw& hue = markers[4 + 2 + 4];
    EXPECT_FLOAT_EQ(hue.position[0], 330.0f / 360.0f * 320 - 1);
    EXPECT_FLOAT_EQ(markers[0].color[3], 0.45f);  // the pad is not focused
    EXPECT_FLOAT_EQ(markers[6].color[3], 1.0f);   // the hue bar is
    const auto preview = at_layer(f.sprites, 1002);
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0].color, (Rgba{1, 0, 0, 1}));

    // Without a colour state nothing but the panel is painted.
    OverlayPaint g;
    g.overlay.content = color;
    g.paint();
    EXPECT_TRUE(g.sprites.empty());
}

TEST(OverlayPaint, Outlines) {
    PaintFixture f;
    paint_outline(f.ctx, {0, 0, 10, 5}, {1, 1, 1, 1}, false);
    ASSERT_EQ(f.sprites.size(), 4u);
    EXPECT_EQ(rects(f.sprites), (std::vector<Rect>{{0, 0, 10, 1}, {0, 4, 10, 1}, {0, 0, 1, 5}, {9, 0, 1, 5}}));
    EXPECT_FLOAT_EQ(f.sprites[0].color[3], 0.45f);
    EXPECT_EQ(f.sprites[0].layer, 1003);
}

}  // namespace
