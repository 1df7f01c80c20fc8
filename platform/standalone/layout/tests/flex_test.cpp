/*
 * Exercises flex containers: direction, growing and shrinking, automatic minimums, wrapping,
 * alignment, margins, intrinsic sizes and some widget-like arrangements. Flat cases go through
 * lay_out, which builds a container of leaves and returns their boxes in the order given, also
 * when the direction is reversed. Cases with nested nodes, measured text or later edits build the
 * tree themselves. Rounding is switched off where the expected numbers are fractions.
 */
#include "layout_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillon_layout::test {
namespace {

/// Lays out a container of leaves and returns the leaves' boxes.
std::vector<Box> lay_out(const Style& container, const std::vector<Style>& items,
                         Size<AvailableSpace> available = MAX_CONTENT, Box* container_box = nullptr) {
    // The tree lives only as long as this call, so the boxes are copied out before returning, and
    // the container's box is handed back through the optional pointer.
    LayoutTree tree;
    std::vector<NodeId> leaves;
    for (const Style& item : items) leaves.push_back(tree.new_leaf(item));
    auto root = tree.new_node(container, leaves);
    EXPECT_TRUE(root.has_value());
    EXPECT_TRUE(tree.compute_layout(*root, available).has_value());
    std::vector<Box> boxes;
    for (NodeId leaf : leaves) boxes.push_back(box(tree, leaf));
    if (container_box) *container_box = box(tree, *root);
    return boxes;
}

// Takes the style by value, so a shared constant such as basis_zero can be reused with different
// factors.
Style grow(float g, Style s = {}) {
    s.flex_grow = g;
    return s;
}

TEST(FlexLayout, DirectionsPaddingAndGaps) {
    struct Case {
        FlexDirection direction;
        Box container;
        std::vector<Box> items;
    };
    // Along a row the container needs 10 + 20 + 30, two gaps of 4 and padding 5 on both sides, 78
    // in all; across, the tallest item and the padding give 15 + 10 = 25. Reversing places the
    // first item at the far end, 78 - 5 - 10 = 63, and works back from there, while the container
    // keeps its size.
    const std::vector<Case> cases = {
        {FlexDirection::Row, {0, 0, 78, 25}, {{5, 5, 10, 10}, {19, 5, 20, 15}, {43, 5, 30, 5}}},
        {FlexDirection::RowReverse, {0, 0, 78, 25}, {{63, 5, 10, 10}, {39, 5, 20, 15}, {5, 5, 30, 5}}},
        {FlexDirection::Column, {0, 0, 40, 48}, {{5, 5, 10, 10}, {5, 19, 20, 15}, {5, 38, 30, 5}}},
        {FlexDirection::ColumnReverse, {0, 0, 40, 48}, {{5, 33, 10, 10}, {5, 14, 20, 15}, {5, 5, 30, 5}}},
    };
    for (const Case& c : cases) {
        Box container;
        const Style style{
            .flex_direction = c.direction, .align_items = Align::Start, .padding = Edges::all(5), .gap = {4, 4}};
        EXPECT_EQ(lay_out(style, {fixed(10, 10), fixed(20, 15), fixed(30, 5)}, MAX_CONTENT, &container), c.items)
            << static_cast<int>(c.direction);
        EXPECT_EQ(container, c.container) << static_cast<int>(c.direction);
    }
}

TEST(FlexLayout, GrowsItemsIntoFreeSpace) {
    struct Case {
        const char* name;
        std::vector<Style> items;
        std::vector<float> widths;
    };
    // A basis of 0 takes the content out of the sum, so the whole width counts as free space.
    const Style basis_zero{.size = {Dimension{}, px(10)}, .flex_basis = px(0)};
    // The container is 300 wide. Widths of 30 and 60 leave 210, which factors 1 and 2 split into
    // 70 and 140, giving 100 and 200. An item held at its maximum of 50 hands the rest of its
    // share on, so its neighbour gets 250. Factors that sum to 0.5 take only half of the free
    // space: 150, or 75 each. With bases of 40 and 60 the free 200 is split evenly, giving 140 and
    // 160.
    const std::vector<Case> cases = {
        {"equal factors", {grow(1), grow(1), grow(1)}, {100, 100, 100}},
        {"factors share the free space", {grow(1, fixed(30, 10)), grow(2, fixed(60, 10))}, {100, 200}},
        {"basis zero shares the whole space", {grow(1, basis_zero), grow(2, basis_zero)}, {100, 200}},
        {"a maximum freezes the item", {grow(1, {.max_size = {px(50), Dimension{}}}), grow(1)}, {50, 250}},
        {"factors below one leave space", {grow(0.25f, basis_zero), grow(0.25f, basis_zero)}, {75, 75}},
        {"no factor, no growth", {fixed(30, 10), grow(1, fixed(20, 10))}, {30, 270}},
        {"a length basis wins over the width",
         {grow(1, {.size = dims(200, 10), .flex_basis = px(40)}), grow(1, fixed(60, 10))},
         {140, 160}},
    };
    for (const Case& c : cases) {
        const std::vector<Box> boxes = lay_out({.size = dims(300, 10)}, c.items);
        ASSERT_EQ(boxes.size(), c.widths.size()) << c.name;
        // Each item has to start where the one before it ends, which also shows that no free space
        // is left between items.
        float x = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].w, c.widths[i]) << c.name << " item " << i;
            EXPECT_EQ(boxes[i].x, x) << c.name << " item " << i;
            x += c.widths[i];
        }
    }
}

