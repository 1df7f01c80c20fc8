// Scroll geometry, and containers scrolled by scripted frames (the focused node kept in
// sight when the units change).
#include "system/scroll.hpp"

#include "frame_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_ui::testing {
namespace {

using namespace system::scroll;

TEST(ScrollGeometry, ThumbLengths) {
    struct Case {
        float h, c, length;
    };
    for (const Case& c : std::array<Case, 4>{
             {{200.0f, 2000.0f, 20.0f}, {200.0f, 200000.0f, 8.0f}, {10.0f, 2000.0f, 5.0f}, {200.0f, 100.0f, 200.0f}}}) {
        EXPECT_EQ(thumb_length(c.h, c.c), c.length) << c.h << " over " << c.c;
    }
    const system::ScrollArea area{.viewport = {0.0f, 100.0f, 50.0f, 200.0f}, .content_height = 2000.0f};
    EXPECT_EQ(thumb_to_offset(area, 0.0f, 100.0f), 0.0f);
    EXPECT_EQ(thumb_to_offset(area, 0.0f, 280.0f), 1800.0f);
    EXPECT_EQ(thumb_to_offset(area, 10.0f, 190.0f), 800.0f);  // 1800 × 80 / 180
}

TEST(ScrollGeometry, MinimalScrollShowsAnItemWithTheLeastMove) {
    struct Case {
        float start, extent, view, offset, max, expected;
    };
    for (const Case& c : std::array<Case, 5>{{
             {500.0f, 20.0f, 100.0f, 0.0f, 1000.0f, 420.0f},    // below: its bottom at the bottom
             {50.0f, 20.0f, 100.0f, 300.0f, 1000.0f, 50.0f},    // above: its top at the top
             {120.0f, 20.0f, 100.0f, 100.0f, 1000.0f, 100.0f},  // in view: stays
             {500.0f, 300.0f, 100.0f, 0.0f, 1000.0f, 500.0f},   // taller than the view: its top
             {1482.0f, 24.0f, 200.0f, 0.0f, 1300.0f, 1300.0f},  // limited by the maximum
         }}) {
        EXPECT_EQ(minimal_scroll(c.start, c.extent, c.view, c.offset, c.max), c.expected) << c.start;
    }
}

/// A window holding a 100-high scroll container over `rows` rows of 20.
NodeDef scroll_list(std::size_t rows) {
    std::vector<NodeDef> children;
    for (std::size_t i = 0; i < rows; ++i) children.push_back(sized_panel({}, "row"));
    return NodeDef(def::Scroll{.height = 100.0f, .child = sized_panel(std::move(children))});
}

def::StyleMap row_styles() {
    def::StyleMap styles{{"row", box_style(50.0f, 20.0f)}};
    return styles;
}

TEST(ScrollContainers, TheWheelScrollsByFortyAndAZeroOffsetIsNotKept) {
    FrameFixture f;
    f.add_window("w", scroll_list(20), {}, row_styles());
    f.frame();
    const float top = f.element("w", "0.0.0").rect.y;
    f.ui.scroll_offsets["w/0"] = 100.0f;
    f.frame(pointer_at(10.0f, 10.0f, false, 1.0f));
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 60.0f);
    EXPECT_EQ(f.element("w", "0.0.4").rect.y, top + 4 * 20.0f - 60.0f);
    f.ui.scroll_offsets["w/0"] = 30.0f;
    f.frame(pointer_at(10.0f, 10.0f, false, 1.0f));
    EXPECT_FALSE(f.ui.scroll_offsets.contains("w/0"));
    // Content that fits ignores the wheel and forgets a stored offset.
    FrameFixture g;
    g.add_window("w", scroll_list(3), {}, row_styles());
    g.ui.scroll_offsets["w/0"] = 15.0f;
    g.frame(pointer_at(10.0f, 10.0f, false, -1.0f));
    EXPECT_TRUE(g.ui.scroll_offsets.empty());
}

TEST(ScrollContainers, RowsScrolledOutAreClippedAndGiveNoElement) {
    FrameFixture f;
    f.add_window("w", scroll_list(20), {}, row_styles());
    f.ui.scroll_offsets["w/0"] = 200.0f;
    f.frame();
    const auto& elements = f.ui.ui_elements.at("w");
    const auto has = [&](std::string_view key) {
        return std::any_of(elements.begin(), elements.end(), [&](const auto& e) { return e.key == key; });
    };
    EXPECT_FALSE(has("0.0.0"));
    EXPECT_TRUE(has("0.0.10"));
    EXPECT_FALSE(has("0.0.15"));
    EXPECT_EQ(f.ui.scroll_areas.at("w/0").content_height, 400.0f);
}

TEST(ScrollContainers, PressingTheStripBelowTheThumbCentresItOnThePointer) {
    FrameFixture f;
    f.add_window("w", scroll_list(20), {}, row_styles());
    f.frame();
    const system::Rect box = f.element("w", "0").rect;
    // Thumb 25 long over 100: pressing at 70 centres it there.
    f.frame(pointer_at(box.x + box.width - 2.0f, box.y + 70.0f, true));
    ASSERT_TRUE(f.ui.scrollbar_drag.has_value());
    EXPECT_EQ(f.ui.scrollbar_drag->grab, 12.5f);
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 300.0f * (70.0f - 12.5f) / 75.0f);
    f.frame(pointer_at(box.x + box.width - 2.0f, box.y + 70.0f, false));
    EXPECT_FALSE(f.ui.scrollbar_drag.has_value());
}

TEST(ScrollContainers, ARequestForAContainerNotLaidOutWaits) {
    FrameFixture f;
    f.add_window("w", scroll_list(20), {}, row_styles());
    f.ui.scroll_requests["other/0"] = "0.3";
    f.ui.scroll_requests["w/0"] = "0.0.12";
    f.frame();
    EXPECT_EQ(f.ui.scroll_requests.size(), 1u);
    EXPECT_TRUE(f.ui.scroll_requests.contains("other/0"));
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 13 * 20.0f - 100.0f);
}

TEST(ScrollContainers, AFocusedNodeStaysInSightWhenTheUnitsChange) {
    std::vector<NodeDef> buttons;
    for (std::size_t i = 0; i < 20; ++i) {
        buttons.push_back(NodeDef(def::Button{.style = "row", .text = def::TextSource::literal("b"), .action = "b"}));
    }
    FrameFixture f;
    f.add_window("w", NodeDef(def::Scroll{.height = 100.0f, .child = sized_panel(std::move(buttons))}), {},
                 row_styles());
    f.frame();
    f.ui.focused_node = "w/0.0.3";
    f.frame();
    EXPECT_FALSE(f.ui.scroll_offsets.contains("w/0"));  // in view: nothing moves
    // The content moved away from the focused button as a new UI scale laid the window out
    // anew: it is scrolled back into view and keeps the focus.
    f.ui.scroll_offsets["w/0"] = 200.0f;
    f.ui_scale = 1.5f;
    f.frame();
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 60.0f);
    EXPECT_EQ(f.ui.focused_node, "w/0.0.3");
    // So it is after a new window size.
    f.ui.scroll_offsets["w/0"] = 200.0f;
    f.screen = {600.0f, 500.0f};
    f.frame();
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 60.0f);
    // Without a change of units nothing brings it back, and the hidden node loses the focus.
    f.ui.scroll_offsets["w/0"] = 200.0f;
    f.frame();
    EXPECT_EQ(f.ui.scroll_offsets.at("w/0"), 200.0f);
    EXPECT_FALSE(f.ui.focused_node);
}

}  // namespace
}  // namespace quillon_ui::testing
