/*
 * Exercises a layout tree through its public calls: structure edits, refused links, stale handles,
 * cached results, rounding and the depth limit. The usual path is to make leaves, link them under
 * a root, lay that root out with compute and compare whole boxes with values worked out by hand.
 * The caching tests also count measure calls or read dirty flags between passes, so their order of
 * edit, check and compute matters. The last test has no hand-worked boxes: it edits random trees
 * step by step and compares each with a tree built afresh from the same description.
 */
#include "quillon_layout/tree.hpp"

#include "layout_test_util.hpp"

#include "quillon_base/panic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quillon_layout::test {
namespace {

TEST(LayoutTree, BuildsAndEditsTheStructure) {
    LayoutTree tree;
    const NodeId a = tree.new_leaf(fixed(10, 10));
    const NodeId b = tree.new_leaf(fixed(20, 10));
    const NodeId c = tree.new_leaf(fixed(30, 10));
    const NodeId root = node(tree, {}, {a, b});
    EXPECT_EQ(tree.size(), 4u);
    ASSERT_EQ(tree.children(root).size(), 2u);
    EXPECT_EQ(tree.children(root)[1], b);
    EXPECT_EQ(tree.parent(a), root);
    EXPECT_EQ(tree.parent(root), std::nullopt);

    // The new list replaces {a, b}: b is unlinked but stays alive, a keeps its link and c gains
    // one.
    ASSERT_TRUE(tree.set_children(root, {c, a}).has_value());
    EXPECT_EQ(tree.parent(b), std::nullopt);  // dropped children become roots
    EXPECT_EQ(tree.parent(c), root);
    // Appending b gives {c, a, b}, and removing c leaves {a, b}. That order puts a at x 0 and b at
    // x 10 below.
    ASSERT_TRUE(tree.add_child(root, b).has_value());
    EXPECT_TRUE(tree.remove_child(root, c));
    // The second removal returns false because c is no longer a child of root; it is not treated
    // as an error.
    EXPECT_FALSE(tree.remove_child(root, c));
    compute(tree, root);
    EXPECT_EQ(box(tree, a), (Box{0, 0, 10, 10}));
    EXPECT_EQ(box(tree, b), (Box{10, 0, 20, 10}));
    EXPECT_EQ(box(tree, root), (Box{0, 0, 30, 10}));

    // Removing a node also unlinks it from its parent, so root is left with b alone.
    tree.remove(a);
    EXPECT_FALSE(tree.contains(a));
    EXPECT_EQ(tree.children(root).size(), 1u);
    const NodeId reused = tree.new_leaf({});
    EXPECT_EQ(reused.index, a.index);  // the slot is reused under a new generation
    // The old handle and the new one share an index, so only the generation tells them apart.
    // Without it, a would now refer to the new leaf.
    EXPECT_FALSE(tree.contains(a));
    EXPECT_TRUE(tree.contains(reused));

    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_FALSE(tree.contains(root));
}

TEST(LayoutTree, ANewTreeStartsCleanInTheMemoryAnOldOneLeft) {
    // Declared outside the block so that the handle outlives the tree that issued it.
    NodeId old_leaf;
    {
        LayoutTree old;
        // Everything set here differs from a new tree's state, so anything carried over would show
        // up in the checks further down.
        old.set_rounding(false);
        old.reserve(64);
        old_leaf = old.new_leaf(fixed(10, 10));
        const NodeId root = node(old, {.padding = Edges::all(3)}, {old_leaf, old.new_leaf(fixed(5, 5))});
        compute(old, root);
    }
    // The next tree takes the old tree's memory: none of its nodes, handles or settings.
    LayoutTree tree;
    EXPECT_EQ(tree.size(), 0u);
    // Asked while the new tree is still empty, before the next leaf takes slot 0.
    EXPECT_FALSE(tree.contains(old_leaf));
    // The fraction makes the rounding setting visible: 10.4 becomes 10 with rounding on and would
    // stay 10.4 if the old tree's setting had survived.
    const NodeId leaf = tree.new_leaf(fixed(10.4f, 10));
    const NodeId root = node(tree, {}, {leaf});
    EXPECT_EQ(leaf.index, 0u);  // slots are handed out from the first one
    EXPECT_TRUE(tree.children(leaf).empty());
    compute(tree, root);
    EXPECT_EQ(box(tree, leaf), (Box{0, 0, 10, 10}));  // rounding is on again
    EXPECT_EQ(box(tree, root), (Box{0, 0, 10, 10}));
}

// The expected messages contain slot indexes, so the order of creation matters: leaf is 0, other
// 1, inner 2, outer 3 and dead 4.
TEST(LayoutTree, RefusesBadLinksWithMessages) {
    LayoutTree tree;
    const NodeId leaf = tree.new_leaf({});
    const NodeId other = tree.new_leaf({});
    const NodeId inner = node(tree, {}, {leaf});
    const NodeId outer = node(tree, {}, {inner});
    NodeId dead = tree.new_leaf({});
    tree.remove(dead);

    struct Case {
        const char* name;
        quillon::Expected<void, LayoutError> result;
        LayoutError expected;
        const char* message;
    };
    // The calls run in list order on one shared tree while this vector is built, so a link that
    // was wrongly accepted would also upset later cases. Linking leaf again under its own parent
    // is reported as a duplicate, while linking it under another node is reported as a second
    // parent.
    const std::vector<Case> cases = {
        {"unknown child", tree.add_child(outer, dead), {LayoutErrorKind::UnknownNode, dead}, "unknown layout node 4"},
        {"unknown parent", tree.add_child(dead, other), {LayoutErrorKind::UnknownNode, dead}, "unknown layout node 4"},
        {"second parent",
         tree.add_child(other, leaf),
         {LayoutErrorKind::AlreadyHasParent, leaf},
         "layout node 0 already has a parent"},
        {"own ancestor",
         tree.add_child(inner, outer),
         {LayoutErrorKind::WouldCreateCycle, outer},
         "layout node 3 cannot be a child of itself or of its descendants"},
        {"itself",
         tree.add_child(other, other),
         {LayoutErrorKind::WouldCreateCycle, other},
         "layout node 1 cannot be a child of itself or of its descendants"},
        {"twice in a list",
         tree.set_children(outer, {inner, other, inner}),
         {LayoutErrorKind::DuplicateChild, inner},
         "layout node 2 appears twice in one child list"},
        {"already a child",
         tree.add_child(inner, leaf),
         {LayoutErrorKind::DuplicateChild, leaf},
         "layout node 0 appears twice in one child list"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.name;
        EXPECT_EQ(c.result.error(), c.expected) << c.name;
        EXPECT_EQ(c.result.error().message(), c.message) << c.name;
    }
    // A refused new_node must not leave a node behind either; the size of 4 checked below covers
    // that.
    auto created = tree.new_node({}, {leaf});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind, LayoutErrorKind::AlreadyHasParent);
    // Nothing was changed by the refused calls.
    EXPECT_EQ(tree.children(outer).size(), 1u);
    // In the refused list, other stood before the repeated inner. Linking children while still
    // checking them would have left it under outer.
    EXPECT_EQ(tree.parent(other), std::nullopt);
    EXPECT_EQ(tree.size(), 4u);
}

// Using a dead handle to read, restyle or lay out a node panics, whereas linking with one returns
// an UnknownNode error as in the test above.
TEST(LayoutTree, DeadHandlesPanic) {
    LayoutTree tree;
    const NodeId gone = tree.new_leaf({});
    tree.remove(gone);
    EXPECT_THROW((void)tree.layout(gone), quillon::Panic);
    EXPECT_THROW((void)tree.style(gone), quillon::Panic);
    EXPECT_THROW(tree.set_style(gone, {}), quillon::Panic);
    EXPECT_THROW((void)tree.compute_layout(gone, MAX_CONTENT), quillon::Panic);
    // A default-made handle names no node and is treated like a dead one.
    EXPECT_THROW((void)tree.layout(NodeId{}), quillon::Panic);
}

/// A measured leaf that counts its calls.
struct CountingLeaf {
    // Points at a counter owned by the test, which must outlive the tree's use of the leaf. The
    // count stays visible even if the callable itself is copied.
    int* calls;
    // A size the caller already knows wins over the natural 40 x 10, so a stretched or resized
    // leaf reports what it was given.
    Size<float> operator()(KnownSize known, Size<AvailableSpace>) const {
        ++*calls;
        return {known.width.value_or(40), known.height.value_or(10)};
    }
};

TEST(LayoutTree, RelayoutOfAnUnchangedTreeReusesEveryResult) {
    LayoutTree tree;
    // Sized once and never grown, because the leaves hold pointers to its elements.
    std::vector<int> calls(4, 0);
    std::vector<NodeId> leaves;
    for (int i = 0; i < 4; ++i) leaves.push_back(tree.new_leaf_with_measure({}, CountingLeaf{&calls[i]}));
    const NodeId row_a = node(tree, {.flex_grow = 1}, {leaves[0], leaves[1]});
    const NodeId row_b = node(tree, {.flex_shrink = 0}, {leaves[2], leaves[3]});
    const NodeId root =
        node(tree, {.flex_direction = FlexDirection::Column, .size = {px(300), Dimension{}}}, {row_a, row_b});
    compute(tree, root);
    for (int c : calls) EXPECT_GT(c, 0);
    EXPECT_FALSE(tree.is_dirty(root));
    EXPECT_FALSE(tree.is_dirty(leaves[3]));
    // row_a is as tall as its leaves, 10 pixels, so row_b starts at y 10. Its width of 300 comes
    // from stretching across the column.
    EXPECT_EQ(box(tree, row_b), (Box{0, 10, 300, 10}));
    EXPECT_EQ(box(tree, leaves[3]), (Box{40, 0, 40, 10}));

    // Zeroes the counters in place, which keeps the leaves' pointers valid.
    const auto reset = [&] { std::fill(calls.begin(), calls.end(), 0); };
    reset();
    compute(tree, root);
    // Not one measure call is made when nothing changed since the last pass.
    EXPECT_EQ(calls, std::vector<int>(4, 0));
    EXPECT_EQ(box(tree, leaves[3]), (Box{40, 0, 40, 10}));

    // Widening one leaf re-measures that leaf only; the others are asked the same
    // questions as before and answer from their caches.
    const Style wider{.padding = {1, 1, 0, 0}};
    tree.set_style(leaves[0], wider);
    // A style change dirties the node and its ancestors up to the root, but not the sibling
    // branch, so row_b can keep its results.
    EXPECT_TRUE(tree.is_dirty(leaves[0]));
    EXPECT_TRUE(tree.is_dirty(row_a));
    EXPECT_TRUE(tree.is_dirty(root));
    EXPECT_FALSE(tree.is_dirty(row_b));
    reset();
    compute(tree, root);
    EXPECT_GT(calls[0], 0);
    // This leaf shares the row with the changed one and has to move, but its own size question is
    // the same, so it is not measured again.
    EXPECT_EQ(calls[1], 0);
    EXPECT_EQ(calls[2], 0);
    EXPECT_EQ(calls[3], 0);
    // The natural width of 40 plus 1 pixel of padding on the left and right gives 42, which pushes
    // the next leaf to x 42.
    EXPECT_EQ(box(tree, leaves[0]), (Box{0, 0, 42, 10}));
    EXPECT_EQ(box(tree, leaves[1]), (Box{42, 0, 40, 10}));
    EXPECT_EQ(box(tree, row_b), (Box{0, 10, 300, 10}));

    // Setting an equal style changes nothing.
    tree.set_style(leaves[0], wider);
    // The tree was clean after the last pass, so a dirty root here would mean that set_style
    // invalidates without comparing styles.
    EXPECT_FALSE(tree.is_dirty(root));
}

TEST(LayoutTree, MarkDirtyRemeasuresAChangedLeaf) {
    LayoutTree tree;
    float width = 30;
    // Captures width by reference, so the answer can change without the tree being told.
    const NodeId text = tree.new_leaf_with_measure({}, [&](KnownSize, Size<AvailableSpace>) {
        return Size<float>{width, 12};
    });
    const NodeId sibling = tree.new_leaf(fixed(10, 10));
    const NodeId root = node(tree, {}, {text, sibling});
    compute(tree, root);
    EXPECT_EQ(box(tree, sibling), (Box{30, 0, 10, 10}));

    width = 50;
    compute(tree, root);
    EXPECT_EQ(box(tree, sibling), (Box{30, 0, 10, 10}));  // cached until told
    tree.mark_dirty(text);
    compute(tree, root);
    EXPECT_EQ(box(tree, sibling), (Box{50, 0, 10, 10}));
    // The width is 50 + 10 = 60 and the height is the taller child's, 12 rather than 10.
    EXPECT_EQ(box(tree, root), (Box{0, 0, 60, 12}));

    // No mark_dirty follows, so set_measure has to invalidate the leaf and its ancestors itself.
    tree.set_measure(text, {});  // without a measure function the leaf is empty
    compute(tree, root);
    EXPECT_EQ(box(tree, sibling), (Box{0, 0, 10, 10}));
}

// Each edit is made on inner or its child, but the root is the node laid out again. A stale root
// cache would therefore keep the old box.
TEST(LayoutTree, StructuralChangesInvalidateTheParents) {
    LayoutTree tree;
    const NodeId a = tree.new_leaf(fixed(10, 10));
    const NodeId b = tree.new_leaf(fixed(25, 10));
    const NodeId inner = node(tree, {}, {a});
    const NodeId root = node(tree, {.flex_direction = FlexDirection::Column}, {inner});
    compute(tree, root);
    EXPECT_EQ(box(tree, root), (Box{0, 0, 10, 10}));

    ASSERT_TRUE(tree.add_child(inner, b).has_value());
    compute(tree, root);
    // The row now holds both leaves, so its width is 10 + 25 = 35.
    EXPECT_EQ(box(tree, root), (Box{0, 0, 35, 10}));
    EXPECT_TRUE(tree.remove_child(inner, a));
    compute(tree, root);
    EXPECT_EQ(box(tree, b), (Box{0, 0, 25, 10}));
    // Removing the node itself, rather than unlinking it, must also invalidate the former parent.
    // With no children left, both containers shrink to nothing.
    tree.remove(b);
    compute(tree, root);
    EXPECT_EQ(box(tree, root), (Box{0, 0, 0, 0}));
}

// Edges are rounded and sizes are taken from their differences: 33.3 -> 33 and 66.7 -> 67 give
// widths of 33, 34 and 33, which add up to 100. Rounding each width alone would give 99 and leave
// a gap.
TEST(LayoutTree, RoundsAbsoluteEdgesSoNeighboursMeet) {
    LayoutTree tree;
    // Three equal children in 100 pixels: edges 0, 33.3, 66.7, 100.
    std::vector<NodeId> thirds;
    for (int i = 0; i < 3; ++i) thirds.push_back(tree.new_leaf({.size = {Dimension{}, px(10)}, .flex_grow = 1}));
    const NodeId row = node(tree, {.size = dims(100, 10)}, {thirds[0], thirds[1], thirds[2]});
    compute(tree, row);
    EXPECT_EQ(box(tree, thirds[0]), (Box{0, 0, 33, 10}));
    EXPECT_EQ(box(tree, thirds[1]), (Box{33, 0, 34, 10}));
    EXPECT_EQ(box(tree, thirds[2]), (Box{67, 0, 33, 10}));
    // The exact values stay readable beside the rounded ones.
    EXPECT_FLOAT_EQ(unrounded_box(tree, thirds[1]).w, 100.0f / 3);

    tree.set_rounding(false);
    compute(tree, row);
    EXPECT_FLOAT_EQ(box(tree, thirds[1]).x, 100.0f / 3);
}

TEST(LayoutTree, RoundsHalvesAwayFromZeroRelativeToTheRoundedParent) {
    LayoutTree tree;
    // The inner box starts at 0.5 + 1.25 = 1.75 and ends at 1.75 + 2.5 = 4.25; its
    // parent starts at 0.5 -> 1 and ends at 0.5 + 5 = 5.5 -> 6.
    const NodeId inner = tree.new_leaf({.size = dims(2.5f, 2.5f), .margin = {1.25f, 0, 0.5f, 0}});
    const NodeId middle = node(tree, {.size = dims(5, 5), .margin = {0.5f, 0, 0.5f, 0}}, {inner});
    const NodeId root = node(tree, {.align_items = Align::Start}, {middle});
    compute(tree, root);
    EXPECT_EQ(box(tree, middle), (Box{1, 1, 5, 5}));  // 0.5 -> 1, 5.5 -> 6
    // The rounded parent edge of 1 is subtracted from the rounded position, so x is 2 - 1 = 1 and
    // y is 1 - 1 = 0. The square of 2.5 pixels thus becomes 2 wide and 3 high, because its size
    // follows its absolute edges.
    EXPECT_EQ(box(tree, inner), (Box{1, 0, 2, 3}));   // 1.75 -> 2, 4.25 -> 4; y 1.0 -> 1, 3.5 -> 4
}

TEST(LayoutTree, RefusesTreesNestedTooDeeply) {
    LayoutTree tree;
    NodeId chain = tree.new_leaf(fixed(5, 5));
    const NodeId deepest = chain;
    // Wraps the leaf in MAX_DEPTH + 10 containers, so chain ends as the outermost node, well past
    // the limit.
    for (std::uint32_t i = 0; i < MAX_DEPTH + 10; ++i) chain = node(tree, {}, {chain});
    auto result = tree.compute_layout(chain, MAX_CONTENT);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, LayoutErrorKind::TooDeep);
    // Still refused the second time (nothing was cached as if it had worked).
    EXPECT_FALSE(tree.compute_layout(chain, MAX_CONTENT).has_value());