// An item gives up width in proportion to its shrink factor times its basis without padding, so
// large items lose more than small ones.
TEST(FlexLayout, ShrinksInProportionToFactorTimesInnerBasis) {
    struct Case {
        const char* name;
        std::vector<Style> items;
        std::vector<float> widths;
    };
    Style wide_shrink_2 = fixed(100, 10);
    wide_shrink_2.flex_shrink = 2;
    Style rigid = fixed(200, 10);
    rigid.flex_shrink = 0;
    // Of the 100 only 40 is content, since the padding takes 30 on each side.
    Style padded = fixed(100, 10);
    padded.padding = {30, 30, 0, 0};
    // The container is 150 wide. Widths of 100 and 200 overflow by 150, shared 1 to 2, which
    // leaves 50 and 100. With factor 2 on the first item both weigh 200, so each loses 75. The
    // padded item weighs 40 against 160: of an overflow of 110 it loses 22 and its neighbour 88,
    // leaving 78 and 72. Next to a rigid 200 the other item stops at 0, and the line still
    // overflows.
    const std::vector<Case> cases = {
        {"basis auto from widths", {fixed(100, 10), fixed(200, 10)}, {50, 100}},
        {"a larger factor", {wide_shrink_2, fixed(200, 10)}, {25, 125}},
        {"a rigid item", {fixed(100, 10), rigid}, {0, 200}},
        {"padding does not shrink", {padded, fixed(160, 10)}, {78, 72}},
        {"a length basis shrinks from itself",
         {{.size = dims(50, 10), .flex_basis = px(200)}, fixed(100, 10)},
         {100, 50}},
    };
    for (const Case& c : cases) {
        const std::vector<Box> boxes = lay_out({.size = dims(150, 10)}, c.items);
        for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].w, c.widths[i]) << c.name << " item " << i;
    }
}

TEST(FlexLayout, AutomaticMinimumSizeKeepsContentVisible) {
    // A row of `row_width` holding a box around an 80 (or 100) wide leaf, and a sibling.
    struct Case {
        const char* name;
        float row_width;
        Style wrapper;
        float content_width;
        Style sibling;
        float wrapper_width;
        float sibling_width;
    };
    const Style flexible{.flex_grow = 1, .flex_basis = px(0)};
    Style flexible_no_min = flexible;
    flexible_no_min.min_size = {px(0), Dimension{}};
    // Two flexible items in 150 would get 75 each, but the wrapper may not go below its content of
    // 100, so the sibling is left with 50. An explicit minimum of 0 brings back 75 and 75. When
    // shrinking, the wrapper stops at its content of 80, at a specified width of 60 if that is
    // smaller, or at a maximum of 70, even if the row is narrower.
    const std::vector<Case> cases = {
        {"growth is clamped to the min-content size", 150, flexible, 100, flexible, 100, 50},
        {"an explicit minimum of zero lifts it", 150, flexible_no_min, 100, flexible, 75, 75},
        {"shrinking stops at the content", 50, {}, 80, fixed(0, 10), 80, 0},
        {"a smaller specified size wins", 40, {.size = {px(60), Dimension{}}}, 80, fixed(0, 10), 60, 0},
        {"the maximum caps the content size", 40, {.max_size = {px(70), Dimension{}}}, 80, fixed(0, 10), 70, 0},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId content = tree.new_leaf(fixed(c.content_width, 10));
        const NodeId wrapper = node(tree, c.wrapper, {content});
        const NodeId sibling = tree.new_leaf(c.sibling);
        const NodeId row = node(tree, {.size = {px(c.row_width), px(10)}}, {wrapper, sibling});
        compute(tree, row);
        EXPECT_EQ(box(tree, wrapper).w, c.wrapper_width) << c.name;
        EXPECT_EQ(box(tree, sibling).w, c.sibling_width) << c.name;
        // The sibling follows the wrapper's final width, also where that lies outside the row.
        EXPECT_EQ(box(tree, sibling).x, c.wrapper_width) << c.name;
    }
}

TEST(FlexLayout, WrapsWithGapsBetweenItemsAndLines) {
    Box container;
    // 25 + 5 + 25 + 5 + 25 = 85 fits in 100; a fourth item would need 115.
    const Style row{.flex_wrap = FlexWrap::Wrap, .size = {px(100), Dimension{}}, .gap = {5, 10}};
    const std::vector<Style> items(4, fixed(25, 10));
    EXPECT_EQ(lay_out(row, items, MAX_CONTENT, &container),
              (std::vector<Box>{{0, 0, 25, 10}, {30, 0, 25, 10}, {60, 0, 25, 10}, {0, 20, 25, 10}}));
    // Two lines of 10 with the row gap of 10 between them make the open height 30.
    EXPECT_EQ(container, (Box{0, 0, 100, 30}));

    // The gap before an item decides: 30 + 5 + 30 + 5 + 30 = 100 does not fit in 98.
    const Style narrow{.flex_wrap = FlexWrap::Wrap, .size = {px(98), Dimension{}}, .gap = {5, 0}};
    EXPECT_EQ(lay_out(narrow, std::vector<Style>(3, fixed(30, 10))),
              (std::vector<Box>{{0, 0, 30, 10}, {35, 0, 30, 10}, {0, 10, 30, 10}}));

    // Reversing the wrap swaps the lines and leaves the order inside each line alone: the first
    // three items move to y 20 and the fourth to 0.
    Style reversed = row;
    reversed.flex_wrap = FlexWrap::WrapReverse;
    EXPECT_EQ(lay_out(reversed, items),
              (std::vector<Box>{{0, 20, 25, 10}, {30, 20, 25, 10}, {60, 20, 25, 10}, {0, 0, 25, 10}}));
}

