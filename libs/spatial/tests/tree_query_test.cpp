// The box query against a brute-force scan over random boxes kept moving, and its order
// and edge rules.
#include "quillon_spatial/tree_query.hpp"

#include "tree_invariants.hpp"

#include <gtest/gtest.h>
#include <quillon_test/allocation_counter.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace quillon_spatial::tree;
using quillon_spatial::tree::testing::check_invariants;
using Tree = QuadTree<std::uint64_t>;

std::vector<std::uint64_t> query(const Tree& tree, const Bounds& region) {
    std::vector<std::uint64_t> out;
    quadtree_query(tree, region, out);
    return out;
}

// The documented walk written out recursively: a node's items in list order, then its
// quadrants 0 to 3; empty subtrees and (below the root) regions that miss are skipped.
void walk(const Tree& tree, std::uint32_t index, const Bounds& region, std::vector<std::uint64_t>& out) {
    const QuadNode<std::uint64_t>& node = tree.nodes[index];
    if (node.count == 0 || (index != 0 && !node.bounds.overlaps(region))) return;
    for (const QuadItem<std::uint64_t>& item : node.items) {
        if (item.bounds.overlaps(region)) out.push_back(item.id);
    }
    if (node.is_leaf()) return;
    for (const std::uint32_t child : node.children) walk(tree, child, region, out);
}

std::vector<std::uint64_t> walked(const Tree& tree, const Bounds& region) {
    std::vector<std::uint64_t> out;
    walk(tree, 0, region, out);
    return out;
}

std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A random box: mostly small, some large, some partly or wholly outside the region.
Bounds random_box(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> position(-120.0, 1120.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double size = unit(rng) < 0.9 ? unit(rng) * 12.0 : unit(rng) * 400.0;
    const double x = position(rng);
    const double y = position(rng);
    return Bounds{x, y, x + size * unit(rng), y + size * unit(rng)};
}

TEST(QuadTreeQuery, MatchesABruteForceScanWhileBoxesAreInsertedMovedAndRemoved) {
    std::mt19937_64 rng(20240611);
    Tree tree = Tree::create({0, 0, 1000, 1000}).value();
    std::map<std::uint64_t, Bounds> truth;
    std::uint64_t next_id = 0;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        // Grow to about 3000 items, then shrink, so both splits and collapses happen.
        const bool growing = round < 20;
        for (int op = 0; op < 250; ++op) {
            const double roll = unit(rng);
            if (truth.empty() || (growing && roll < 0.6) || (!growing && roll < 0.1)) {
                const Bounds box = random_box(rng);
                quadtree_insert(tree, next_id, box);
                truth[next_id++] = box;
            } else {
                auto it = truth.lower_bound(static_cast<std::uint64_t>(unit(rng) * static_cast<double>(next_id)));
                if (it == truth.end()) it = truth.begin();
                if (roll < 0.8) {
                    const Bounds box = random_box(rng);
                    ASSERT_TRUE(quadtree_update(tree, it->first, box));
                    it->second = box;
                } else {
                    ASSERT_EQ(quadtree_remove(tree, it->first), it->second);
                    truth.erase(it);
                }
            }
        }
        check_invariants(tree);
        for (int q = 0; q < 20; ++q) {
            const Bounds region = random_box(rng);
            std::vector<std::uint64_t> expected;
            for (const auto& [id, box] : truth) {
                if (box.overlaps(region)) expected.push_back(id);
            }
            const std::vector<std::uint64_t> found = query(tree, region);
            ASSERT_EQ(sorted(found), expected) << "round " << round;
            ASSERT_EQ(found, walked(tree, region)) << "round " << round;
        }
    }
    EXPECT_GT(tree.free.size(), 0u) << "the sequence collapsed subtrees";
}

// One step of an insert, move and removal sequence.
struct Op {
    enum Kind { Insert, Move, Remove } kind;
    std::uint64_t id;
    Bounds box;
};