    // Within the limit it works.
    std::optional<NodeId> cut = tree.parent(deepest);
    // Climbs 20 steps from the leaf's parent, which puts cut 21 levels above the leaf. The chain
    // must be longer than that, since the parent of cut is read next.
    for (int i = 0; i < 20; ++i) cut = tree.parent(*cut);
    const NodeId shallow = *tree.parent(*cut);
    // Unlinking makes cut a root of its own, so depth is now counted from there.
    EXPECT_TRUE(tree.remove_child(shallow, *cut));
    compute(tree, *cut);
    EXPECT_EQ(box(tree, *cut), (Box{0, 0, 5, 5}));
}

/// A random tree described independently of any `LayoutTree`, so that the same tree
/// can be built twice.
struct RandomTree {
    struct Node {
        Style style;
        bool measured = false;
        // Indexes into nodes. A child's index is greater than its parent's, which build relies on.
        std::vector<int> children;
    };
    std::vector<Node> nodes;  // node 0 is the root

    // One draw in six is a length from 0 to 119, one in six a fraction from 0 to 0.99, and the
    // rest are left at the default.
    static Dimension dimension(std::mt19937& rng) {
        switch (rng() % 6) {
            case 0: return px(static_cast<float>(rng() % 120));
            case 1: return pct(static_cast<float>(rng() % 100) / 100);
            default: return {};
        }
    }

