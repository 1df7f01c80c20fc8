#pragma once
// Checks every invariant of a quadtree: each id stored once, where `locations` says; each
// node's `count` the number of items in its subtree; children covering their parent's
// quadrants with the right parent and depth; each node's box lanes holding its items'
// boxes in single precision; free nodes unreachable and empty.

#include "quillon_spatial/tree.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace quillon_spatial::tree::testing {

template <typename Id, typename Hash>
std::uint32_t check_subtree(const QuadTree<Id, Hash>& tree, std::uint32_t index, std::set<std::uint32_t>& seen,
                            std::size_t& items) {
    EXPECT_TRUE(seen.insert(index).second) << "node " << index << " reached twice";
    const QuadNode<Id>& node = tree.nodes[index];
    std::uint32_t count = static_cast<std::uint32_t>(node.items.size());
    for (const QuadItem<Id>& item : node.items) {
        const auto at = tree.locations.find(item.id);
        EXPECT_TRUE(at != tree.locations.end() && at->second == index) << "location of an item of node " << index;
    }
    items += node.items.size();
    // The query's lanes mirror the items: one group per four, NaN past the last.
    EXPECT_EQ(node.boxes.size(), (node.items.size() + 3) / 4) << "box groups of node " << index;
    for (std::size_t i = 0; i < node.boxes.size() * 4; ++i) {
        const detail::BoxGroup& group = node.boxes[i / 4];
        const std::array<float, 4> lanes{group.min_x[i % 4], group.min_y[i % 4], group.max_x[i % 4],
                                         group.max_y[i % 4]};
        if (i < node.items.size()) {
            const Bounds& box = node.items[i].bounds;
            const std::array<float, 4> expected{detail::lane_float(box.min_x), detail::lane_float(box.min_y),
                                                detail::lane_float(box.max_x), detail::lane_float(box.max_y)};
            EXPECT_EQ(std::memcmp(lanes.data(), expected.data(), sizeof(lanes)), 0) << "lanes of item " << i;
        } else {
            EXPECT_TRUE(std::isnan(lanes[0]) && std::isnan(lanes[1]) && std::isnan(lanes[2]) && std::isnan(lanes[3]))
                << "empty lane " << i << " of node " << index;
        }
    }
    if (!node.is_leaf()) {
        for (int q = 0; q < 4; ++q) {
            const std::uint32_t child = node.children[static_cast<std::size_t>(q)];
            EXPECT_NE(child, NO_NODE);
            EXPECT_EQ(tree.nodes[child].parent, index);
            EXPECT_EQ(tree.nodes[child].depth, node.depth + 1);
            EXPECT_EQ(tree.nodes[child].bounds, quadrant_of(node.bounds, q));
            count += check_subtree(tree, child, seen, items);
        }
    }
    EXPECT_EQ(node.count, count) << "count of node " << index;
    EXPECT_LE(node.depth, 24);
    return count;
}

template <typename Id, typename Hash>
void check_invariants(const QuadTree<Id, Hash>& tree) {
    std::set<std::uint32_t> seen;
    std::size_t items = 0;
    EXPECT_EQ(tree.nodes[0].parent, NO_NODE);
    check_subtree(tree, 0, seen, items);
    EXPECT_EQ(items, tree.locations.size());
    for (const std::uint32_t index : tree.free) {
        EXPECT_FALSE(seen.count(index)) << "free node " << index << " is in the tree";
        EXPECT_TRUE(tree.nodes[index].items.empty());
    }
    EXPECT_EQ(seen.size() + tree.free.size(), tree.nodes.size());
}

}  // namespace quillon_spatial::tree::testing
