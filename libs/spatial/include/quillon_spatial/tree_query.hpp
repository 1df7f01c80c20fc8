#pragma once
// The box query of the quadtree (tree.hpp): every stored id whose box overlaps a region.

#include "quillon_spatial/tree.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace quillon_spatial::tree {

/// Appends to `out` the id of every stored item whose box overlaps `region` (inclusive).
/// The walk is depth first from the root: a node's own items in list order before its
/// descendants', quadrants in order 0 to 3. Empty subtrees are skipped by their `count`,
/// and every node but the root by its region, so items stored outside the root's region
/// are still found. Each id appears once; callers that need an order sort the ids.
template <typename Id, typename Hash>
void quadtree_query(const QuadTree<Id, Hash>& tree, const Bounds& region, std::vector<Id>& out) {
    // The first 32 entries of the stack are inline; deeper walks spill to the heap.
    std::array<std::uint32_t, 32> inline_stack;
    std::vector<std::uint32_t> spilled;
    std::size_t inline_size = 0;
    auto push = [&](std::uint32_t index) {
        if (inline_size < inline_stack.size()) {
            inline_stack[inline_size++] = index;
        } else {
            spilled.push_back(index);
        }
    };
    push(0);
    while (inline_size > 0 || !spilled.empty()) {
        std::uint32_t index;
        if (!spilled.empty()) {
            index = spilled.back();
            spilled.pop_back();
        } else {
            index = inline_stack[--inline_size];
        }
        const QuadNode<Id>& node = tree.nodes[index];
        if (node.count == 0) continue;
        if (index != 0 && !node.bounds.overlaps(region)) continue;
        for (const QuadItem<Id>& item : node.items) {
            if (item.bounds.overlaps(region)) out.push_back(item.id);
        }
        if (!node.is_leaf()) {
            for (int quadrant = 3; quadrant >= 0; --quadrant) push(node.children[static_cast<std::size_t>(quadrant)]);
        }
    }
}

}  // namespace quillon_spatial::tree
