// Tooltip timing (rest, button, moving between nodes) and the box: its style, its size from
// the measured text and its place kept inside the viewport.
#include "system/tooltip.hpp"

#include "input/input_fixture.hpp"
#include "layout/layout_fixture.hpp"
#include "paint/paint_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input::testing;
using input::UiPointer;
using layout::LayoutWidget;

// The pointer is present in each of these; a test for an absent pointer would have to build its
// own.
UiPointer pointer_at(float x, float y, bool button = false) {
    return {.present = true, .x = x, .y = y, .button = button};
}

struct Tooltips : ::testing::Test, quillon_ui::testing::PaintFixture {
    UiSystem system;
    quillon_ui::testing::GridShaper shaper;
    std::vector<input::OpenWindow> windows;

    // The nodes are stacked with gaps: "title" covers y 0 to 20, "go" 30 to 50 and "bare" 60 to
    // 80. Tests choose a node through the pointer's y alone, and "bare" has no tooltip.
    Tooltips() {
        auto label = make_node("title", LayoutWidget::Text{}, {0, 0, 100, 20});
        label.tooltip = "Hi";
        auto button = make_node("go", LayoutWidget::Button{}, {0, 30, 100, 20});
        button.tooltip = "Go on";
        windows = {make_window("w", {0, 0, 400, 300},
                               {label, button, make_node("bare", LayoutWidget::Text{}, {0, 60, 100, 20})})};
        UiWindowEntry& entry = system.window_defs["w"];
        // The box takes its look from the window's style named "tooltip". The font size of 10 and
        // padding of 4 set here are the basis of the sizes expected below.
        quillon_ui::def::StyleDef& style = entry.styles["tooltip"];
        style.font_family = "Sans";
        style.font_size = 10.0f;
        style.padding = 4.0f;
        view.viewport_width = 400;
        view.viewport_height = 300;
    }
    /// A quad's rect in UI units: world units here are UI units about the viewport centre.
    Rect ui_rect(const quillon_ui::testing::SpriteDraw& draw) const {
        const Rect r = quillon_ui::testing::rect_of(draw);
        return {r.x + view.viewport_width / 2, r.y + view.viewport_height / 2, r.width, r.height};
    }
    // Returns -1 when there is no target, so a check for 0 also proves that a target exists.
    float time() const { return system.tooltip_target ? system.tooltip_target->time : -1.0f; }
};

TEST_F(Tooltips, RestPressAndMovesRestartTheDelay) {
    // The first frame over a node only sets the target. Its 0.3 seconds are not counted, because
    // the pointer was not yet resting there.
    time_tooltip(system, windows, 0, pointer_at(5, 5), 0.3f);
    EXPECT_EQ(time(), 0.0f);
    time_tooltip(system, windows, 0, pointer_at(50, 10), 0.49f);  // moving inside the node keeps timing
    EXPECT_EQ(system.tooltip_target->key, "w/title");
    EXPECT_FLOAT_EQ(time(), 0.49f);
    // A held button puts the time back to 0 but keeps the target, so after release the delay runs
    // again from the start.
    time_tooltip(system, windows, 0, pointer_at(50, 10, true), 0.1f);
    EXPECT_EQ(time(), 0.0f);
    time_tooltip(system, windows, 0, pointer_at(50, 10), 0.2f);
    EXPECT_FLOAT_EQ(time(), 0.2f);
    time_tooltip(system, windows, 0, pointer_at(50, 35), 0.2f);  // another node: start over
    EXPECT_EQ(system.tooltip_target->key, "w/go");
    EXPECT_EQ(time(), 0.0f);
    time_tooltip(system, windows, 0, pointer_at(50, 65), 0.2f);  // no tooltip there
    EXPECT_FALSE(system.tooltip_target);
    // The position lies over "title", but no window is under the pointer, and that alone clears
    // the target.
    time_tooltip(system, windows, std::nullopt, pointer_at(50, 5), 0.2f);
    EXPECT_FALSE(system.tooltip_target);
}

