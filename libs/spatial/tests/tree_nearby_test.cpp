// The move that walks from the item's old node and the query that starts at a node near its
// region, each against the same work done from the root: through random insert, move and
// removal sequences both trees stay equal node for node, and both queries give the same ids
// in the same order.
#include "quillon_spatial/tree_query.hpp"

#include "tree_invariants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace quillon_spatial::tree;
using quillon_spatial::tree::testing::check_invariants;
using Tree = QuadTree<std::uint64_t>;

// The move as a removal and a new insert from the root, with the in-place rule of the
// real one: what `quadtree_move` has to leave.
bool move_from_root(Tree& tree, std::uint64_t id, const Bounds& bounds) {
    const auto found = tree.locations.find(id);
    if (found == tree.locations.end()) return false;
    QuadNode<std::uint64_t>& node = tree.nodes[found->second];
    if (node.is_leaf() && (found->second == 0 || node.bounds.contains(bounds))) {
        const std::size_t position = detail::item_position(node, id);
        node.items[position].bounds = bounds;
        detail::set_box(node, position, bounds);
        return true;
    }
    detail::unlink(tree, found->second, id);
    found->second = detail::place(tree, id, bounds);
    detail::split_if_crowded(tree, found->second);
    return true;
}

// Node for node the same tree: items in the same order, the same lanes bit for bit, the
// same links, counts and regions, the same free list and locations.
void expect_same_tree(const Tree& a, const Tree& b, const std::string& where) {
    ASSERT_EQ(a.nodes.size(), b.nodes.size()) << where;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const QuadNode<std::uint64_t>& x = a.nodes[i];
        const QuadNode<std::uint64_t>& y = b.nodes[i];
        ASSERT_EQ(x.items, y.items) << where << ": items of node " << i;
        ASSERT_EQ(x.boxes.size(), y.boxes.size()) << where << ": lanes of node " << i;
        if (!x.boxes.empty()) {
            ASSERT_EQ(std::memcmp(x.boxes.data(), y.boxes.data(), x.boxes.size() * sizeof(detail::BoxGroup)), 0)
                << where << ": lanes of node " << i;
        }
        ASSERT_EQ(x.bounds, y.bounds) << where << ": region of node " << i;
        ASSERT_EQ(x.children, y.children) << where << ": children of node " << i;
        ASSERT_EQ(x.parent, y.parent) << where << ": parent of node " << i;
        ASSERT_EQ(x.count, y.count) << where << ": count of node " << i;
        ASSERT_EQ(x.depth, y.depth) << where << ": depth of node " << i;
    }
    ASSERT_EQ(a.free, b.free) << where;
    ASSERT_EQ(a.locations, b.locations) << where;
}

std::vector<std::uint64_t> from_root(const Tree& tree, const Bounds& region) {
    std::vector<std::uint64_t> out;
    quadtree_query(tree, region, out);
    return out;
}

std::vector<std::uint64_t> near(const Tree& tree, std::uint32_t node, const Bounds& region) {
    std::vector<std::uint64_t> out;
    quadtree_query_near(tree, node, region, out);
    return out;
}

// Boxes of every kind the rules tell apart, in a region of (0, 0)..(1024, 1024), or that
// region shifted by `origin` and scaled by `scale`: small ones crowded around a few centres (so the tree
// splits deep and thins again), some with no width or height, some lying against or
// across a centre line of one of the upper levels, large ones, and ones partly or wholly
// outside the region. A move usually nudges the box, as a body's fat box moves.
class Boxes {
public:
    Boxes(std::uint64_t seed, double scale, double origin) : rng_(seed), scale_(scale), origin_(origin) {}