    static Style random_style(std::mt19937& rng, bool container) {
        Style s;
        s.size = {dimension(rng), dimension(rng)};
        if (rng() % 4 == 0) s.min_size = {dimension(rng), dimension(rng)};
        if (rng() % 4 == 0) s.max_size = {dimension(rng), dimension(rng)};
        s.padding = Edges::all(static_cast<float>(rng() % 4));
        if (rng() % 5 == 0) s.margin = {static_cast<float>(rng() % 5), 0, static_cast<float>(rng() % 3), 1.5f};
        s.flex_grow = static_cast<float>(rng() % 3) * 0.5f;
        s.flex_shrink = static_cast<float>(rng() % 3);
        if (rng() % 3 == 0) s.flex_basis = dimension(rng);
        // The casts here and below pick enumerators by number, so a modulus must not exceed the
        // number of enumerators in its enum.
        s.align_self = static_cast<Align>(rng() % 7);
        s.justify_self = static_cast<Align>(rng() % 7);
        if (rng() % 6 == 0) s.display = Display::None;
        if (!container) return s;
        s.flex_direction = static_cast<FlexDirection>(rng() % 4);
        s.flex_wrap = static_cast<FlexWrap>(rng() % 3);
        s.align_items = static_cast<Align>(rng() % 7);
        s.justify_content = static_cast<ContentAlign>(rng() % 10);
        s.align_content = static_cast<ContentAlign>(rng() % 10);
        s.gap = {static_cast<float>(rng() % 5), static_cast<float>(rng() % 5)};
        if (rng() % 3 == 0) {
            // Replaces a Display::None drawn above, so a container that becomes a grid is not
            // hidden.
            s.display = Display::Grid;
            const TrackSize kinds[] = {TrackSize::fixed(30), TrackSize::fr(1), TrackSize::automatic(),
                                       TrackSize::minmax(TrackBreadth::length(0), TrackBreadth::fraction(2)),
                                       TrackSize::minmax(TrackBreadth::min_content(), TrackBreadth::max_content())};
            // The count is drawn once, from 0 to 3 columns and 0 to 2 rows, so a grid may have no
            // template at all.
            for (unsigned i = rng() % 4; i > 0; --i) s.grid_template_columns.push_back(kinds[rng() % 5]);
            for (unsigned i = rng() % 3; i > 0; --i) s.grid_template_rows.push_back(kinds[rng() % 5]);
        }
        return s;
    }

