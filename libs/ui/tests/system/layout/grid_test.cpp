// Grids with fixed, flexible and automatic tracks, placed and aligned items; splitters with
// shared and fixed panes and their handle.
#include "system/layout/grid.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using def::Track;
using model::model_set;
using model::UiValue;

using NodeBox = std::array<float, 4>;

Track fixed(float v) { return {Track::Fixed{v}}; }
Track flex(float v) { return {Track::Flex{v}}; }

// A flexible track gets a minimum of 0 and its share as the maximum. Inside MinMax only that share
// is used, so the given minimum of 10 takes the place of the 0.
TEST(GridLayout, TrackSizing) {
    namespace engine = quillon_layout;
    using system::layout::grid_track;
    EXPECT_EQ(grid_track(fixed(30)), engine::TrackSize::fixed(30));
    EXPECT_EQ(grid_track(flex(2)),
              engine::TrackSize::minmax(engine::TrackBreadth::length(0), engine::TrackBreadth::fraction(2)));
    EXPECT_EQ(grid_track({Track::Auto{}}), engine::TrackSize::automatic());
    EXPECT_EQ(grid_track({Track::MinMax{10, flex(1)}}),
              engine::TrackSize::minmax(engine::TrackBreadth::length(10), engine::TrackBreadth::fraction(1)));
    EXPECT_EQ(grid_track({Track::MinMax{10, fixed(40)}}),
              engine::TrackSize::minmax(engine::TrackBreadth::length(10), engine::TrackBreadth::length(40)));
    EXPECT_EQ(grid_track({Track::MinMax{10, Track{Track::Auto{}}}}),
              engine::TrackSize::minmax(engine::TrackBreadth::length(10), engine::TrackBreadth::automatic()));
}

// The fixed column leaves 300 of the 400 units, shared 1 to 2 as 100 and 200, so the columns start
// at 0, 100 and 200. The long label would need 25 × 8 = 200 units but must not move the third
// column.
TEST(GridLayout, FixedAndFlexibleColumns) {
    LayoutFixture f;
    f.styles["grid"] = {.width = 400.0f};
    def::Grid grid{.columns = {fixed(100), flex(1), flex(2)}};
    // The widest content does not widen its flexible track: minmax(0, f) shares the free space.
    for (const char* text : {"a", "a very long label of text", "c"}) grid.children.push_back({.node = label(text)});
    const WindowLayout layout = f.layout(NodeDef(grid));
    EXPECT_EQ(find(layout, "0.0").x, 0);
    EXPECT_EQ(find(layout, "0.1").x, 100);
    EXPECT_EQ(find(layout, "0.2").x, 200);
    EXPECT_EQ(find(layout, "0").width, 400);
}

// Cell indices count from 0, and an item is placed explicitly only when both its column and its
// row are given.
TEST(GridLayout, PlacementSpansAndAlignment) {
    LayoutFixture f;
    def::Grid grid{.columns = {fixed(50), fixed(50), fixed(50)}, .rows = {fixed(10), fixed(10), fixed(10)}};
    grid.children.push_back({.col = 0, .row = 2, .col_span = 2, .node = NodeDef(def::Separator{})});
    grid.children.push_back({.col = 1, .node = label("ab")});  // only col: auto-placed
    grid.children.push_back({.col = 2, .row = 1, .align_x = def::Align::Center, .node = label("ab")});
    grid.children.push_back(
        {.col = 1, .row = 1, .align_x = def::Align::End, .align_y = def::Align::Start, .node = label("ab")});
    const WindowLayout layout = f.layout(NodeDef(grid));
    // Row 2 starts after two rows of 10, and spanning two columns of 50 gives a width of 100.
    EXPECT_EQ(box(find(layout, "0.0")), (NodeBox{0, 20, 100, 10}));
    // Its column of 1 has no effect without a row, so the item goes to the first free cell. The
    // label keeps its height of 20 and reaches beyond the row of 10.
    EXPECT_EQ(box(find(layout, "0.1")), (NodeBox{0, 0, 16, 20}));
    // Centring 16 units in a column of 50 leaves 17 on either side. Aligned to the end, the next
    // item has all 34 before it.
    EXPECT_EQ(find(layout, "0.2").x, 100 + 17);
    EXPECT_EQ(box(find(layout, "0.3")), (NodeBox{50 + 34, 10, 16, 20}));
}