TEST(FlexLayout, AlignContentPlacesLinesInADefiniteCrossSize) {
    struct Case {
        ContentAlign align;
        float first_line;
        float second_line;
    };
    // Two lines of 10 with a gap of 10 in 100: 70 pixels to distribute.
    const std::vector<Case> cases = {
        {ContentAlign::Normal, 0, 55},
        {ContentAlign::Stretch, 0, 55},
        {ContentAlign::FlexStart, 0, 20},
        {ContentAlign::FlexEnd, 70, 90},
        {ContentAlign::Center, 35, 55},
        {ContentAlign::SpaceBetween, 0, 90},
        {ContentAlign::SpaceEvenly, 70.0f / 3, 70.0f / 3 * 2 + 20},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        // Thirds of 70 are not whole pixels, and rounding would hide their exact place.
        tree.set_rounding(false);
        const NodeId a = tree.new_leaf(fixed(60, 10));
        // At least 10 high; stretches in its line.
        const NodeId b = tree.new_leaf({.size = {px(60), Dimension{}}, .min_size = {Dimension{}, px(10)}});
        const NodeId row =
            node(tree, {.flex_wrap = FlexWrap::Wrap, .align_content = c.align, .size = dims(100, 100), .gap = {0, 10}},
                 {a, b});
        compute(tree, row);
        EXPECT_NEAR(box(tree, a).y, c.first_line, 1e-4) << static_cast<int>(c.align);
        EXPECT_NEAR(box(tree, b).y, c.second_line, 1e-4) << static_cast<int>(c.align);
        // Normal has to behave like stretch. In the other cases the item keeps its minimum of 10,
        // since its line is no higher.
        const bool stretched = c.align == ContentAlign::Normal || c.align == ContentAlign::Stretch;
        EXPECT_FLOAT_EQ(box(tree, b).h, stretched ? 45 : 10) << static_cast<int>(c.align);
    }
}

TEST(FlexLayout, AlignContentStretchesLinesIntoTheRoomOfAMinimum) {
    struct Case {
        const char* name;
        Style container;
        std::vector<Box> items;
        Box container_box;
    };
    // Two items of 60 x 10 (rows) or 10 x 60 (columns) break into two lines of 10.
    const auto wrapping = [](FlexDirection direction, ContentAlign align, Size<Dimension> min,
                             Size<Dimension> max = {}) {
        // The main size is fixed at 100 and the cross size stays open, so the minimum and maximum
        // under test are what decides the room across the lines.
        const bool row = direction == FlexDirection::Row;
        return Style{.flex_direction = direction,
                     .flex_wrap = FlexWrap::Wrap,
                     .align_content = align,
                     .size = row ? Size<Dimension>{px(100), Dimension{}} : Size<Dimension>{Dimension{}, px(100)},
                     .min_size = min,
                     .max_size = max};
    };
    // With a minimum of 100, two lines of 10 leave 80, so each stretched line grows by 40 to 50.
    // For the column container a minimum width of 80 leaves 60 and gives lines of 40. Centring
    // puts half of the 80 in front, so the lines start at 40 and 50. A maximum of 15 cuts the
    // container but not the lines, and the second one reaches 5 beyond it.
    const std::vector<Case> cases = {
        {"min-height, stretch",
         wrapping(FlexDirection::Row, ContentAlign::Stretch, {Dimension{}, px(100)}),
         {{0, 0, 60, 50}, {0, 50, 60, 50}},
         {0, 0, 100, 100}},
        {"min-height, normal",
         wrapping(FlexDirection::Row, ContentAlign::Normal, {Dimension{}, px(100)}),
         {{0, 0, 60, 50}, {0, 50, 60, 50}},
         {0, 0, 100, 100}},
        {"min-width of a column container",
         wrapping(FlexDirection::Column, ContentAlign::Stretch, {px(80), Dimension{}}),
         {{0, 0, 40, 60}, {40, 0, 40, 60}},
         {0, 0, 80, 100}},
        {"min-height, flex-start: lines keep their size",
         wrapping(FlexDirection::Row, ContentAlign::FlexStart, {Dimension{}, px(100)}),
         {{0, 0, 60, 10}, {0, 10, 60, 10}},
         {0, 0, 100, 100}},
        {"min-height, center",
         wrapping(FlexDirection::Row, ContentAlign::Center, {Dimension{}, px(100)}),
         {{0, 40, 60, 10}, {0, 50, 60, 10}},
         {0, 0, 100, 100}},
        {"a maximum below the lines does not squeeze them",
         wrapping(FlexDirection::Row, ContentAlign::Stretch, {}, {Dimension{}, px(15)}),
         {{0, 0, 60, 10}, {0, 10, 60, 10}},
         {0, 0, 100, 15}},
    };
    for (const Case& c : cases) {
        const bool row = c.container.flex_direction == FlexDirection::Row;
        // Stretched items: auto cross size, at least 10.
        const Style item{.size = row ? Size<Dimension>{px(60), Dimension{}} : Size<Dimension>{Dimension{}, px(60)},
                         .min_size = row ? Size<Dimension>{Dimension{}, px(10)} : Size<Dimension>{px(10), Dimension{}}};
        Box container;
        EXPECT_EQ(lay_out(c.container, {item, item}, MAX_CONTENT, &container), c.items) << c.name;
        EXPECT_EQ(container, c.container_box) << c.name;
    }
}

