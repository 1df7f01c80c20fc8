/*
 * Checks grid layout by building small trees, computing them and comparing the resulting boxes
 * with sizes and positions worked out by hand. Cases with plain items take the container style
 * from grid_of and hand it to lay_out, which builds the tree, computes it and returns the item
 * boxes in the order the items were given. Cases with measured text, wrapping flex rows or nested
 * containers build a LayoutTree themselves and have to compute it before reading a box. Each
 * layout uses a fresh tree, so no state passes from one case to the next.
 */
#include "layout_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillon_layout::test {
namespace {

using TB = TrackBreadth;

/// A grid item: an auto-sized box around a leaf of `w` x `h` (so it can stretch).
struct Item {
    Style style;
    // Size of the inner leaf, which tracks see as the item's content. Placement tests leave it at
    // 0 so that the track sizes alone decide the boxes.
    float w = 0;
    float h = 0;
};

/// Lays out a grid of `items` and returns their boxes (and the grid's, if asked).
std::vector<Box> lay_out(const Style& grid, const std::vector<Item>& items,
                         Size<AvailableSpace> available = MAX_CONTENT, Box* grid_box = nullptr) {
    LayoutTree tree;
    std::vector<NodeId> nodes;
    // The leaf has a fixed size and could not stretch itself, so the item's style goes on a
    // wrapper, and it is the wrapper's box that gets reported. With a 20 x 10 leaf in a 100 x 50
    // cell, a default item therefore reads 100 x 50.
    for (const Item& item : items) nodes.push_back(node(tree, item.style, {tree.new_leaf(fixed(item.w, item.h))}));
    auto root = tree.new_node(grid, nodes);
    EXPECT_TRUE(root.has_value());
    EXPECT_TRUE(tree.compute_layout(*root, available).has_value());
    std::vector<Box> boxes;
    for (NodeId n : nodes) boxes.push_back(box(tree, n));
    if (grid_box) *grid_box = box(tree, *root);
    return boxes;
}

// NaN stands for "no width given": the style's width is then left at its default and the grid
// sizes itself from its tracks and the available space. The test needs isnan because NaN compares
// unequal even to itself.
Style grid_of(std::vector<TrackSize> columns, float width = NAN) {
    Style s{.display = Display::Grid, .grid_template_columns = std::move(columns)};
    if (!std::isnan(width)) s.size.width = px(width);
    return s;
}

// Lines count from 1 and the column comes before the row, in the spans too: at(2, 1) is the second
// column of the first row, and at(1, 2, 2) covers the first two columns of the second row.
Style at(std::uint32_t column_line, std::uint32_t row_line, std::uint32_t column_span = 1, std::uint32_t row_span = 1) {
    return {.grid_column = GridPlacement::line(column_line, column_span),
            .grid_row = GridPlacement::line(row_line, row_span)};
}

/// Column edges as the items of a one-row grid report them: x and width per item.
std::vector<std::pair<float, float>> columns_of(const std::vector<Box>& boxes) {
    // The y position is dropped, so this describes columns only while the items sit one per
    // column. An item wrapped onto a second row would show up as a repeated x.
    std::vector<std::pair<float, float>> out;
    for (const Box& b : boxes) out.emplace_back(b.x, b.w);
    return out;
}

TEST(GridTracks, SizingFunctionsInADefiniteWidth) {
    struct Case {
        const char* name;
        std::vector<TrackSize> columns;
        float width;
        // Content width of each item, one per column. Auto-placement fills the single row from
        // left to right, so the count has to match `columns`.
        std::vector<float> contents;
        std::vector<std::pair<float, float>> expected;  // x and width of each column
    };
    // A minimum of length 0 takes away the content-based floor that a plain fr track has. In the
    // first case below, 400 - 100 leaves 300 for three fr, giving 100 and 200.
    const TrackSize zero_fr1 = TrackSize::minmax(TB::length(0), TB::fraction(1));
    const TrackSize zero_fr2 = TrackSize::minmax(TB::length(0), TB::fraction(2));
    const std::vector<Case> cases = {
        {"fixed beside fractions",
         {TrackSize::fixed(100), zero_fr1, zero_fr2},
         400,
         {10, 10, 10},
         {{0, 100}, {100, 100}, {200, 200}}},
        {"fr never narrower than its content",
         {TrackSize::fr(1), TrackSize::fr(1)},
         100,
         {80, 10},
         {{0, 80}, {80, 20}}},
        {"minmax(0, fr) shares regardless of content", {zero_fr1, zero_fr1}, 100, {80, 10}, {{0, 50}, {50, 50}}},
        {"auto tracks grow to content, then share what is left",
         {TrackSize::automatic(), TrackSize::automatic()},
         100,
         {20, 40},
         {{0, 40}, {40, 60}}},
        {"content tracks keep their content size",
         {TrackSize::minmax(TB::min_content(), TB::min_content()),
          TrackSize::minmax(TB::max_content(), TB::max_content())},
         400,
         {25, 35},
         {{0, 25}, {25, 35}}},
        {"an fr track keeps its minimum when space is short",
         {TrackSize::minmax(TB::length(50), TB::fraction(1)), TrackSize::fixed(100)},
         120,
         {10, 10},
         {{0, 50}, {50, 100}}},
        {"a length minimum with an auto maximum stretches",
         {TrackSize::minmax(TB::length(20), TB::automatic())},
         100,
         {10},
         {{0, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (float content : c.contents) items.push_back({{}, content, 10});
        // The comparison is exact on floats, so the cases use numbers that divide evenly. For the
        // two auto tracks, contents of 20 and 40 leave 40 of the 100, and 20 more for each gives
        // 40 and 60.
        EXPECT_EQ(columns_of(lay_out(grid_of(c.columns, c.width), items)), c.expected) << c.name;
    }
}

// Both columns hold the same text, so their widths differ only through the sizing function: 30 at
// min-content and 120 at max-content. The 400 wide grid has room to spare, which shows that
// neither track grows into it.
TEST(GridTracks, MinAndMaxContentTracksUseTheMatchingContribution) {
    LayoutTree tree;
    const NodeId a = tree.new_leaf_with_measure({}, paragraph);
    const NodeId b = tree.new_leaf_with_measure({}, paragraph);
    const NodeId grid = node(tree,
                             grid_of({TrackSize::minmax(TB::min_content(), TB::min_content()),
                                      TrackSize::minmax(TB::max_content(), TB::max_content())},
                                     400),
                             {a, b});
    compute(tree, grid);
    EXPECT_EQ(box(tree, a), (Box{0, 0, 30, 40}));
    EXPECT_EQ(box(tree, b), (Box{30, 0, 120, 40}));  // the row is as tall as the narrow column's text
}

TEST(GridTracks, FractionsWithIndefiniteFreeSpace) {
    struct Case {
        const char* name;
        std::vector<TrackSize> columns;
        // Width the grid should arrive at by itself, as it is given none. With 1fr and 2fr the
        // items need 30 and 30 / 2 = 15 per fr; the larger wins, so the total is 3 * 30 = 90.
        float grid_width;
        std::vector<std::pair<float, float>> expected;
    };
    const std::vector<Case> cases = {
        // Each fr must be at least 30 (the first item's need): 30 and 60.
        {"fr", {TrackSize::fr(1), TrackSize::fr(2)}, 90, {{0, 30}, {30, 60}}},
        {"minmax(0, fr)",
         {TrackSize::minmax(TB::length(0), TB::fraction(1)), TrackSize::minmax(TB::length(0), TB::fraction(2))},
         90,
         {{0, 30}, {30, 60}}},
        {"beside a fixed track", {TrackSize::fixed(15), TrackSize::fr(1)}, 45, {{0, 15}, {15, 30}}},
    };
    for (const Case& c : cases) {
        Box grid;
        // Both items are 30 wide in every case. Beside the 15 wide fixed track the first one still
        // reports 15, because the wrapper stretches to its column and not to its content.
        const std::vector<Box> boxes = lay_out(grid_of(c.columns), {{{}, 30, 10}, {{}, 30, 10}}, MAX_CONTENT, &grid);
        EXPECT_EQ(grid.w, c.grid_width) << c.name;
        EXPECT_EQ(columns_of(boxes), c.expected) << c.name;
    }
}

TEST(GridTracks, SpanningItemsGrowTheTracksTheyCross) {
    struct Case {
        const char* name;
        std::vector<TrackSize> columns;
        std::vector<std::pair<float, float>> expected;  // of the two single-column items
        float grid_width;
    };
    const std::vector<Case> cases = {
        // 20 and 30 from single items; the spanning 100 adds 25 to each.
        {"auto tracks share the extra equally",
         {TrackSize::automatic(), TrackSize::automatic()},
         {{0, 45}, {45, 55}},
         100},
        {"a fixed track takes none", {TrackSize::fixed(30), TrackSize::automatic()}, {{0, 30}, {30, 70}}, 100},
    };
    for (const Case& c : cases) {
        Box grid;
        // The third item sits in the second row and spans both columns, so it affects the column
        // widths without competing for a cell. With the fixed track, the auto track has to supply
        // all of the remaining 100 - 30 = 70.
        const std::vector<Box> boxes = lay_out(
            grid_of(c.columns), {{at(1, 1), 20, 10}, {at(2, 1), 30, 10}, {at(1, 2, 2), 100, 10}}, MAX_CONTENT, &grid);
        EXPECT_EQ(grid.w, c.grid_width) << c.name;
        EXPECT_EQ(columns_of({boxes[0], boxes[1]}), c.expected) << c.name;
        // The spanning box covers both columns exactly and starts at y 10, below the 10 high first
        // row.
        EXPECT_EQ(boxes[2], (Box{0, 10, 100, 10})) << c.name;
    }
}

/// A wrapping flex row of two boxes, as a grid item spanning `span` columns: its
/// min-content width is the wider box, its max-content width both side by side.
NodeId wrapping_pair(LayoutTree& tree, Size<float> first, Size<float> second, std::uint32_t span) {
    return node(tree, {.flex_wrap = FlexWrap::Wrap, .grid_column = GridPlacement::line(1, span)},
                {tree.new_leaf(fixed(first.width, first.height)), tree.new_leaf(fixed(second.width, second.height))});
}

TEST(GridTracks, ContentTracksTakeTheMinContentOfSpanningItemsUnderEitherConstraint) {
    // min-content tracks grow to the spanning item's min-content width (the wider box),
    // not its max-content width, also when the grid shrink-wraps at max-content.
    const TrackSize min_content = TrackSize::minmax(TB::min_content(), TB::min_content());
    // The boxes are 8 and 11 wide, so the item's min-content width is 11 and its max-content width
    // 19. A grid of 19 here would mean that the max-content width had leaked into the tracks.
    for (const auto& [space, width] : std::vector<std::pair<Size<AvailableSpace>, float>>{
             {MAX_CONTENT, 11}, {{AvailableSpace::min_content(), AvailableSpace::max_content()}, 11}}) {
        for (const bool flexible : {false, true}) {
            LayoutTree tree;
            const NodeId item = wrapping_pair(tree, {8, 10}, {11, 10}, 2);
            // Crossing a flexible track (minmax(min-content, 0.5fr)), the item grows that
            // track by the same rule; half an fr of its max-content width stays below it.
            const TrackSize second = flexible ? TrackSize::minmax(TB::min_content(), TB::fraction(0.5f)) : min_content;
            const NodeId grid = node(tree, grid_of({min_content, second}), {item});
            compute(tree, grid, space);
            EXPECT_EQ(box(tree, grid).w, width) << "flexible " << flexible;
            // At a width of 11 the boxes cannot share a line, so they stack to 10 + 10.
            EXPECT_EQ(box(tree, grid).h, 20) << "flexible " << flexible;
        }
    }
}

TEST(GridTracks, RowsMeasureItemsAtTheColumnsSpreadByJustifyContent) {
    // The columns are 34 + 34 wide; space-evenly spreads them over 328, so the area of
    // an item spanning both is 154.67 wide and both boxes fit on one line.
    const TrackSize min_content = TrackSize::minmax(TB::min_content(), TB::min_content());
    struct Case {
        ContentAlign justify;
        // Width of the item's area, including the space that justify-content puts between its two
        // columns. Of the 328, 260 is free: space-evenly makes three gaps of 86.67, one of them
        // inside the item, while space-between puts all 260 there.
        float width;
        // The boxes are 65 x 27 and 68 x 11. Side by side they need 133 and are 27 high; in an
        // area of only 68 they stack to 27 + 11 = 38. The height thus shows which column positions
        // the row sizing used.
        float height;
    };
    for (const Case& c : std::vector<Case>{{ContentAlign::SpaceEvenly, 68 + 260.0f / 3, 27},
                                           {ContentAlign::SpaceBetween, 328, 27},
                                           {ContentAlign::Start, 68, 38}}) {
        LayoutTree tree;
        const NodeId item = wrapping_pair(tree, {65, 27}, {68, 11}, 2);
        Style grid = grid_of({min_content, min_content}, 328);
        grid.justify_content = c.justify;
        const NodeId root = node(tree, grid, {item});
        compute(tree, root);
        // 68 + 260 / 3 is not a whole number, so the width is read unrounded and compared with a
        // tolerance.
        const Box area = unrounded_box(tree, item);
        EXPECT_NEAR(area.w, c.width, 1e-3) << static_cast<int>(c.justify);
        EXPECT_EQ(area.h, c.height) << static_cast<int>(c.justify);
        EXPECT_EQ(box(tree, root).h, c.height) << static_cast<int>(c.justify);
    }
}

TEST(GridPlacement, ExplicitLinesThenRowLockedThenSparseAutoPlacement) {
    Style grid = grid_of({TrackSize::fixed(10), TrackSize::fixed(10), TrackSize::fixed(10)});
    grid.grid_auto_rows = TrackSize::fixed(10);
    const Style column_only{.grid_column = GridPlacement::line(1)};
    const Style row_only{.grid_row = GridPlacement::line(2)};
    const Style wide{.grid_column = GridPlacement::automatic(2)};
    // The item locked to row 1 is placed ahead of the automatic ones and does not move their
    // cursor, which is why b still lands in row 0, after the cell taken at column 1. The wide item
    // then finds column 0 of row 1 occupied and takes columns 1 and 2. With row 1 full, the
    // column-only item drops to row 2 and f follows it.
    const std::vector<Box> boxes = lay_out(grid, {
                                                     {at(2, 1), 0, 0},     // fixed at column 1, row 0
                                                     {{}, 0, 0},           // a
                                                     {row_only, 0, 0},     // locked to row 1
                                                     {{}, 0, 0},           // b
                                                     {wide, 0, 0},         // two columns
                                                     {column_only, 0, 0},  // column 0, below the cursor
                                                     {{}, 0, 0},           // f
                                                 });
    EXPECT_EQ(boxes, (std::vector<Box>{{10, 0, 10, 10},
                                       {0, 0, 10, 10},
                                       {0, 10, 10, 10},
                                       {20, 0, 10, 10},
                                       {10, 10, 20, 10},
                                       {0, 20, 10, 10},
                                       {10, 20, 10, 10}}));

    // A definite column left of the cursor moves to the next row, even when the cell
    // in the cursor's row is free (sparse placement never goes back).
    const Style third_column{.grid_column = GridPlacement::line(3)};
    EXPECT_EQ(lay_out(grid, {{third_column, 0, 0}, {column_only, 0, 0}}),
              (std::vector<Box>{{20, 0, 10, 10}, {0, 10, 10, 10}}));

    // Column 0, row 2, spanning two columns and one row: lines 1 to 3, row line 3.
    EXPECT_EQ(lay_out(grid, {{at(1, 3, 2, 1), 0, 0}})[0], (Box{0, 20, 20, 10}));
    // Lines past the template create implicit tracks of the auto size.
    Style auto_columns = grid;
    auto_columns.grid_auto_columns = TrackSize::fixed(5);
    Box whole;
    EXPECT_EQ(lay_out(auto_columns, {{at(5, 1), 0, 0}}, MAX_CONTENT, &whole)[0], (Box{35, 0, 5, 10}));
    EXPECT_EQ(whole, (Box{0, 0, 40, 10}));
}

TEST(GridPlacement, HugeLinesAndSpansAreClamped) {
    Style grid = grid_of({TrackSize::fixed(10)});
    grid.grid_auto_columns = TrackSize::fixed(1);
    grid.grid_auto_rows = TrackSize::fixed(1);
    Box whole;
    const std::vector<Box> boxes =
        lay_out(grid, {{at(4'000'000'000u, 4'000'000'000u, 4'000'000'000u), 0, 0}, {{}, 0, 0}}, MAX_CONTENT, &whole);
    // Each axis stops at 4096 tracks. The width is the template column of 10 plus 4095 implicit
    // columns of 1, and the height is 4096 implicit rows of 1.
    EXPECT_EQ(whole, (Box{0, 0, 10 + 4095, 4096}));
    // The item ends up in the last track of both axes, and its span is cut to the one column left
    // there. The automatic item after it still gets the first cell.
    EXPECT_EQ(boxes[0], (Box{10 + 4094, 4095, 1, 1}));
    EXPECT_EQ(boxes[1], (Box{0, 0, 10, 1}));
}

TEST(GridItems, AlignInTheirCells) {
    struct Case {
        const char* name;
        Align justify_items;
        Style item;
        Box expected;
    };
    // The cell is 100 x 50 and the content 20 x 10. An axis that is not stretched falls back to
    // the content size: centring gives x = (100 - 20) / 2 = 40 and y = (50 - 10) / 2 = 20. The
    // margin is given as left, right, top, bottom, so stretching leaves 100 - 15 = 85 by 50 - 5 =
    // 45.
    const std::vector<Case> cases = {
        {"stretch by default", Align::Auto, {}, {0, 0, 100, 50}},
        {"start", Align::Auto, {.align_self = Align::Start, .justify_self = Align::Start}, {0, 0, 20, 10}},
        {"center", Align::Auto, {.align_self = Align::Center, .justify_self = Align::Center}, {40, 20, 20, 10}},
        {"end", Align::Auto, {.align_self = Align::End, .justify_self = Align::End}, {80, 40, 20, 10}},
        {"centred across, stretched down", Align::Auto, {.justify_self = Align::Center}, {40, 0, 20, 50}},
        {"the container's justify-items", Align::Center, {}, {40, 0, 20, 50}},
        {"justify-self wins", Align::Center, {.justify_self = Align::End}, {80, 0, 20, 50}},
        {"margins inside the cell", Align::Auto, {.margin = {5, 10, 2, 3}}, {5, 2, 85, 45}},
    };
    for (const Case& c : cases) {
        Style grid = grid_of({TrackSize::fixed(100)});
        grid.justify_items = c.justify_items;
        grid.grid_template_rows = {TrackSize::fixed(50)};
        EXPECT_EQ(lay_out(grid, {{c.item, 20, 10}})[0], c.expected) << c.name;
    }
}

TEST(GridItems, PaddingGapsAndImplicitRows) {
    Style grid = grid_of({TrackSize::fixed(10), TrackSize::fixed(20)});
    grid.padding = Edges::all(5);
    // The first value separates columns, the second rows. The second column starts at 5 + 10 + 4 =
    // 19. The first row takes the taller item's 15, so the implicit second row starts at 5 + 15 +
    // 6 = 26.
    grid.gap = {4, 6};
    Box whole;
    EXPECT_EQ(lay_out(grid, {{{}, 10, 10}, {{}, 5, 15}, {{}, 10, 8}}, MAX_CONTENT, &whole),
              (std::vector<Box>{{5, 5, 10, 15}, {19, 5, 20, 15}, {5, 26, 10, 8}}));
    // Padding counts on both sides: 5 + 10 + 4 + 20 + 5 = 44 wide and 5 + 15 + 6 + 8 + 5 = 39
    // high.
    EXPECT_EQ(whole, (Box{0, 0, 44, 39}));
}

TEST(GridItems, RowHeightsFollowTheColumnWidths) {
    LayoutTree tree;
    const NodeId narrow = tree.new_leaf_with_measure({}, paragraph);
    const NodeId wide = tree.new_leaf_with_measure({}, paragraph);
    // Rows can only be sized once the column widths are known, because the text's height depends
    // on the width it is measured at.
    const NodeId grid = node(tree, grid_of({TrackSize::fixed(50), TrackSize::fixed(100)}), {narrow, wide});
    compute(tree, grid);
    EXPECT_EQ(box(tree, narrow), (Box{0, 0, 50, 30}));  // three lines at 50
    EXPECT_EQ(box(tree, wide), (Box{50, 0, 100, 30}));  // two lines, stretched to the row
}

TEST(GridItems, GridIntrinsicSizeInsideFlexLayout) {
    LayoutTree tree;
    const NodeId a = tree.new_leaf(fixed(20, 10));
    const NodeId b = tree.new_leaf(fixed(40, 10));
    const NodeId grid = node(tree, grid_of({TrackSize::automatic(), TrackSize::automatic()}), {a, b});
    const NodeId sibling = tree.new_leaf(fixed(15, 10));
    const NodeId row = node(tree, {}, {grid, sibling});
    compute(tree, row);
    // The auto columns take 20 and 40, so the flex row sees a grid 60 wide and puts the sibling
    // directly after it.
    EXPECT_EQ(box(tree, grid), (Box{0, 0, 60, 10}));
    EXPECT_EQ(box(tree, sibling), (Box{60, 0, 15, 10}));

    // Within a definite space a grid is fit-content: columns of wrapping text shrink.
    LayoutTree texts;
    const NodeId p = texts.new_leaf_with_measure({}, paragraph);
    const NodeId q = texts.new_leaf_with_measure({}, paragraph);
    const NodeId text_grid = node(texts, grid_of({TrackSize::automatic(), TrackSize::automatic()}), {p, q});
    // Each paragraph would like 120 but can shrink to 30. The grid therefore fills the 100 on
    // offer instead of overflowing at 240, and the equal columns of 50 wrap the text to three
    // lines.
    compute(texts, text_grid, definite(100, 500));
    EXPECT_EQ(box(texts, text_grid), (Box{0, 0, 100, 30}));
    EXPECT_EQ(box(texts, p), (Box{0, 0, 50, 30}));
    EXPECT_EQ(box(texts, q), (Box{50, 0, 50, 30}));
}

TEST(GridItems, JustifyContentPositionsTheTracks) {
    struct Case {
        ContentAlign justify;
        float first;
        float second;
    };
    // Two tracks of 20 leave 60 free in 100. End shifts both by 60, center by 30, and space-evenly
    // makes three gaps of 20, which puts the second track at 20 + 20 + 20 = 60.
    const std::vector<Case> cases = {
        {ContentAlign::Normal, 0, 20},  {ContentAlign::Start, 0, 20},        {ContentAlign::End, 60, 80},
        {ContentAlign::Center, 30, 50}, {ContentAlign::SpaceBetween, 0, 80}, {ContentAlign::SpaceEvenly, 20, 60},
    };
    for (const Case& c : cases) {
        Style grid = grid_of({TrackSize::fixed(20), TrackSize::fixed(20)}, 100);
        grid.justify_content = c.justify;
        const std::vector<Box> boxes = lay_out(grid, {{{}, 5, 5}, {{}, 5, 5}});
        EXPECT_EQ(boxes[0].x, c.first) << static_cast<int>(c.justify);
        EXPECT_EQ(boxes[1].x, c.second) << static_cast<int>(c.justify);
    }
    // Tracks wider than the grid: space-around and space-evenly align them at the start.
    for (const ContentAlign justify : {ContentAlign::SpaceAround, ContentAlign::SpaceEvenly}) {
        Style grid = grid_of({TrackSize::fixed(70), TrackSize::fixed(70)}, 100);
        grid.justify_content = justify;
        const std::vector<Box> boxes = lay_out(grid, {{{}, 5, 5}, {{}, 5, 5}});
        // The tracks overflow by 40. Sharing out that negative space would push the first track
        // left of the grid's edge, so it has to stay at 0 with the second right behind it at 70.
        EXPECT_EQ(boxes[0].x, 0) << static_cast<int>(justify);
        EXPECT_EQ(boxes[1].x, 70) << static_cast<int>(justify);
    }
}

TEST(GridItems, AnEmptyGridTakesItsTemplateSize) {
    LayoutTree tree;
    Style grid = grid_of({TrackSize::fixed(30), TrackSize::fixed(20)});
    grid.grid_template_rows = {TrackSize::fixed(15)};
    grid.gap = {5, 0};
    // The grid style goes on a node without children, so only the template and the gap can give it
    // a size: 30 + 5 + 20 = 55 by 15.
    const NodeId empty = tree.new_leaf(grid);
    compute(tree, empty);
    EXPECT_EQ(box(tree, empty), (Box{0, 0, 55, 15}));
}

}  // namespace
}  // namespace quillon_layout::test
