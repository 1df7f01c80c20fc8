/*
 * Lays out small trees and compares the resulting boxes, given as x, y, width and height, for leaf
 * sizes, percentages, hidden subtrees and unusable available space. Each table case builds a tree
 * of its own, whose slots may still come from the pool after the case before. The hidden-subtree
 * test keeps one tree and recomputes it after style changes, so it also depends on nodes being
 * marked dirty.
 */
#include "layout_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillon_layout::test {
namespace {

constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(LeafSizing, SizeMinimumMaximumAndPaddingAsBorderBox) {
    struct Case {
        const char* name;
        Style style;
        Box expected;
    };
    // Sizes include padding and border. Edges are listed left, right, top, bottom, so padding {2,
    // 3, 4, 5} with a border of 1 gives 2 + 3 + 2 = 7 by 4 + 5 + 2 = 11. Padding is also a floor:
    // a size of 10 by 4 with 8 on every side becomes 16 by 16.
    const std::vector<Case> cases = {
        {"fixed", fixed(30, 20), {0, 0, 30, 20}},
        {"padding and border only", {.padding = {2, 3, 4, 5}, .border = Edges::all(1)}, {0, 0, 7, 11}},
        {"minimum raises", {.size = dims(50, 10), .min_size = {px(80), Dimension{}}}, {0, 0, 80, 10}},
        {"maximum lowers", {.size = dims(50, 10), .max_size = {px(40), Dimension{}}}, {0, 0, 40, 10}},
        {"minimum wins over maximum",
         {.size = dims(50, 10), .min_size = {px(60), Dimension{}}, .max_size = {px(40), Dimension{}}},
         {0, 0, 60, 10}},
        {"auto size takes the minimum", {.min_size = dims(25, 15)}, {0, 0, 25, 15}},
        {"never smaller than padding", {.size = dims(10, 4), .padding = Edges::all(8)}, {0, 0, 16, 16}},
        {"NaN and infinite sizes are auto", {.size = {px(QUIET_NAN), px(INF)}, .padding = Edges::all(1)}, {0, 0, 2, 2}},
        {"negative size is zero", {.size = dims(-5, 7)}, {0, 0, 0, 7}},
        {"negative or NaN padding is zero",
         {.size = {Dimension{}, px(5)}, .padding = {-3, QUIET_NAN, 0, 0}},
         {0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId leaf = tree.new_leaf(c.style);
        compute(tree, leaf);
        EXPECT_EQ(box(tree, leaf), c.expected) << c.name;
    }
}

TEST(LeafSizing, MeasureFunctionsSeeTheContentBox) {
    struct Case {
        const char* name;
        Style container;  // the paragraph is its only child
        Style leaf;
        Size<AvailableSpace> available;
        Box expected;  // of the paragraph
    };
    const Style column{.flex_direction = FlexDirection::Column};
    // The expected boxes fit a text 120 wide on one line of 10, whose longest word is 30. At a
    // width of 50 it needs 120 / 50, rounded up to 3 lines, so 30. With padding 5 the content is
    // 40 wide, again 3 lines, and the box is 30 + 10 = 40 high. A container of 20 cannot push it
    // below 30, where it takes 4 lines.
    const std::vector<Case> cases = {
        {"max-content", {}, {}, MAX_CONTENT, {0, 0, 120, 10}},
        {"definite space wraps", {}, {}, definite(50, 100), {0, 0, 50, 30}},
        {"padding leaves less room", {}, {.padding = Edges::all(5)}, definite(50, 100), {0, 0, 50, 40}},
        {"stretched in a column",
         {.flex_direction = FlexDirection::Column, .size = {px(60), Dimension{}}},
         {},
         MAX_CONTENT,
         {0, 0, 60, 20}},
        {"shrinks in a narrow row, then wraps", {.size = {px(50), Dimension{}}}, {}, MAX_CONTENT, {0, 0, 50, 30}},
        {"never below its longest word", {.size = {px(20), Dimension{}}}, {}, MAX_CONTENT, {0, 0, 30, 40}},
        {"min-content constraint",
         column,
         {},
         {AvailableSpace::min_content(), AvailableSpace::max_content()},
         {0, 0, 30, 40}},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId text = tree.new_leaf_with_measure(c.leaf, paragraph);
        const NodeId root = node(tree, c.container, {text});
        compute(tree, root, c.available);
        EXPECT_EQ(box(tree, text), c.expected) << c.name;
    }
}

TEST(LeafSizing, MeasuredSizesThatAreNotFiniteCountAsZero) {
    LayoutTree tree;
    // NaN and negative infinity cover both ways a measured size can fail to be finite. Only the
    // padding of 2 on each side remains, so the box is 4 by 4.
    const NodeId leaf = tree.new_leaf_with_measure({.padding = Edges::all(2)}, [](KnownSize, Size<AvailableSpace>) {
        return Size<float>{QUIET_NAN, -INF};
    });
    compute(tree, leaf);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(box(tree, leaf), (Box{0, 0, 4, 4}));
}

TEST(Percentages, ResolveAgainstADefiniteParentOnly) {
    struct Case {
        const char* name;
        Style parent;
        Style child;
        Size<AvailableSpace> available;
        Box expected;
    };
    // Percentages of a child refer to the parent's content box. With a height fixed at 200 and
    // padding 10 on each side, half is (200 - 20) / 2 = 90. The root resolves against the
    // available space first: half of 400 is 200, and the child takes half of that, 100. Where the
    // parent's size stays open, the percentage gives no size and the empty leaf ends at 0.
    const std::vector<Case> cases = {
        {"half of a 300 parent", {.size = dims(300, 40)}, {.size = {pct(0.5f), px(10)}}, MAX_CONTENT, {0, 0, 150, 10}},
        {"height of a fixed column",
         {.flex_direction = FlexDirection::Column, .size = dims(100, 200)},
         {.size = {px(10), pct(0.25f)}},
         MAX_CONTENT,
         {0, 0, 10, 50}},
        {"auto parent: behaves as auto", {}, {.size = {pct(0.5f), px(10)}}, MAX_CONTENT, {0, 0, 0, 10}},
        {"minimum as a percentage",
         {.size = dims(300, 40)},
         {.size = {Dimension{}, px(10)}, .min_size = {pct(0.5f), Dimension{}}},
         MAX_CONTENT,
         {0, 0, 150, 10}},
        {"flex basis as a percentage",
         {.size = dims(300, 40)},
         {.size = {Dimension{}, px(10)}, .flex_basis = pct(0.5f)},
         MAX_CONTENT,
         {0, 0, 150, 10}},
        {"root percentage of the available space",
         {.size = {pct(0.5f), px(40)}},
         {.size = {pct(0.5f), px(10)}},
         definite(400, 100),
         {0, 0, 100, 10}},
        // An auto size that the minimum and maximum fix (the minimum winning) is definite.
        {"height fixed by equal minimum and maximum",
         {.flex_direction = FlexDirection::Column,
          .min_size = {Dimension{}, px(200)},
          .max_size = {Dimension{}, px(200)},
          .padding = Edges::all(10)},
         {.size = {px(10), pct(0.5f)}},
         MAX_CONTENT,
         {10, 10, 10, 90}},
        {"width fixed by equal minimum and maximum",
         {.min_size = {px(300), Dimension{}}, .max_size = {px(300), Dimension{}}},
         {.size = {pct(0.5f), px(10)}},
         MAX_CONTENT,
         {0, 0, 150, 10}},
        {"a minimum above the maximum",
         {.flex_direction = FlexDirection::Column,
          .min_size = {Dimension{}, px(200)},
          .max_size = {Dimension{}, px(100)}},
         {.size = {px(10), pct(0.5f)}},
         MAX_CONTENT,
         {0, 0, 10, 100}},
        {"a minimum alone leaves the size open",
         {.flex_direction = FlexDirection::Column, .min_size = {Dimension{}, px(200)}},
         {.size = {px(10), pct(0.5f)}},
         MAX_CONTENT,
         {0, 0, 10, 0}},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId child = tree.new_leaf(c.child);
        const NodeId parent = node(tree, c.parent, {child});
        compute(tree, parent, c.available);
        EXPECT_EQ(box(tree, child), c.expected) << c.name;
    }
}

TEST(DisplayNone, RemovesTheSubtreeFromLayout) {
    LayoutTree tree;
    const NodeId a = tree.new_leaf(fixed(10, 10));
    const NodeId inner = tree.new_leaf(fixed(50, 50));
    const Style hidden_style{.display = Display::None, .size = dims(50, 50)};
    const NodeId hidden = node(tree, hidden_style, {inner});
    const NodeId b = tree.new_leaf(fixed(20, 10));
    const NodeId row = node(tree, {.gap = {5, 0}}, {a, hidden, b});
    compute(tree, row);
    // The hidden node takes no gap either: b follows a directly at 10 + 5 = 15, and the row is 10
    // + 5 + 20 = 35 wide.
    EXPECT_EQ(box(tree, b), (Box{15, 0, 20, 10}));
    EXPECT_EQ(box(tree, hidden), (Box{}));
    EXPECT_EQ(box(tree, inner), (Box{}));
    EXPECT_EQ(box(tree, row), (Box{0, 0, 35, 10}));

    Style shown = hidden_style;
    shown.display = Display::Flex;
    tree.set_style(hidden, shown);
    compute(tree, row);
    EXPECT_EQ(box(tree, hidden), (Box{15, 0, 50, 50}));
    // Once shown, the node adds its 50 and a second gap: 15 + 50 + 5 = 70.
    EXPECT_EQ(box(tree, b), (Box{70, 0, 20, 10}));

    tree.set_style(hidden, hidden_style);
    compute(tree, row);
    // The leaf had a box while its parent was shown; hiding the parent again has to clear it, not
    // leave the old one in place.
    EXPECT_EQ(box(tree, inner), (Box{}));
    EXPECT_EQ(box(tree, b), (Box{15, 0, 20, 10}));
}

TEST(AvailableSpace, BadValuesAreSanitised) {
    struct Case {
        const char* name;
        Size<AvailableSpace> available;
        Box expected;
    };
    // Both bad numbers, NaN for the width and infinity for the height, leave the text on its
    // single line of 120. A width of -50 counts as 0, so the text falls back to its longest word,
    // 30, and breaks into 4 lines.
    const std::vector<Case> cases = {
        {"NaN is max-content", {AvailableSpace::definite(QUIET_NAN), AvailableSpace::definite(INF)}, {0, 0, 120, 10}},
        {"negative is zero", {AvailableSpace::definite(-50), AvailableSpace::max_content()}, {0, 0, 30, 40}},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        const NodeId text = tree.new_leaf_with_measure({}, paragraph);
        const NodeId root = node(tree, {}, {text});
        compute(tree, root, c.available);
        EXPECT_EQ(box(tree, text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillon_layout::test