// `count` small boxes from `first` on, in a square of side 4 at (x, y): enough to split a
// leaf of a large region down a long chain of nodes that hold nothing of their own.
std::vector<Op> cluster(Op::Kind kind, std::uint64_t first, int count, double x, double y) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        const double at_x = x + (i % 5) * 0.8;
        const double at_y = y + (i / 5) * 0.8;
        ops.push_back({kind, first + static_cast<std::uint64_t>(i), Bounds{at_x, at_y, at_x + 0.5, at_y + 0.5}});
    }
    return ops;
}

std::vector<Op> joined(std::initializer_list<std::vector<Op>> parts) {
    std::vector<Op> ops;
    for (const std::vector<Op>& part : parts) ops.insert(ops.end(), part.begin(), part.end());
    return ops;
}

// The end of the chain of nodes below the root that hold no items of their own and have one
// populated child: the deepest node holding every item the root does not hold itself.
std::uint32_t chain_end(const Tree& tree) {
    const std::uint32_t below = tree.nodes[0].count - static_cast<std::uint32_t>(tree.nodes[0].items.size());
    std::uint32_t index = 0;
    for (bool deeper = below != 0; deeper;) {
        deeper = false;
        if (tree.nodes[index].is_leaf()) break;
        for (const std::uint32_t child : tree.nodes[index].children) {
            if (tree.nodes[child].count == below) {
                index = child;
                deeper = true;
                break;
            }
        }
    }
    return index;
}

// Regions around the end of that chain and around every item: its region, each
// quadrant, touching it at an edge and a corner from outside, just beside it, and the box
// of each item and regions touching it on the right and above, plus the whole region and
// far outside it.
std::vector<Bounds> probes(const Tree& tree, const std::map<std::uint64_t, Bounds>& truth) {
    const Bounds& top = tree.nodes[chain_end(tree)].bounds;
    const double w = top.max_x - top.min_x;
    std::vector<Bounds> regions{
        top,
        {top.max_x, top.min_y, top.max_x + w, top.max_y},
        {top.max_x, top.max_y, top.max_x + 1, top.max_y + 1},
        {top.min_x - 1, top.min_y - 1, top.min_x, top.min_y},
        {std::nextafter(top.max_x, 1e300), top.min_y, top.max_x + w, top.max_y},
        {top.min_x - w, top.min_y - w, top.max_x + w, top.max_y + w},
        {-70000, -70000, 70000, 70000},
        {-1e9, -1e9, -9e8, -9e8},
    };
    for (int q = 0; q < 4; ++q) regions.push_back(quadrant_of(top, q));
    for (const auto& [id, box] : truth) {
        regions.push_back(box);
        regions.push_back({box.max_x, box.min_y, box.max_x + 1, box.max_y});  // beside it on the right
        regions.push_back({box.min_x, box.max_y, box.max_x, box.max_y + 1});  // and above
    }
    return regions;
}