    Bounds fresh() {
        const double kind = unit();
        const double c = unit() < 0.5 ? 0.0 : unit();
        Bounds box;
        if (kind < 0.55) {
            const double cx = CENTRES[pick(4)][0] + spread(), cy = CENTRES[pick(4)][1] + spread();
            const double w = 0.2 + unit() * 3, h = 0.2 + unit() * 3;
            box = {cx, cy, cx + w, cy + h};
        } else if (kind < 0.65) {
            const double x = CENTRES[pick(4)][0] + spread(), y = CENTRES[pick(4)][1] + spread();
            box = unit() < 0.5 ? Bounds{x, y, x, y + 2 * c} : Bounds{x, y, x + 2 * c, y};
        } else if (kind < 0.8) {
            // A centre line at a multiple of 1024 / 2^k for k up to 6, the box ending on it,
            // starting on it or across it.
            const double step = 1024.0 / static_cast<double>(1 << (1 + pick(6)));
            const double line = step * static_cast<double>(1 + pick(static_cast<int>(1024.0 / step) - 1));
            const double other = CENTRES[pick(4)][1] + spread();
            const double before = pick(3) == 0 ? 0.0 : 0.5 + unit() * 2, after = pick(3) == 0 ? 0.0 : 0.5 + unit();
            box = {line - before, other, line + after, other + 1};
            if (pick(2) == 0) box = {box.min_y, box.min_x, box.max_y, box.max_x};
        } else if (kind < 0.9) {
            const double x = unit() * 1024, y = unit() * 1024;
            box = {x, y, x + 20 + unit() * 500, y + 20 + unit() * 500};
        } else {
            const double x = -300 + unit() * 1700, y = unit() < 0.5 ? -300 + unit() * 250 : 1030 + unit() * 200;
            box = {x, y, x + 1 + unit() * 100, y + 1 + unit() * 60};
        }
        return scaled(box);
    }

    Bounds nudged(const Bounds& box) {
        if (unit() < 0.15) return fresh();
        const double dx = (unit() - 0.5) * 2.5 * scale_, dy = (unit() - 0.5) * 2.5 * scale_;
        return finite({box.min_x + dx, box.min_y + dy, box.max_x + dx, box.max_y + dy});
    }

    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    static constexpr double CENTRES[4][2] = {{100, 100}, {512, 512}, {700, 260}, {1000, 1000}};
    double spread() { return std::normal_distribution<double>(0.0, 12.0)(rng_); }
    Bounds scaled(const Bounds& box) const {
        return finite({(box.min_x + origin_) * scale_, (box.min_y + origin_) * scale_, (box.max_x + origin_) * scale_,
                       (box.max_y + origin_) * scale_});
    }
    // Held inside the double range at the largest scale, where boxes outside the region
    // would pass its top.
    static Bounds finite(const Bounds& box) {
        const auto held = [](double v) { return std::clamp(v, -1.7e308, 1.7e308); };
        return {held(box.min_x), held(box.min_y), held(box.max_x), held(box.max_y)};
    }

    std::mt19937_64 rng_;
    double scale_;
    double origin_;
};