TEST(FlexLayout, JustifyContentDistributesTheFreeSpace) {
    struct Case {
        ContentAlign justify;
        FlexDirection direction;
        float first;
        float second;
    };
    // Two items of 20 in 100 leave 60. Space-around gives each item 30, half on either side, so
    // they start at 15 and 15 + 20 + 30 = 65. Space-evenly makes three gaps of 20, so they start
    // at 20 and 60. In the reversed rows the first item is the right-hand one, so its position is
    // the larger.
    const std::vector<Case> cases = {
        {ContentAlign::Normal, FlexDirection::Row, 0, 20},
        {ContentAlign::FlexStart, FlexDirection::Row, 0, 20},
        {ContentAlign::FlexEnd, FlexDirection::Row, 60, 80},
        {ContentAlign::Center, FlexDirection::Row, 30, 50},
        {ContentAlign::SpaceBetween, FlexDirection::Row, 0, 80},
        {ContentAlign::SpaceAround, FlexDirection::Row, 15, 65},
        {ContentAlign::SpaceEvenly, FlexDirection::Row, 20, 60},
        {ContentAlign::Start, FlexDirection::Row, 0, 20},
        {ContentAlign::End, FlexDirection::Row, 60, 80},
        // Reversed: flex-start is the right edge, start stays the left edge.
        {ContentAlign::FlexStart, FlexDirection::RowReverse, 80, 60},
        {ContentAlign::Start, FlexDirection::RowReverse, 20, 0},
        {ContentAlign::End, FlexDirection::RowReverse, 80, 60},
        {ContentAlign::SpaceBetween, FlexDirection::RowReverse, 80, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Box> boxes =
            lay_out({.flex_direction = c.direction, .justify_content = c.justify, .size = dims(100, 10)},
                    {fixed(20, 10), fixed(20, 10)});
        EXPECT_EQ(boxes[0].x, c.first) << static_cast<int>(c.justify) << "/" << static_cast<int>(c.direction);
        EXPECT_EQ(boxes[1].x, c.second) << static_cast<int>(c.justify) << "/" << static_cast<int>(c.direction);
    }

    // Overflowing lines (two items of 70 in 100): space-between falls back to flex-start,
    // space-around and space-evenly to a safe centre, which aligns an overflow at the
    // start (the left edge, also when reversed); centre overflows on both sides.
    Style rigid = fixed(70, 10);
    rigid.flex_shrink = 0;
    // Together the items are 140 wide, 40 too many. Centring pushes half of that out on each side,
    // so the first starts at -20 and the second at 50. In the reversed rows the second item sits
    // at the left edge and the first, at 70, runs past the right one.
    const std::vector<Case> overflow = {
        {ContentAlign::SpaceBetween, FlexDirection::Row, 0, 70},
        {ContentAlign::SpaceAround, FlexDirection::Row, 0, 70},
        {ContentAlign::SpaceEvenly, FlexDirection::Row, 0, 70},
        {ContentAlign::Center, FlexDirection::Row, -20, 50},
        {ContentAlign::SpaceAround, FlexDirection::RowReverse, 70, 0},
        {ContentAlign::SpaceEvenly, FlexDirection::RowReverse, 70, 0},
    };
    for (const Case& c : overflow) {
        const std::vector<Box> boxes = lay_out(
            {.flex_direction = c.direction, .justify_content = c.justify, .size = dims(100, 10)}, {rigid, rigid});
        EXPECT_EQ(boxes[0].x, c.first) << static_cast<int>(c.justify) << "/" << static_cast<int>(c.direction);
        EXPECT_EQ(boxes[1].x, c.second) << static_cast<int>(c.justify) << "/" << static_cast<int>(c.direction);
    }
}

TEST(FlexLayout, AlignItemsAndAlignSelfInTheLine) {
    struct Case {
        const char* name;
        Style container;
        Style item;
        Box expected;
    };
    const Style row{.size = dims(100, 50)};
    const auto with = [](Style s, Align items) {
        s.align_items = items;
        return s;
    };
    // Height auto with a minimum of 10 lets one item show both outcomes: 50 when stretched in the
    // line, 10 when aligned any other way.
    const Style auto_height{.size = {px(10), Dimension{}}, .min_size = {Dimension{}, px(10)}};
    Style self_end = fixed(10, 20);
    self_end.align_self = Align::End;
    Style margined = auto_height;
    // Edges are left, right, top, bottom, so this adds 5 above and below, and stretching leaves 50
    // - 5 - 5 = 40 from y 5.
    margined.margin = {0, 0, 5, 5};
    const Style reverse_wrap{.flex_wrap = FlexWrap::WrapReverse, .size = dims(100, 50)};
    // The row is 50 high and most items are 20, so the end puts them at 30 and the centre at 15;
    // the item of height 10 is centred at 20. Rows without an alignment of their own show that
    // stretch is the default. Under wrap-reverse flex-start follows the reversed cross axis to the
    // bottom, while start stays at the top.
    const std::vector<Case> cases = {
        {"start", with(row, Align::Start), fixed(10, 20), {0, 0, 10, 20}},
        {"end", with(row, Align::End), fixed(10, 20), {0, 30, 10, 20}},
        {"center", with(row, Align::Center), fixed(10, 20), {0, 15, 10, 20}},
        {"flex-end", with(row, Align::FlexEnd), fixed(10, 20), {0, 30, 10, 20}},
        {"stretch leaves a fixed height", row, fixed(10, 20), {0, 0, 10, 20}},
        {"stretch fills an auto height", row, auto_height, {0, 0, 10, 50}},
        {"start keeps the content height", with(row, Align::Start), auto_height, {0, 0, 10, 10}},
        {"center with an auto height", with(row, Align::Center), auto_height, {0, 20, 10, 10}},
        {"align-self wins", with(row, Align::Center), self_end, {0, 30, 10, 20}},
        {"stretch within margins", row, margined, {0, 5, 10, 40}},
        {"flex-start under wrap-reverse is the bottom",
         with(reverse_wrap, Align::FlexStart),
         fixed(10, 20),
         {0, 30, 10, 20}},
        {"start under wrap-reverse is the top", with(reverse_wrap, Align::Start), fixed(10, 20), {0, 0, 10, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(lay_out(c.container, {c.item})[0], c.expected) << c.name;
}

TEST(FlexLayout, MarginsTakeRoomOnEverySide) {
    Style a = fixed(10, 10);
    a.margin = {5, 3, 2, 0};
    Style b = fixed(10, 10);
    b.margin = {-4, 0, 0, 0};
    Box container;
    EXPECT_EQ(lay_out({.align_items = Align::Start}, {a, b, fixed(10, 10)}, MAX_CONTENT, &container),
              (std::vector<Box>{{5, 2, 10, 10}, {14, 0, 10, 10}, {24, 0, 10, 10}}));
    EXPECT_EQ(container, (Box{0, 0, 34, 12}));
}

TEST(FlexLayout, CrossSizesComeFromTheContentOrTheContainer) {
    LayoutTree tree;
    const NodeId narrow = tree.new_leaf(fixed(30, 10));
    const NodeId wide = tree.new_leaf(fixed(50, 20));
    const NodeId first = node(tree, {}, {narrow});
    const NodeId second = node(tree, {}, {wide});
    // Its width is open, so it would stretch to 50 like the others, but the maximum holds it at
    // 40.
    const NodeId capped = tree.new_leaf({.size = {Dimension{}, px(5)}, .max_size = {px(40), Dimension{}}});
    const NodeId column =
        node(tree, {.flex_direction = FlexDirection::Column, .padding = Edges::all(2)}, {first, second, capped});
    // The widest item, 50, plus padding 2 on both sides gives 54. Heights of 10, 20 and 5 with the
    // padding give 39, and the last item starts at 2 + 10 + 20 = 32.
    compute(tree, column);
    // The column is as wide as its widest item; the others stretch to it.
    EXPECT_EQ(box(tree, column), (Box{0, 0, 54, 39}));
    EXPECT_EQ(box(tree, first), (Box{2, 2, 50, 10}));
    EXPECT_EQ(box(tree, second), (Box{2, 12, 50, 20}));
    EXPECT_EQ(box(tree, capped), (Box{2, 32, 40, 5}));
    // A stretched item is a definite size for percentages inside it.
    tree.set_style(narrow, {.size = {pct(0.5f), px(10)}});
    compute(tree, column);
    // Half of the stretched width of 50. The container has no width of its own, so the 25 can come
    // only from the stretch.
    EXPECT_EQ(box(tree, narrow), (Box{0, 0, 25, 10}));
}

TEST(FlexLayout, ContainerIntrinsicMainSizes) {
    struct Case {
        const char* name;
        FlexWrap wrap;
        Size<AvailableSpace> available;
        float width;
        float height;
    };
    // Each text is 120 wide on one line, and 30 wide by 40 high at its narrowest. In one line the
    // widths add up, to 240 or 60. When wrapping, each text gets a line of its own, so the width
    // is 30 and the heights add up to 80. A definite 200 leaves 100 for each text, which takes 2
    // lines; a definite 40 is less than the 60 that both need, so the row stays at 60.
    const std::vector<Case> cases = {
        {"max-content is the sum", FlexWrap::NoWrap, MAX_CONTENT, 240, 10},
        {"min-content of one line is the sum of minimums",
         FlexWrap::NoWrap,
         {AvailableSpace::min_content(), AvailableSpace::max_content()},
         60,
         40},
        {"min-content of wrapping lines is the largest",
         FlexWrap::Wrap,
         {AvailableSpace::min_content(), AvailableSpace::max_content()},
         30,
         80},
        {"fit-content within a definite space", FlexWrap::NoWrap, definite(200, 100), 200, 20},
        {"fit-content never below min-content", FlexWrap::NoWrap, definite(40, 100), 60, 40},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId a = tree.new_leaf_with_measure({}, paragraph);
        const NodeId b = tree.new_leaf_with_measure({}, paragraph);
        const NodeId row = node(tree, {.flex_wrap = c.wrap}, {a, b});
        compute(tree, row, c.available);
        EXPECT_EQ(box(tree, row), (Box{0, 0, c.width, c.height})) << c.name;
    }
}

TEST(FlexLayout, TheFlexBaseSizeIsNotFlooredAtThePadding) {
    // Free space is shared out from the basis 0, not from the padding (a browser gives 60
    // and 40); an item never ends below its padding.
    const Style padded{.padding = {.left = 20}, .flex_grow = 1, .flex_basis = px(0)};
    const Style plain{.flex_grow = 1, .flex_basis = px(0)};
    // Both items share 100 evenly from a basis of 0, so each gets 50 and the padding lies inside
    // that share.
    EXPECT_EQ(lay_out({.size = dims(100, 10)}, {padded, plain}), (std::vector<Box>{{0, 0, 50, 10}, {50, 0, 50, 10}}));
    // An even split of 30 would give 15 each. The first item is held at its padding of 20, and the
    // other takes the remaining 10.
    EXPECT_EQ(lay_out({.size = dims(30, 10)}, {padded, plain}), (std::vector<Box>{{0, 0, 20, 10}, {20, 0, 10, 10}}));
}

TEST(FlexLayout, NestedWrappingContainersTakeTheirMinContentSize) {
    // A wrapping container inside a flex container: its automatic minimum is its
    // min-content size, the largest item contribution, each clamped by the item's flex
    // base size where the item cannot grow (or shrink) past it.
    {
        // Under a negative margin the sum of the items (12) is below the widest (20): the
        // minimum wins, though the base size came from the content.
        LayoutTree tree;
        const NodeId pulled = tree.new_leaf({.margin = {.left = -8}});
        const NodeId wide = tree.new_leaf({.size = {px(20), Dimension{}}});
        const NodeId wrapping = node(tree, {.flex_wrap = FlexWrap::Wrap}, {pulled, wide});
        // The row has ample room, so only the wrapping container's own sizing can decide its
        // width.
        const NodeId row = node(tree, {.size = {px(300), Dimension{}}}, {wrapping});
        compute(tree, row);
        EXPECT_EQ(box(tree, wrapping).w, 20);
        // The same when the margin turns negative later, and after the tree is rebuilt.
        tree.set_style(pulled, {});
        // Without the margin the sum and the widest item are both 20, so this step does not tell
        // the two apart. It makes the margin turn negative on a tree that already has a layout.
        compute(tree, row);
        EXPECT_EQ(box(tree, wrapping).w, 20);
        tree.set_style(pulled, {.margin = {.left = -8}});
        compute(tree, row);
        EXPECT_EQ(box(tree, wrapping).w, 20);
        tree.clear();
        // This leaf takes slot 0 again, whose record still carries the negative-margin flag of the
        // old leaf. Had allocate not reset it, the plain style here would count one down from 0
        // and the next line one up again, and the tree would look as if it had no negative margin.
        const NodeId pulled_again = tree.new_leaf({});
        tree.set_style(pulled_again, {.margin = {.left = -8}});
        const NodeId wide_again = tree.new_leaf({.size = {px(20), Dimension{}}});
        const NodeId wrapping_again = node(tree, {.flex_wrap = FlexWrap::Wrap}, {pulled_again, wide_again});
        const NodeId row_again = node(tree, {.size = {px(300), Dimension{}}}, {wrapping_again});
        compute(tree, row_again);
        EXPECT_EQ(box(tree, wrapping_again).w, 20);
    }
    {
        // An item of basis 0 that cannot grow contributes 0, whatever its height: the
        // container of basis 0 stays 0 high.
        LayoutTree tree;
        const NodeId item = tree.new_leaf({.size = {Dimension{}, px(2)}, .flex_basis = px(0)});
        // Its own basis of 0 makes the minimum the only thing that could raise its height, so a
        // contribution of 2 from the item would show up directly.
        const NodeId wrapping = node(
            tree, {.flex_direction = FlexDirection::Column, .flex_wrap = FlexWrap::Wrap, .flex_basis = px(0)}, {item});
        const NodeId column = node(tree, {.flex_direction = FlexDirection::Column}, {wrapping});
        compute(tree, column);
        EXPECT_EQ(box(tree, wrapping).h, 0);
    }
}

TEST(FlexLayout, AWrappingColumnsMinContentHeightIsItsTallestItem) {
    // Items 40, 30 and 20 high. In a column 30 high, the wrapping column's automatic
    // minimum is its min-content height, its tallest item; a grid row measures its
    // max-content height (all items in one line), as for any other box.
    const auto wrapping_column = [](LayoutTree& tree) {
        // Only the heights matter here. The width is the same for all three, and the tree comes in
        // as a parameter because each block below builds its own.
        return node(tree, {.flex_direction = FlexDirection::Column, .flex_wrap = FlexWrap::Wrap},
                    {tree.new_leaf(fixed(10, 40)), tree.new_leaf(fixed(10, 30)), tree.new_leaf(fixed(10, 20))});
    };
    {
        LayoutTree tree;
        const NodeId wrapping = wrapping_column(tree);
        const NodeId column = node(tree, {.flex_direction = FlexDirection::Column, .size = dims(100, 30)}, {wrapping});
        compute(tree, column);
        // The column is 30 high, so the wrapping container would shrink below its content if its
        // automatic minimum did not stop it at 40, the tallest item.
        EXPECT_EQ(box(tree, wrapping).h, 40);
    }
    {
        LayoutTree tree;
        const NodeId wrapping = wrapping_column(tree);
        const NodeId grid =
            node(tree,
                 {.display = Display::Grid,
                  .size = {px(100), Dimension{}},
                  .grid_template_rows = {TrackSize::minmax(TrackBreadth::min_content(), TrackBreadth::min_content())}},
                 {wrapping});
        compute(tree, grid);
        // The sum 40 + 30 + 20, although the grid track asks for min-content on both sides.
        EXPECT_EQ(box(tree, wrapping).h, 90);
    }
}

TEST(FlexLayout, MaxContentSizeHonoursFlexFractions) {
    // Each item wraps a leaf of `content` width; the container is sized under max-content.
    struct Case {
        const char* name;
        std::vector<float> contents;
        Style item;
        float container_width;
        std::vector<float> widths;
    };
    // A basis of 0 keeps the content out of the basis, so the content can reach the container's
    // width only through the flex fractions.
    const Style share{.flex_grow = 1, .flex_basis = px(0)};
    Style quarter_share{.min_size = {px(0), Dimension{}}, .flex_grow = 0.25f, .flex_basis = px(0)};
    // A basis of 100 lies above both contents. Shrinking to them takes (50 - 100) / 100 = -0.5 for
    // the first and (80 - 100) / 100 = -0.2 for the second; -0.2 is the larger, so both end at 80
    // and the container at 160.
    Style over_basis{.min_size = {px(0), Dimension{}}, .flex_basis = px(100)};
    const std::vector<Case> cases = {
        // Equal shares of 40, 60 and 20 wide titles: every item needs 60.
        {"equal shares", {40, 60, 20}, share, 180, {60, 60, 60}},
        // Factors below one in sum: the fraction is divided by their sum (0.5); laid out,
        // the items then take only that sum of the free space.
        {"factors summing below one", {50, 50}, quarter_share, 12.5f, {3.125f, 3.125f}},
        // A basis above the content: it shrinks by the largest (least negative) fraction.
        {"shrinking toward the content", {50, 80}, over_basis, 160, {80, 80}},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        // Results such as 3.125 would become whole pixels otherwise.
        tree.set_rounding(false);
        std::vector<NodeId> items;
        for (float content : c.contents) items.push_back(node(tree, c.item, {tree.new_leaf(fixed(content, 10))}));
        auto bar = tree.new_node({}, items);
        ASSERT_TRUE(bar.has_value());
        compute(tree, *bar);
        EXPECT_FLOAT_EQ(box(tree, *bar).w, c.container_width) << c.name;
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_FLOAT_EQ(box(tree, items[i]).w, c.widths[i]) << c.name;
    }
}

TEST(FlexLayout, WidgetLayoutsOfTheUi) {
    // Equal tab heads between two 16 wide arrows in a 332 wide bar: 100 each.
    {
        LayoutTree tree;
        // The explicit minimum of 0 lifts the automatic one, so the heads stay equal whatever they
        // contain.
        const Style head{
            .size = {Dimension{}, px(20)}, .min_size = {px(0), Dimension{}}, .flex_grow = 1, .flex_basis = px(0)};
        const NodeId back = tree.new_leaf(fixed(16, 16));
        const NodeId h0 = tree.new_leaf(head);
        const NodeId h1 = tree.new_leaf(head);
        const NodeId h2 = tree.new_leaf(head);
        const NodeId forward = tree.new_leaf(fixed(16, 16));
        // The arrows take 32 of the 332, and the remaining 300 is split into three heads of 100.
        // The bar's height is open and comes from the heads, 20, while the arrows keep their 16.
        const NodeId bar = node(tree, {.size = {px(332), Dimension{}}}, {back, h0, h1, h2, forward});
        compute(tree, bar);
        EXPECT_EQ(box(tree, h0), (Box{16, 0, 100, 20}));
        EXPECT_EQ(box(tree, h2), (Box{216, 0, 100, 20}));
        EXPECT_EQ(box(tree, forward), (Box{316, 0, 16, 16}));
    }
    // Table columns: fixed 80, flex 2 and flex 1 in 380.
    {
        const Style fixed_column{.size = dims(80, 10), .flex_shrink = 0};
        const auto flex_column = [](float share) {
            return Style{.size = {Dimension{}, px(10)},
                         .min_size = {px(0), Dimension{}},
                         .flex_grow = share,
                         .flex_basis = px(0)};
        };
        // The fixed column leaves 300, which the factors 2 and 1 split into 200 and 100.
        EXPECT_EQ(lay_out({.size = {px(380), Dimension{}}}, {fixed_column, flex_column(2), flex_column(1)}),
                  (std::vector<Box>{{0, 0, 80, 10}, {80, 0, 200, 10}, {280, 0, 100, 10}}));
    }
    // Splitter panes in a 404 tall column with a 4 pixel handle.
    {
        struct Case {
            const char* name;
            Style first;
            Style second;
            float first_height;
            float second_height;
        };
        // A pane starts from nothing and grows by its factor, with a lower limit set by the
        // caller. Passing a fraction of the space as the factor therefore splits what the handle
        // leaves, as long as the two factors add up to at least 1.
        const auto pane = [](float grow_factor, float min) {
            return Style{.min_size = {Dimension{}, px(min)}, .flex_grow = grow_factor, .flex_basis = px(0)};
        };
        // The handle leaves 400. Factors 0.25 and 0.75 make 100 and 300. In the second case the
        // other pane cannot grow and is held at its minimum of 20, so the first gets 380. A pane
        // of fixed length 150 leaves 250 for the one that grows.
        const std::vector<Case> cases = {
            {"fraction 0.25", pane(0.25f, 0), pane(0.75f, 0), 100, 300},
            {"fraction 1.5 leaves the second its minimum", pane(1.5f, 0), pane(0, 20), 380, 20},
            {"a length of 150", {.size = {Dimension{}, px(150)}, .flex_shrink = 0}, pane(1, 0), 150, 250},
        };
        for (const Case& c : cases) {
            LayoutTree tree;
            const NodeId first = tree.new_leaf(c.first);
            const NodeId handle = tree.new_leaf({.size = {Dimension{}, px(4)}, .flex_shrink = 0});
            const NodeId second = tree.new_leaf(c.second);
            const NodeId splitter =
                node(tree, {.flex_direction = FlexDirection::Column, .size = dims(200, 404)}, {first, handle, second});
            compute(tree, splitter);
            EXPECT_EQ(box(tree, first), (Box{0, 0, 200, c.first_height})) << c.name;
            EXPECT_EQ(box(tree, handle), (Box{0, c.first_height, 200, 4})) << c.name;
            EXPECT_EQ(box(tree, second), (Box{0, c.first_height + 4, 200, c.second_height})) << c.name;
        }
    }
    // A scroll box caps its height; its content keeps its own and overflows.
    {
        LayoutTree tree;
        Style row_style = fixed(60, 50);
        row_style.flex_shrink = 0;
        const NodeId r0 = tree.new_leaf(row_style);
        const NodeId r1 = tree.new_leaf(row_style);
        const NodeId r2 = tree.new_leaf(row_style);
        // Without a shrink factor the content keeps its full 150 inside the capped box. With the
        // default factor it could be pressed towards the cap.
        const NodeId content = node(tree, {.flex_direction = FlexDirection::Column, .flex_shrink = 0}, {r0, r1, r2});
        const NodeId scroll = node(tree,
                                   {.flex_direction = FlexDirection::Column,
                                    .max_size = {Dimension{}, px(100)},
                                    .padding = {4, 14, 4, 4},
                                    .flex_shrink = 0},
                                   {content});
        const NodeId window = node(tree, {.flex_direction = FlexDirection::Column}, {scroll});
        compute(tree, window);
        // The width is 60 plus 4 and 14 of padding, 78. The height would be 150 + 8 and is cut to
        // 100, while the content still starts at 4, 4 and runs past the bottom.
        EXPECT_EQ(box(tree, scroll), (Box{0, 0, 78, 100}));
        EXPECT_EQ(box(tree, content), (Box{4, 4, 60, 150}));
        EXPECT_EQ(box(tree, r2), (Box{0, 100, 60, 50}));
    }
    // A closable tab head: its close button centred across, pushed to the end.
    {
        LayoutTree tree;
        const NodeId close = tree.new_leaf(fixed(12, 12));
        const NodeId head = node(tree,
                                 {.align_items = Align::Center,
                                  .justify_content = ContentAlign::FlexEnd,
                                  .size = dims(68, 32),
                                  .padding = {0, 6, 0, 0},
                                  .flex_shrink = 0},
                                 {close});
        compute(tree, head);
        // The right padding of 6 counts at the end: 68 - 6 - 12 = 50. Across, the button is
        // centred at (32 - 12) / 2 = 10.
        EXPECT_EQ(box(tree, close), (Box{50, 10, 12, 12}));
    }
    // A separator spans the row's cross axis with a thickness of 1.
    {
        // The minimum of 1 in both directions gives the separator its thickness without tying it
        // to a row or a column. Its own stretch overrides the container's centring, so it takes
        // the full 30 of the tallest item, while the last item is centred at 10.
        const Style separator{.align_self = Align::Stretch, .min_size = dims(1, 1), .flex_shrink = 0};
        EXPECT_EQ(lay_out({.align_items = Align::Center}, {fixed(20, 30), separator, fixed(20, 10)}),
                  (std::vector<Box>{{0, 0, 20, 30}, {20, 0, 1, 30}, {21, 10, 20, 10}}));
    }
}

}  // namespace
}  // namespace quillon_layout::test