TEST(QuadTreeQuery, MatchesABruteForceScanAsItemsLeaveAndReenterTheChainOfEmptyNodes) {
    // Clusters in the default region of the collision world split it down some twelve
    // levels; the sequences move items out of the chain above them and back.
    struct Case {
        const char* name;
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"an outlier comes and goes", joined({cluster(Op::Insert, 0, 20, 10, 10),
                                              {{Op::Insert, 50, {-30000, 20000, -29999, 20001}},
                                               {Op::Move, 50, {11, 11, 11.2, 11.2}},
                                               {Op::Move, 50, {-1e6, 0, -1e6 + 1, 1}},
                                               {Op::Move, 50, {12, 12.5, 12.1, 12.6}},
                                               {Op::Remove, 50, {}}}})},
        {"a straddler of every level",
         joined({cluster(Op::Insert, 0, 20, 10, 10),
                 {{Op::Insert, 60, {-1, -1, 1, 1}},
                  {Op::Insert, 61, {15.99, 15.99, 16.01, 16.01}},
                  {Op::Insert, 62, {15, 15, 16, 15.5}},  // ends on the centre line of a chain node
                  {Op::Remove, 60, {}},
                  {Op::Move, 61, {10.1, 10.1, 10.2, 10.2}},
                  {Op::Move, 61, {-1, 10, 1, 11}}}})},
        {"the cluster thins until it collapses and grows again",
         joined({cluster(Op::Insert, 0, 20, 10, 10), cluster(Op::Remove, 0, 14, 0, 0),
                 cluster(Op::Insert, 0, 14, 10, 10)})},
        {"the cluster moves to the opposite corner one item at a time",
         joined({cluster(Op::Insert, 0, 20, 10, 10), cluster(Op::Move, 0, 20, -40000, -40000)})},
        {"two clusters, one emptied",
         joined({cluster(Op::Insert, 0, 20, 10, 10), cluster(Op::Insert, 100, 20, 5000, 5000),
                 cluster(Op::Remove, 100, 20, 0, 0), cluster(Op::Move, 0, 20, 5000, 5000)})},
        {"a wide box held by the root throughout", joined({{{Op::Insert, 70, {-100, -1, 100, 0}}},
                                                           cluster(Op::Insert, 0, 20, 10, 10),
                                                           {{Op::Insert, 50, {-30000, 20000, -29999, 20001}},
                                                            {Op::Move, 50, {11, 11, 11.2, 11.2}},
                                                            {Op::Move, 70, {-100, -2, 100, -1}}}})},
        {"the root's own item goes last and the tree collapses", joined({{{Op::Insert, 70, {-100, -1, 100, 0}}},
                                                                         cluster(Op::Insert, 0, 20, 10, 10),
                                                                         cluster(Op::Remove, 0, 12, 0, 0),
                                                                         {{Op::Remove, 70, {}}},
                                                                         cluster(Op::Insert, 0, 12, 10, 10)})},
        {"emptied and filled again", joined({cluster(Op::Insert, 0, 20, 10, 10), cluster(Op::Remove, 0, 20, 0, 0),
                                             cluster(Op::Insert, 0, 20, 300, -300)})},
    };
    for (const Case& c : cases) {
        Tree tree = Tree::create({-65536, -65536, 65536, 65536}).value();
        std::map<std::uint64_t, Bounds> truth;
        std::uint8_t deepest_top = 0;
        bool rose = false;
        for (std::size_t step = 0; step < c.ops.size(); ++step) {
            const Op& op = c.ops[step];
            if (op.kind == Op::Insert) {
                quadtree_insert(tree, op.id, op.box);
                truth[op.id] = op.box;
            } else if (op.kind == Op::Move) {
                ASSERT_TRUE(quadtree_update(tree, op.id, op.box)) << c.name << " step " << step;
                truth[op.id] = op.box;
            } else {
                ASSERT_EQ(quadtree_remove(tree, op.id), truth.at(op.id)) << c.name << " step " << step;
                truth.erase(op.id);
            }
            check_invariants(tree);
            const std::uint8_t depth = tree.nodes[chain_end(tree)].depth;
            rose = rose || depth < deepest_top;
            deepest_top = std::max(deepest_top, depth);
            for (const Bounds& region : probes(tree, truth)) {
                std::vector<std::uint64_t> expected;
                for (const auto& [id, box] : truth) {
                    if (box.overlaps(region)) expected.push_back(id);
                }
                const std::vector<std::uint64_t> found = query(tree, region);
                ASSERT_EQ(sorted(found), expected) << c.name << " step " << step << " at " << region.min_x;
                ASSERT_EQ(found, walked(tree, region)) << c.name << " step " << step << " at " << region.min_x;
            }
        }
        EXPECT_GE(deepest_top, 10) << c.name << ": the chain grew long";
        EXPECT_TRUE(rose) << c.name << ": and shorter once items left it";
    }
}