// 65535 is the largest 16-bit value, so adding one to it in that width would give 0. The far item
// must still count as placed and stay out of the first column.
TEST(GridLayout, LargeCellIndicesDoNotWrap) {
    LayoutFixture f;
    def::Grid grid{.columns = {fixed(50)}};
    grid.children.push_back({.col = 65535, .row = 0, .node = label("far")});
    grid.children.push_back({.node = label("near")});
    const WindowLayout layout = f.layout(NodeDef(grid));
    // Placed at its own (clamped) column, the far item leaves the first cell to the auto item.
    EXPECT_EQ(find(layout, "0.1").x, 0);
    EXPECT_EQ(find(layout, "0.1").y, 0);
    // Only a lower bound is checked, because the exact position depends on the extra columns
    // between the two items.
    EXPECT_GE(find(layout, "0.0").x, 50);
}

// Builds a splitter with two empty panels, so the pane sizes come from the split and the minimums,
// not from content. Any panes already in the record are replaced, and an empty value path becomes
// "split".
NodeDef splitter(def::Splitter record) {
    if (record.value.empty()) record.value = "split";
    record.first = NodeDef(def::Panel{});
    record.second = NodeDef(def::Panel{});
    return NodeDef(std::move(record));
}

def::UiWindowDef tall(float height) {
    def::UiWindowDef window;
    window.extent.height = {def::Dim::Px{height}};
    window.extent.width = {def::Dim::Px{100}};
    return window;
}

// The handle takes 4 of the 404 units and the panes share the remaining 400.
TEST(SplitterLayout, Panes) {
    struct Case {
        std::optional<double> value;
        bool fraction;
        std::array<float, 2> panes;
    };
    // A fraction of 0.25 gives 100 and 300, and 1.5 is limited to 1, leaving the second pane
    // nothing. An absent value splits in half and is reported. With fraction off, 150 is the
    // length of the first pane itself.
    const Case cases[] = {
        {0.25, true, {100, 300}},
        {1.5, true, {400, 0}},
        {std::nullopt, true, {200, 200}},
        {150, false, {150, 250}},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        if (c.value) model_set(f.model, "split", UiValue::number(*c.value));
        const WindowLayout layout = f.layout(splitter({.fraction = c.fraction}), tall(404));
        EXPECT_EQ((std::array<float, 2>{find(layout, "0.0").height, find(layout, "0.1").height}), c.panes);
        EXPECT_EQ(box(find(layout, "0.handle")), (NodeBox{0, c.panes[0], 100, 4}));
        EXPECT_EQ(find(layout, "0.1").y, c.panes[0] + 4);
        EXPECT_EQ(f.missing.contains("split"), !c.value.has_value());
        const auto& handle = *find(layout, "0.handle").widget.as<LayoutWidget::SplitterHandle>();
        // The handle carries the extent of the whole splitter, its own 4 units included, so the
        // length is 404 and not 400.
        EXPECT_EQ((std::array<float, 2>{handle.parent_start, handle.parent_length}), (std::array<float, 2>{0, 404}));
    }
}

// The style's width sets the thickness of the handle here, not the width of the splitter.
TEST(SplitterLayout, RowsMinimumsAndHandleSize) {
    LayoutFixture f;
    f.styles["splitter"] = {.width = 6.0f};
    model_set(f.model, "split", UiValue::number(0.5));
    def::UiWindowDef window;
    window.extent.width = {def::Dim::Px{10}};
    window.offset = {40.0f, 0.0f};
    const WindowLayout layout = f.layout(
        splitter({.direction = def::Direction::Row, .fraction = true, .min_first = 30, .min_second = 40}), window);
    // The splitter is never narrower than both minimums and its handle.
    EXPECT_EQ(find(layout, "0").width, 30 + 40 + 6);
    EXPECT_EQ(find(layout, "0.handle").width, 6);
    const auto& handle = *find(layout, "0.handle").widget.as<LayoutWidget::SplitterHandle>();
    EXPECT_EQ(handle.direction, def::Direction::Row);
    // The start is 40 because it includes the offset of the window, and the length of 76 is the
    // widened size, not the window's 10.
    EXPECT_EQ((std::array<float, 2>{handle.parent_start, handle.parent_length}), (std::array<float, 2>{40, 76}));
    // The panes share 70 units, and half of that is 35, which is less than the second minimum of
    // 40. The minimums must therefore win over the bound fraction.
    EXPECT_GE(find(layout, "0.0").width, 30);
    EXPECT_GE(find(layout, "0.1").width, 40);
}

}  // namespace