TEST(QuadTreeNearby, MovesAndQueriesNearTheirNodesMatchTheWalksFromTheRoot) {
    struct Case {
        const char* name;
        std::uint64_t seed;
        // The region is (0, 0)..(1024, 1024) times `scale`; `origin` shifts it.
        double scale;
        double origin;
    };
    const Case cases[] = {
        {"a region of 1024", 1, 1.0, 0.0},
        {"another sequence", 2, 1.0, 0.0},
        {"a region off the origin", 3, 1.0, -512.0},
        // Near the top of the double range the centres of the upper nodes overflow, and
        // children no longer lie inside their parents.
        {"a region whose centres overflow", 4, 1.5e305, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double o = c.origin * c.scale;
        const Bounds region{o, o, o + 1024 * c.scale, o + 1024 * c.scale};
        Tree nearby = Tree::create(region).value();
        Tree rooted = Tree::create(region).value();
        Boxes boxes(c.seed, c.scale, c.origin);
        std::map<std::uint64_t, Bounds> stored;
        std::uint64_t next_id = 0;
        int moved_between_nodes = 0;
        for (int round = 0; round < 60; ++round) {
            // Grow to about 600 items, thin out to a few dozen and grow again, so that
            // subtrees split and collapse on the way, moves included.
            const bool growing = round % 20 < 12;
            for (int op = 0; op < 200; ++op) {
                const std::string where = std::string("round ") + std::to_string(round) + " op " + std::to_string(op);
                const double roll = boxes.unit();
                if (stored.empty() || (growing && roll < 0.35) || (!growing && roll < 0.04)) {
                    const Bounds box = boxes.fresh();
                    const std::uint32_t held = quadtree_insert(nearby, next_id, box);
                    quadtree_insert(rooted, next_id, box);
                    ASSERT_EQ(held, nearby.locations.at(next_id)) << where;
                    ASSERT_EQ(near(nearby, held, box), from_root(rooted, box)) << where;
                    stored[next_id++] = box;
                } else {
                    auto it =
                        stored.lower_bound(static_cast<std::uint64_t>(boxes.unit() * static_cast<double>(next_id)));
                    if (it == stored.end()) it = stored.begin();
                    if (roll < (growing ? 0.9 : 0.55)) {
                        const Bounds box = boxes.nudged(it->second);
                        const std::uint32_t before = nearby.locations.at(it->first);
                        const std::uint32_t held = quadtree_move(nearby, it->first, box);
                        ASSERT_TRUE(move_from_root(rooted, it->first, box));
                        ASSERT_EQ(held, nearby.locations.at(it->first)) << where;
                        if (held != before) ++moved_between_nodes;
                        it->second = box;
                        // The broad phase's query: the moved box, from the node that took it.
                        ASSERT_EQ(near(nearby, held, box), from_root(rooted, box)) << where;
                    } else {
                        ASSERT_EQ(quadtree_remove(nearby, it->first), it->second) << where;
                        quadtree_remove(rooted, it->first);
                        stored.erase(it);
                    }
                }
                expect_same_tree(nearby, rooted, where);
                if (::testing::Test::HasFatalFailure()) return;
            }
            check_invariants(nearby);
            // Every item's box from its node and from random nodes (free ones too, and
            // one past the end), and random regions from random nodes.
            const auto node_count = static_cast<int>(nearby.nodes.size());
            for (const auto& [id, box] : stored) {
                ASSERT_EQ(near(nearby, nearby.locations.at(id), box), from_root(nearby, box)) << "round " << round;
                const auto other = static_cast<std::uint32_t>(boxes.pick(node_count + 1));
                ASSERT_EQ(near(nearby, other, box), from_root(nearby, box)) << "round " << round << " node " << other;
            }
            for (int q = 0; q < 200; ++q) {
                const Bounds probe = boxes.unit() < 0.5 ? boxes.fresh() : nearby.nodes[boxes.pick(node_count)].bounds;
                const auto other = static_cast<std::uint32_t>(boxes.pick(node_count));
                ASSERT_EQ(near(nearby, other, probe), from_root(nearby, probe))
                    << "round " << round << " node " << other;
            }
        }
        EXPECT_GT(nearby.free.size(), 0u) << "subtrees collapsed";
        EXPECT_GT(moved_between_nodes, 1000) << "items changed nodes";
    }
}

TEST(QuadTreeNearby, AMoveOutOfAThinSubtreeCollapsesItAsARemovalWould) {
    // Seventeen items in quadrant 0 of the root, which splits too; moved out one by one to
    // quadrant 3 they thin it, and the ninth move leaves it eight, which collapses it.
    Tree nearby = Tree::create({0, 0, 64, 64}).value();
    Tree rooted = Tree::create({0, 0, 64, 64}).value();
    for (std::uint64_t i = 0; i < 17; ++i) {
        const double x = 1 + static_cast<double>(i % 6) * 4, y = 1 + static_cast<double>(i / 6) * 4;
        const Bounds box{x, y, x + 1, y + 1};
        quadtree_insert(nearby, i, box);
        quadtree_insert(rooted, i, box);
    }
    const std::uint32_t low = nearby.nodes[0].children[0];
    ASSERT_FALSE(nearby.nodes[low].is_leaf());
    for (std::uint64_t i = 0; i < 10; ++i) {
        const Bounds away{40.0 + static_cast<double>(i), 40, 40.5 + static_cast<double>(i), 40.5};
        const std::uint32_t held = quadtree_move(nearby, i, away);
        ASSERT_TRUE(move_from_root(rooted, i, away));
        expect_same_tree(nearby, rooted, "move " + std::to_string(i));
        EXPECT_EQ(held, nearby.locations.at(i));
        EXPECT_EQ(near(nearby, held, away), (std::vector<std::uint64_t>{i}));
        check_invariants(nearby);
    }
    EXPECT_TRUE(nearby.nodes[low].is_leaf()) << "quadrant 0 collapsed";
    EXPECT_EQ(quadtree_move(nearby, 99, Bounds{1, 1, 2, 2}), NO_NODE);
}

}  // namespace
