// The quadtree's rules: creation, where items go, the split and collapse thresholds, the
// depth limit, the free list, removal and update.
#include "quillon_spatial/tree.hpp"

#include "tree_invariants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace quillon_spatial::tree;
using quillon_spatial::tree::testing::check_invariants;
using Tree = QuadTree<std::uint64_t>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Tree make_tree(Bounds region = {0, 0, 64, 64}) { return Tree::create(region).value(); }

// A small box inside quadrant 0 of quadrant 0 ... of the region (0, 0)..(64, 64), off
// every centre line down to a depth of 24.
constexpr Bounds CORNER_BOX{1e-9, 1e-9, 2e-9, 2e-9};

TEST(QuadTree, CreateRefusesRegionsThatAreNotValidBoxes) {
    const Bounds refused[] = {
        {NaN, 0, 1, 1},  {0, NaN, 1, 1}, {0, 0, NaN, 1}, {0, 0, 1, NaN},
        {-INF, 0, 1, 1}, {0, 0, INF, 1}, {2, 0, 1, 1},   {0, 2, 1, 1},
    };
    for (const Bounds& region : refused) {
        EXPECT_FALSE(Tree::create(region).has_value())
            << region.min_x << " " << region.min_y << " " << region.max_x << " " << region.max_y;
    }
    const auto flat = Tree::create({3, 3, 3, 3});
    ASSERT_TRUE(flat.has_value());
    ASSERT_EQ(flat->nodes.size(), 1u);
    const QuadNode<std::uint64_t>& root = flat->nodes[0];
    EXPECT_TRUE(root.is_leaf());
    EXPECT_EQ(root.parent, NO_NODE);
    EXPECT_EQ(root.count, 0u);
    EXPECT_EQ(root.depth, 0);
    EXPECT_TRUE(flat->free.empty());
    EXPECT_TRUE(flat->locations.empty());
}

TEST(QuadTree, TheSeventeenthItemSplitsTheRootAndStraddlersStay) {
    Tree tree = make_tree();
    // Four items straddle a centre line; twelve lie in the quadrants, three in each.
    const Bounds straddling[] = {{30, 1, 34, 2}, {1, 30, 2, 34}, {30, 30, 34, 34}, {40, 31, 50, 33}};
    std::uint64_t id = 0;
    for (const Bounds& box : straddling) quadtree_insert(tree, id++, box);
    for (int q = 0; q < 4; ++q) {
        const double x = (q & 1) ? 40 : 8;
        const double y = (q & 2) ? 40 : 8;
        for (int k = 0; k < 3; ++k) quadtree_insert(tree, id++, Bounds{x + k, y, x + k + 1, y + 1});
    }
    ASSERT_EQ(id, 16u);
    EXPECT_EQ(tree.nodes.size(), 1u) << "16 items stay in one leaf";
    EXPECT_EQ(tree.nodes[0].items.size(), 16u);

    quadtree_insert(tree, id++, Bounds{10, 10, 11, 11});
    ASSERT_EQ(tree.nodes.size(), 5u);
    const QuadNode<std::uint64_t>& root = tree.nodes[0];
    EXPECT_FALSE(root.is_leaf());
    EXPECT_EQ(root.count, 17u);
    ASSERT_EQ(root.items.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(root.items[i].id, i) << "straddlers keep their order";
    const std::size_t per_quadrant[] = {4, 3, 3, 3};
    for (int q = 0; q < 4; ++q) {
        const QuadNode<std::uint64_t>& child = tree.nodes[root.children[static_cast<std::size_t>(q)]];
        EXPECT_EQ(child.items.size(), per_quadrant[q]) << "quadrant " << q;
        EXPECT_EQ(child.count, per_quadrant[q]);
        EXPECT_EQ(child.bounds, quadrant_of(root.bounds, q));
    }
    EXPECT_EQ(tree.locations.at(16), root.children[0]);
    check_invariants(tree);
}

TEST(QuadTree, ContainmentIsInclusiveAndAPointAtTheCentreGoesToChildZero) {
    Tree tree = make_tree();
    // Fill the root to the split with boxes far inside quadrant 3.
    for (std::uint64_t i = 0; i < 17; ++i) quadtree_insert(tree, 100 + i, Bounds{50, 50, 51, 51});
    ASSERT_FALSE(tree.nodes[0].is_leaf());
    const auto child_of = [&](std::uint64_t id) {
        const std::uint32_t node = tree.locations.at(id);
        for (int q = 0; q < 4; ++q) {
            if (tree.nodes[0].children[static_cast<std::size_t>(q)] == node) return q;
        }
        return node == 0 ? -1 : 9;  // -1: the root; 9: deeper
    };
    struct Case {
        Bounds box;
        int quadrant;
    };
    const Case cases[] = {
        {{32, 32, 32, 32}, 0},                          // a point at the centre lies in all four: the first wins
        {{0, 0, 32, 32}, 0},                            // sides on the quadrant's edges
        {{32, 0, 64, 32}, 1},                           // quadrant 1 starts at the centre line
        {{0, 32, 32, 64}, 2},   {{32, 32, 64, 64}, 3},  // shares a corner with the centre
        {{31, 40, 33, 41}, -1},                         // crosses the vertical centre line
        {{-5, -5, -4, -4}, -1},                         // outside the root's region
    };
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        quadtree_insert(tree, id, c.box);
        EXPECT_EQ(child_of(id), c.quadrant) << "case " << id;
        ++id;
    }
    check_invariants(tree);
}

