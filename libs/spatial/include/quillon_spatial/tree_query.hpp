#pragma once
// The box query of the quadtree (tree.hpp): every stored id whose box overlaps a region.

#include "quillon_spatial/tree.hpp"

#include <quillon_base/panic.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon_spatial::tree {

namespace detail {

// Bit `i` set when lane `i` of `group` overlaps `region`, by `Bounds::overlaps`'s four
// inclusive comparisons (false when a NaN takes part, so empty lanes never match).
inline unsigned overlap_lanes(const BoxGroup& group, const Bounds& region) {
#if defined(__SSE2__)
    const __m128d region_min_x = _mm_set1_pd(region.min_x);
    const __m128d region_min_y = _mm_set1_pd(region.min_y);
    const __m128d region_max_x = _mm_set1_pd(region.max_x);
    const __m128d region_max_y = _mm_set1_pd(region.max_y);
    unsigned mask = 0;
    for (std::size_t half = 0; half < 4; half += 2) {
        const __m128d x = _mm_and_pd(_mm_cmpge_pd(_mm_load_pd(&group.max_x[half]), region_min_x),
                                     _mm_cmpge_pd(region_max_x, _mm_load_pd(&group.min_x[half])));
        const __m128d y = _mm_and_pd(_mm_cmpge_pd(_mm_load_pd(&group.max_y[half]), region_min_y),
                                     _mm_cmpge_pd(region_max_y, _mm_load_pd(&group.min_y[half])));
        mask |= static_cast<unsigned>(_mm_movemask_pd(_mm_and_pd(x, y))) << half;
    }
    return mask;
#else
    unsigned mask = 0;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const Bounds box{group.min_x[lane], group.min_y[lane], group.max_x[lane], group.max_y[lane]};
        if (box.overlaps(region)) mask |= 1u << lane;
    }
    return mask;
#endif
}

// Whether the walk enters `node`: it holds items below it and its region meets `region`.
template <typename Id>
bool worth_visiting(const QuadNode<Id>& node, const Bounds& region) {
    return node.count != 0 && node.bounds.overlaps(region);
}

// Appends the ids of `node`'s own items whose boxes overlap `region`, in list order.
template <typename Id>
void query_items(const QuadNode<Id>& node, const Bounds& region, std::vector<Id>& out) {
    const std::size_t groups = node.boxes.size();
    for (std::size_t group = 0; group < groups; ++group) {
        for (unsigned mask = overlap_lanes(node.boxes[group], region); mask != 0; mask &= mask - 1) {
            out.push_back(node.items[group * 4 + static_cast<std::size_t>(std::countr_zero(mask))].id);
        }
    }
}

// The walk's first stretch: from the root, while `region` lies strictly inside one
// quadrant of the node (off its centre lines, and strictly inside the root's region) and
// that quadrant holds items, the node's own items are appended and the walk goes down that
// quadrant. The other quadrants meet no such region, not even at an edge, and neither do
// the items below them (every item but the root's lies in its node's region), so the
// full walk would skip them too. Returns the node the full walk goes on from.
template <typename Id, typename Hash>
std::uint32_t descend(const QuadTree<Id, Hash>& tree, const Bounds& region, std::vector<Id>& out) {
    const Bounds& root = tree.nodes[0].bounds;
    if (!(region.min_x > root.min_x && region.max_x < root.max_x && region.min_y > root.min_y &&
          region.max_y < root.max_y)) {
        return 0;
    }
    std::uint32_t index = 0;
    for (;;) {
        const QuadNode<Id>& node = tree.nodes[index];
        if (node.is_leaf()) return index;
        // Quadrant 0 ends at the centre.
        const Bounds& low = tree.nodes[node.children[0]].bounds;
        unsigned quadrant = 0;
        if (region.min_x > low.max_x) {
            quadrant |= 1u;
        } else if (!(region.max_x < low.max_x)) {
            return index;
        }
        if (region.min_y > low.max_y) {
            quadrant |= 2u;
        } else if (!(region.max_y < low.max_y)) {
            return index;
        }
        const std::uint32_t child = node.children[quadrant];
        if (tree.nodes[child].count == 0) return index;
        // Above a crowd of small boxes most nodes on the way hold none of their own.
        if (!node.items.empty()) query_items(node, region, out);
        index = child;
    }
}

}  // namespace detail

/// Appends to `out` the id of every stored item whose box overlaps `region` (inclusive).
/// The walk is depth first from the root: a node's own items in list order before its
/// descendants', quadrants in order 0 to 3. Empty subtrees are skipped by their `count`,
/// and every node but the root by its region, so items stored outside the root's region
/// are still found. Each id appears once; callers that need an order sort the ids. A
/// query allocates nothing but the growth of `out`.
template <typename Id, typename Hash>
void quadtree_query(const QuadTree<Id, Hash>& tree, const Bounds& region, std::vector<Id>& out) {
    // No node is deeper than MAX_SPLIT_DEPTH + 1, so the stack holds at most three waiting
    // siblings per level above the deepest internal node plus that node's four children.
    std::array<std::uint32_t, 4 + 3 * (MAX_SPLIT_DEPTH + 1)> stack;
    std::size_t size = 0;
    if (tree.nodes[0].count == 0) return;
    stack[size++] = detail::descend(tree, region, out);
    while (size > 0) {
        const QuadNode<Id>& node = tree.nodes[stack[--size]];
        detail::query_items(node, region, out);
        if (node.is_leaf()) continue;
        if (size + 4 > stack.size()) quillon::panic("quadtree deeper than its depth limit");
        for (int quadrant = 3; quadrant >= 0; --quadrant) {
            const std::uint32_t child = node.children[static_cast<std::size_t>(quadrant)];
            if (detail::worth_visiting(tree.nodes[child], region)) stack[size++] = child;
        }
    }
}

}  // namespace quillon_spatial::tree