    // Placement is drawn without looking at the parent, so a child of a flex container can carry
    // one too.
    static Style random_item_style(std::mt19937& rng, bool container) {
        Style s = random_style(rng, container);
        if (rng() % 3 == 0) s.grid_column = GridPlacement::line(1 + rng() % 3, 1 + rng() % 2);
        if (rng() % 3 == 0) s.grid_row = GridPlacement::line(1 + rng() % 3, 1 + rng() % 2);
        return s;
    }

    static RandomTree generate(std::mt19937& rng) {
        RandomTree tree;
        tree.nodes.push_back({random_style(rng, true), false, {}});
        // Overrides the drawn display, since a hidden root would leave nothing worth comparing.
        tree.nodes[0].style.display = Display::Flex;
        std::vector<int> containers{0};
        for (int i = 1; i < 60; ++i) {
            const bool container = rng() % 3 == 0;
            // Only containers made earlier can be chosen, so parents come before their children
            // and no cycle can form. A container that is never chosen stays childless.
            const int parent = containers[rng() % containers.size()];
            tree.nodes.push_back({random_item_style(rng, container), !container && rng() % 2 == 0, {}});
            tree.nodes[static_cast<std::size_t>(parent)].children.push_back(i);
            if (container) containers.push_back(i);
        }
        return tree;
    }