TEST(QuadTree, IdenticalBoxesSplitDownToDepth24AndStopThere) {
    Tree tree = make_tree();
    for (std::uint64_t i = 0; i < 40; ++i) quadtree_insert(tree, i, CORNER_BOX);
    const std::uint32_t holder = tree.locations.at(0);
    EXPECT_EQ(tree.nodes[holder].depth, 24);
    EXPECT_TRUE(tree.nodes[holder].is_leaf());
    EXPECT_EQ(tree.nodes[holder].items.size(), 40u) << "a depth-24 leaf holds any number";
    EXPECT_EQ(tree.nodes.size(), 1u + 24u * 4u);
    for (std::uint64_t i = 0; i < 40; ++i) EXPECT_EQ(tree.locations.at(i), holder);
    check_invariants(tree);
}

TEST(QuadTree, RemovingDownToEightGathersTheSubtreeAndTheNextSplitReusesItsNodes) {
    Tree tree = make_tree();
    // Seventeen boxes in quadrant 0 split twice: the root, then its first child.
    for (std::uint64_t i = 0; i < 17; ++i) quadtree_insert(tree, i, Bounds{1.0 + i, 1, 1.5 + i, 1.5});
    const std::uint32_t first = tree.nodes[0].children[0];
    ASSERT_FALSE(tree.nodes[first].is_leaf());
    ASSERT_EQ(tree.nodes.size(), 9u);
    check_invariants(tree);

    for (std::uint64_t i = 16; i >= 9; --i) {
        ASSERT_TRUE(quadtree_remove(tree, i).has_value());
        check_invariants(tree);
        EXPECT_FALSE(tree.nodes[0].is_leaf()) << "removed " << i;
    }
    ASSERT_TRUE(quadtree_remove(tree, 8).has_value());  // count 8: the root gathers everything
    check_invariants(tree);
    EXPECT_TRUE(tree.nodes[0].is_leaf());
    EXPECT_EQ(tree.nodes[0].items.size(), 8u);
    EXPECT_EQ(tree.nodes[0].count, 8u);
    EXPECT_EQ(tree.free.size(), 8u);
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_EQ(tree.locations.at(i), 0u);

    // The next split takes nodes from the end of the free list, last released first.
    const std::vector<std::uint32_t> released = tree.free;
    for (std::uint64_t i = 100; i < 109; ++i) quadtree_insert(tree, i, Bounds{40, 40, 41, 41});
    ASSERT_FALSE(tree.nodes[0].is_leaf());
    EXPECT_EQ(tree.nodes.size(), 9u) << "no new node was made";
    const std::vector<std::uint32_t> reused(released.rbegin(), released.rbegin() + 4);
    for (std::size_t q = 0; q < 4; ++q) EXPECT_EQ(tree.nodes[0].children[q], reused[q]);
    check_invariants(tree);
}

TEST(QuadTree, RemoveSwapsTheLastItemIntoTheGapAndIgnoresUnknownIds) {
    Tree tree = make_tree();
    for (std::uint64_t i = 0; i < 5; ++i) quadtree_insert(tree, i, Bounds{1.0 * i, 1, 1.0 * i + 1, 2});
    const auto removed = quadtree_remove(tree, std::uint64_t{1});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, (Bounds{1, 1, 2, 2}));
    std::vector<std::uint64_t> order;
    for (const auto& item : tree.nodes[0].items) order.push_back(item.id);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 4, 2, 3}));

    EXPECT_FALSE(quadtree_remove(tree, std::uint64_t{1}).has_value());
    EXPECT_FALSE(quadtree_update(tree, std::uint64_t{1}, Bounds{0, 0, 1, 1}));
    EXPECT_EQ(tree.nodes[0].count, 4u);
    check_invariants(tree);
}

TEST(QuadTree, UpdateMovesInPlaceInsideItsLeafAndReinsertsOtherwise) {
    Tree tree = make_tree();
    // Thirteen items in quadrant 0, four in quadrant 3.
    for (std::uint64_t i = 0; i < 13; ++i) quadtree_insert(tree, i, Bounds{2.0 + i, 2, 2.5 + i, 2.5});
    for (std::uint64_t i = 13; i < 17; ++i) quadtree_insert(tree, i, Bounds{40.0 + i, 40, 40.5 + i, 40.5});
    ASSERT_FALSE(tree.nodes[0].is_leaf());
    const std::uint32_t q0 = tree.nodes[0].children[0];
    const std::uint32_t q3 = tree.nodes[0].children[3];
    ASSERT_EQ(tree.locations.at(3), q0);

    // Inside the same leaf: the item keeps its list position.
    ASSERT_TRUE(quadtree_update(tree, std::uint64_t{3}, Bounds{20, 20, 21, 21}));
    EXPECT_EQ(tree.locations.at(3), q0);
    EXPECT_EQ(tree.nodes[q0].items[3].id, 3u);
    EXPECT_EQ(tree.nodes[q0].items[3].bounds, (Bounds{20, 20, 21, 21}));

    // Out of its leaf: removed (the last item fills the gap) and inserted at the end of
    // the new node's list.
    ASSERT_TRUE(quadtree_update(tree, std::uint64_t{3}, Bounds{50, 50, 51, 51}));
    EXPECT_EQ(tree.locations.at(3), q3);
    EXPECT_EQ(tree.nodes[q3].items.back().id, 3u);
    EXPECT_EQ(tree.nodes[q0].items[3].id, 12u);

    // In the root while it is a leaf, any new box is taken in place, even outside it.
    Tree small = make_tree();
    quadtree_insert(small, 1, Bounds{1, 1, 2, 2});
    ASSERT_TRUE(quadtree_update(small, std::uint64_t{1}, Bounds{-100, -100, -99, -99}));
    EXPECT_EQ(small.nodes[0].items[0].bounds, (Bounds{-100, -100, -99, -99}));
    check_invariants(tree);
    check_invariants(small);
}

}  // namespace