TEST(QuadTreeQuery, TouchingEdgesAndCornersCountAndOutsideItemsAreFound) {
    Tree tree = Tree::create({0, 0, 64, 64}).value();
    quadtree_insert(tree, 1, Bounds{10, 10, 20, 20});
    quadtree_insert(tree, 2, Bounds{-500, -500, -490, -490});  // outside the region: kept in the root
    for (std::uint64_t i = 0; i < 20; ++i) quadtree_insert(tree, 100 + i, Bounds{50, 50, 51, 51});
    ASSERT_FALSE(tree.nodes[0].is_leaf());
    ASSERT_EQ(tree.locations.at(2), 0u);

    struct Case {
        Bounds region;
        std::vector<std::uint64_t> hits;
    };
    const Case cases[] = {
        {{20, 12, 30, 14}, {1}},          // shares the right edge
        {{20, 20, 25, 25}, {1}},          // shares a corner
        {{5, 20, 15, 20}, {1}},           // a flat region on the top edge
        {{20.000001, 0, 30, 30}, {}},     // just beside it
        {{-495, -495, -495, -495}, {2}},  // a point inside the outside box
        {{-600, -600, -500, -500}, {2}}, {{-1000, -1000, -900, -900}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(tree, c.region), c.hits) << c.region.min_x << " " << c.region.min_y;
}

TEST(QuadTreeQuery, BoxesOneDoubleStepApartAreToldApartAtEveryScale) {
    // The query picks a node's items by their boxes in single precision; a point item and a
    // region touching it must meet, and a region one double step beside it on any side must
    // not, wherever single precision cannot tell the two apart (or cannot hold the value).
    const double values[] = {0.1, -0.1, 1e-50, 3.3e-5, 16777217.0, -16777217.0, 40000.3, 1e39, -1e39};
    for (const double v : values) {
        Tree tree = Tree::create({-65536, -65536, 65536, 65536}).value();
        // Enough items to split the root, so that the point item is tested in a node of
        // several groups wherever it lands.
        for (std::uint64_t i = 0; i < 20; ++i) {
            const double at = static_cast<double>(i) * 3.0;
            quadtree_insert(tree, 100 + i, Bounds{at, 7000, at + 1, 7001});
        }
        quadtree_insert(tree, 1, Bounds{v, v, v, v});
        const double up = std::nextafter(v, std::numeric_limits<double>::infinity());
        const double down = std::nextafter(v, -std::numeric_limits<double>::infinity());
        struct Case {
            Bounds region;
            std::vector<std::uint64_t> hits;
        };
        const Case cases[] = {
            {{v, v, v, v}, {1}},      {{down, down, v, v}, {1}}, {{v, v, up, up}, {1}},
            {{up, v, up, v}, {}},     {{down, v, down, v}, {}},  {{v, up, v, up}, {}},
            {{v, down, v, down}, {}}, {{up, up, up, up}, {}},    {{down, down, down, down}, {}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(query(tree, c.region), c.hits) << v << ": " << c.region.min_x << " " << c.region.min_y;
        }
    }
}

TEST(QuadTreeQuery, RegionsOnACentreLineFindTheItemsAcrossIt) {
    // Quadrant 0 of the root crowded into splitting too, so that a region well inside it is
    // followed down two levels; items lie against the centre lines of both levels.
    Tree tree = Tree::create({0, 0, 64, 64}).value();
    for (std::uint64_t i = 0; i < 20; ++i) quadtree_insert(tree, 100 + i, Bounds{2, 2, 3, 3});
    for (std::uint64_t i = 0; i < 20; ++i) quadtree_insert(tree, 200 + i, Bounds{50, 50, 51, 51});
    quadtree_insert(tree, 1, Bounds{16, 3.5, 17, 3.6});  // quadrant 1 of quadrant 0, on x = 16
    quadtree_insert(tree, 2, Bounds{32, 5, 33, 6});      // quadrant 1 of the root, on x = 32
    quadtree_insert(tree, 3, Bounds{10, 16, 11, 16.5});  // quadrant 2 of quadrant 0, on y = 16
    quadtree_insert(tree, 4, Bounds{15, 15, 17, 17});    // straddles quadrant 0's centre
    quadtree_insert(tree, 5, Bounds{31, 7, 32, 8});      // quadrant 0 of the root, against x = 32
    quadtree_insert(tree, 6, Bounds{7, 31, 8, 32});      // quadrant 0 of the root, against y = 32
    quadtree_insert(tree, 7, Bounds{5, 40, 6, 41});      // quadrant 2 of the root
    const QuadNode<std::uint64_t>& low = tree.nodes[tree.nodes[0].children[0]];
    ASSERT_FALSE(low.is_leaf());
    ASSERT_EQ(tree.locations.at(4), tree.nodes[0].children[0]);

    struct Case {
        Bounds region;
        std::vector<std::uint64_t> hits;
    };
    const Case cases[] = {
        {{15, 3, 16, 4}, {1}},            // on x = 16 from the left
        {{15, 3, 15.999, 4}, {}},         // just left of it
        {{31, 5.5, 32, 5.7}, {2}},        // on x = 32 from the left
        {{10.5, 15, 10.6, 16}, {3}},      // on y = 16 from below
        {{32, 7.5, 33, 7.6}, {5}},        // on x = 32 from the right, quadrant 1 not empty
        {{7.5, 32, 7.6, 33}, {6}},        // on y = 32 from above, quadrant 2 not empty
        {{14, 14, 15, 15}, {4}},          // the straddler's corner, inside quadrant 0 of quadrant 0
        {{16.5, 3.55, 16.6, 3.58}, {1}},  // inside the item, two levels down
        {{0, 0, 64, 64}, {4,   100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                          115, 116, 117, 118, 119, 1,   3,   2,   5,   6,   7,   200, 201, 202, 203, 204,
                          205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> found = query(tree, c.region);
        EXPECT_EQ(sorted(found), sorted(c.hits)) << c.region.min_x << " " << c.region.min_y;
        EXPECT_EQ(found, walked(tree, c.region)) << c.region.min_x << " " << c.region.min_y;
    }
}

TEST(QuadTreeQuery, ListsIdsDepthFirstWithANodesItemsBeforeItsChildren) {
    Tree tree = Tree::create({0, 0, 64, 64}).value();
    // Seventeen items: one straddler in the root, four in each quadrant, inserted from
    // quadrant 3 down to quadrant 0.
    quadtree_insert(tree, 99, Bounds{30, 30, 34, 34});
    std::uint64_t id = 0;
    for (int q = 3; q >= 0; --q) {
        for (int k = 0; k < 4; ++k) {
            const double x = ((q & 1) ? 40 : 8) + k;
            const double y = (q & 2) ? 40 : 8;
            quadtree_insert(tree, id++, Bounds{x, y, x + 0.5, y + 0.5});
        }
    }
    ASSERT_FALSE(tree.nodes[0].is_leaf());
    const std::vector<std::uint64_t> expected{99, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
    EXPECT_EQ(query(tree, Bounds{0, 0, 64, 64}), expected);
}

TEST(QuadTreeQuery, BoxesWithANaNAreNeverReported) {
    Tree tree = Tree::create({0, 0, 64, 64}).value();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    quadtree_insert(tree, 1, Bounds{nan, 1, 2, 2});
    quadtree_insert(tree, 2, Bounds{1, 1, 2, 2});
    EXPECT_EQ(tree.locations.at(1), 0u);
    EXPECT_EQ(query(tree, Bounds{-1e300, -1e300, 1e300, 1e300}), (std::vector<std::uint64_t>{2}));
}

// A tree split down to the depth limit in one corner, with crowded nodes on the way (more
// than four items each, so several lane groups) and items in the siblings of every level,
// so the walk's stack is at its deepest.
Tree deep_tree() {
    Tree tree = Tree::create({0, 0, 1 << 24, 1 << 24}).value();
    std::uint64_t id = 0;
    for (int level = 0; level <= 24; ++level) {
        const double side = static_cast<double>(1 << (24 - level));
        // Six straddlers of this level's node, then one item in each of its other quadrants.
        for (int k = 0; k < 6; ++k) {
            const double at = side * 0.5 - 0.025 + 0.01 * k;
            if (level < 24) quadtree_insert(tree, id++, Bounds{at - 0.1, at - 0.1, at + 0.1, at + 0.1});
        }
        for (int q = 1; q < 4 && level < 24; ++q) {
            const double x = (q & 1) ? side * 0.75 : side * 0.25;
            const double y = (q & 2) ? side * 0.75 : side * 0.25;
            for (int k = 0; k < 5; ++k) quadtree_insert(tree, id++, Bounds{x, y, x + 0.01 * k, y});
        }
    }
    // The deepest leaf, of side 1, crowded far past the split threshold.
    for (int k = 0; k < 40; ++k) quadtree_insert(tree, id++, Bounds{0.2, 0.2, 0.3 + 0.01 * k, 0.3});
    return tree;
}

TEST(QuadTreeQuery, WalksATreeAtTheDepthLimitInOrderAndWithoutAllocating) {
    Tree tree = deep_tree();
    check_invariants(tree);
    std::uint8_t deepest = 0;
    for (const QuadNode<std::uint64_t>& node : tree.nodes) deepest = std::max(deepest, node.depth);
    ASSERT_EQ(deepest, 24);

    const Bounds regions[] = {
        {0, 0, 1 << 24, 1 << 24},  // everything
        {0.25, 0.25, 0.3, 0.3},    // the deepest leaf and the straddlers above it
        {0, 0, 100, 100},          // the lower levels
        {-1, -1, 0.2, 0.2},        // touching the deepest leaf's items at a corner
        {5e6, 5e6, 1.6e7, 1.6e7},  // the upper levels' siblings only
        {2e7, 2e7, 3e7, 3e7},      // outside
    };
    std::vector<std::uint64_t> out;
    out.reserve(tree.size());
    for (const Bounds& region : regions) {
        std::vector<std::uint64_t> expected;
        for (const QuadNode<std::uint64_t>& node : tree.nodes) {
            for (const QuadItem<std::uint64_t>& item : node.items) {
                if (item.bounds.overlaps(region)) expected.push_back(item.id);
            }
        }
        out.clear();
        const std::uint64_t before = quillon_test::allocations();
        quadtree_query(tree, region, out);
        EXPECT_EQ(quillon_test::allocations(), before) << "query of " << region.min_x;
        EXPECT_EQ(out, walked(tree, region)) << "query of " << region.min_x;
        EXPECT_EQ(sorted(out), sorted(expected)) << "query of " << region.min_x;
    }
}

TEST(QuadTreeQuery, MovesBetweenNodesAllocateNothingOnceTheNodesHaveGrown) {
    Tree tree = Tree::create({0, 0, 64, 64}).value();
    for (std::uint64_t i = 0; i < 20; ++i) quadtree_insert(tree, i, Bounds{1.0 + i, 1, 1.5 + i, 1.5});
    for (std::uint64_t i = 0; i < 20; ++i) quadtree_insert(tree, 100 + i, Bounds{40.0 + i, 40, 40.5 + i, 40.5});
    const std::uint64_t counted = quillon_test::allocations();
    const std::vector<std::uint64_t> probe{1};
    ASSERT_GT(quillon_test::allocations(), counted) << "the allocator is counted";

    // Item 3 travels between the low and the high corner; the nodes keep their capacity.
    const Bounds low{3, 3, 3.5, 3.5};
    const Bounds high{50, 50, 50.5, 50.5};
    for (int warm = 0; warm < 2; ++warm) {
        ASSERT_TRUE(quadtree_update(tree, 3, high));
        ASSERT_TRUE(quadtree_update(tree, 3, low));
    }
    std::vector<std::uint64_t> out;
    out.reserve(64);
    const std::uint64_t before = quillon_test::allocations();
    for (int move = 0; move < 1000; ++move) {
        ASSERT_TRUE(quadtree_update(tree, 3, move % 2 == 0 ? high : low));
        out.clear();
        quadtree_query(tree, Bounds{0, 0, 64, 64}, out);
    }
    EXPECT_EQ(quillon_test::allocations(), before);
    check_invariants(tree);
    EXPECT_EQ(tree.locations.at(3), tree.locations.at(0)) << "back in the low corner's node";
    EXPECT_EQ(out.size(), 40u);
}

}  // namespace