TEST_F(Tooltips, ShownFromTheDelayOnBesideThePointer) {
    system.tooltip_target = TooltipTarget{"w/go", 0.49f};
    // Returning true means the frame may go on, not that a box was drawn: at 0.49 nothing is
    // painted.
    ASSERT_TRUE(update_tooltip(system, windows, ctx, pointer_at(20, 30), shaper));
    EXPECT_TRUE(sprites.empty());
    // The delay is inclusive, so exactly 0.5 shows the box.
    system.tooltip_target->time = 0.5f;
    ASSERT_TRUE(update_tooltip(system, windows, ctx, pointer_at(20, 30), shaper));
    // "Go on": 5 characters of 5 units, line height ceil(12.5) = 13, padding 4.
    ASSERT_EQ(sprites.size(), 5u);  // the box and four glyphs
    // The width is 5 * 5 + 2 * 4 = 33 and the height 13 + 2 * 4 = 21. The corner sits 12 right of
    // and 18 below the pointer: (20 + 12, 30 + 18) = (32, 48).
    EXPECT_EQ(ui_rect(sprites[0]), (Rect{32, 48, 33, 21}));
    EXPECT_EQ(sprites[0].color[3], TOOLTIP_BACKGROUND[3]);
    EXPECT_EQ(sprites[0].layer, 1000);
    // The glyphs lie one layer above the box, so the background cannot cover them.
    EXPECT_EQ(sprites[1].layer, 1001);
}

TEST_F(Tooltips, TheBoxStaysInsideTheViewport) {
    system.tooltip_target = TooltipTarget{"w/go", 1.0f};
    system.window_defs["w"].styles["tooltip"].background = std::array<float, 4>{1, 0, 0, 1};
    ASSERT_TRUE(update_tooltip(system, windows, ctx, pointer_at(390, 295), shaper));
    // Unclamped, the corner would be (402, 313). It is pulled back to 400 - 33 = 367 and 300 - 21
    // = 279, so the box ends exactly at the viewport's edges.
    EXPECT_EQ(ui_rect(sprites[0]), (Rect{367, 279, 33, 21}));
    EXPECT_EQ(sprites[0].color[0], 1.0f);
    sprites.clear();
    // Pulling back from the right edge would now give 20 - 33 = -13. The lower bound of 0 has to
    // win, so the text's beginning stays visible and the overflow is on the right.
    view.viewport_width = 20;  // narrower than the box
    ASSERT_TRUE(update_tooltip(system, windows, ctx, pointer_at(10, 10), shaper));
    EXPECT_EQ(ui_rect(sprites[0]).x, 0.0f);
}

TEST_F(Tooltips, MeasuringErrorsEndTheFrame) {
    system.tooltip_target = TooltipTarget{"w/go", 1.0f};
    // Text of size 0 cannot be measured, and the failure is passed on to the caller instead of the
    // tooltip being skipped.
    system.window_defs["w"].styles["tooltip"].font_size = 0;
    EXPECT_FALSE(update_tooltip(system, windows, ctx, pointer_at(10, 10), shaper));
}

TEST(ActiveBreakpoints, AtLeastTheViewportWidthWidestFirstTiesInNameOrder) {
    const quillon_ui::def::BreakpointMap breakpoints{{"a", 800}, {"b", 400}, {"c", 1200}, {"d", 800}, {"e", 300}};
    // The vector starts with an old name to show that its contents are replaced, not added to.
    std::vector<std::string_view> active{"stale"};
    active_breakpoints(breakpoints, 400, active);
    // At width 400, "b" counts because the comparison includes equality, and "e" with 300 drops
    // out. "a" and "d" tie at 800 and stay in name order.
    EXPECT_EQ(active, (std::vector<std::string_view>{"c", "a", "d", "b"}));
    active_breakpoints(breakpoints, 2000, active);
    EXPECT_TRUE(active.empty());
}

}  // namespace