    // Returns the handles in the order of nodes, so the same index finds the same node in two
    // trees built from one description.
    std::vector<NodeId> build(LayoutTree& tree) const {
        std::vector<NodeId> ids(nodes.size());
        // Runs backwards because new_node needs the handles of its children, and those have higher
        // indexes.
        for (std::size_t i = nodes.size(); i-- > 0;) {
            const Node& n = nodes[i];
            if (n.children.empty()) {
                // The text is 90 pixels wide in words of 25. At an available width of 50 it takes
                // ceil(90 / 50) = 2 lines and is 24 high; under min-content it takes ceil(90 / 25)
                // = 4 lines and is 48 high.
                ids[i] =
                    n.measured ? tree.new_leaf_with_measure(n.style, Paragraph{90, 25, 12}) : tree.new_leaf(n.style);
                continue;
            }
            std::vector<NodeId> children;
            for (int c : n.children) children.push_back(ids[static_cast<std::size_t>(c)]);
            ids[i] = tree.new_node(n.style, children).value();
        }
        return ids;
    }
};

TEST(LayoutTree, IncrementalLayoutMatchesAFreshTree) {
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        RandomTree description = RandomTree::generate(rng);
        const Size<AvailableSpace> spaces[] = {MAX_CONTENT,
                                               definite(400, 300),
                                               definite(90, 1000),
                                               {AvailableSpace::min_content(), AvailableSpace::max_content()}};
        const Size<AvailableSpace> available = spaces[seed % 4];

        LayoutTree incremental;
        const std::vector<NodeId> ids = description.build(incremental);
        // Fills the caches before the first edit, so every later pass has old results it could
        // wrongly reuse.
        compute(incremental, ids[0], available);
        for (int edit = 0; edit < 12; ++edit) {
            // Starts at 1, so the root is neither restyled nor moved.
            const auto target = static_cast<std::size_t>(1 + rng() % (description.nodes.size() - 1));
            RandomTree::Node& n = description.nodes[target];
            // Edits 3, 7 and 11 move the target if it has no children; otherwise the edit restyles
            // it.
            if (edit % 4 == 3 && n.children.empty()) {
                // Move a leaf to the end of the root's children.
                for (RandomTree::Node& other : description.nodes) std::erase(other.children, static_cast<int>(target));
                const NodeId parent = *incremental.parent(ids[target]);
                ASSERT_TRUE(incremental.remove_child(parent, ids[target]));
                // Appends, just as push_back does on the description. Both must keep the same
                // child order, or the fresh tree would be a different tree.
                ASSERT_TRUE(incremental.add_child(ids[0], ids[target]).has_value());
                description.nodes[0].children.push_back(static_cast<int>(target));
            } else {
                // Stores the style in the description as well as in the tree, so the fresh build
                // below sees every edit.
                n.style = RandomTree::random_item_style(rng, !n.children.empty());
                incremental.set_style(ids[target], n.style);
            }
            // Laying out after each edit lets a missed invalidation persist into later passes
            // instead of being covered by one final layout.
            compute(incremental, ids[0], available);
        }

        LayoutTree fresh;
        const std::vector<NodeId> fresh_ids = description.build(fresh);
        compute(fresh, fresh_ids[0], available);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const Box got = unrounded_box(incremental, ids[i]);
            // Compares unrounded floats exactly, since rounding could hide a small drift between
            // cached and fresh results.
            EXPECT_EQ(got, unrounded_box(fresh, fresh_ids[i])) << "seed " << seed << " node " << i;
            EXPECT_EQ(box(incremental, ids[i]), box(fresh, fresh_ids[i])) << "seed " << seed << " node " << i;
            // An infinity that appears in both trees would pass the comparisons above, so it needs
            // a check of its own.
            EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.w) && std::isfinite(got.h))
                << "seed " << seed << " node " << i;
        }
    }
}

}  // namespace
}  // namespace quillon_layout::test
