#pragma once
// The box query of the quadtree (tree.hpp): every stored id whose box overlaps a region.

#include "quillon_spatial/tree.hpp"

#include <quillon_base/panic.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quillon_spatial::tree {

namespace detail {

// A query's region in single precision (`lane_float`), to test against the lanes; with
// SSE2 each value already in all four lanes.
struct LaneRegion {
#if defined(__SSE2__)
    __m128 min_x;
    __m128 min_y;
    __m128 max_x;
    __m128 max_y;
#else
    float min_x;
    float min_y;
    float max_x;
    float max_y;
#endif
};

inline LaneRegion lane_region(const Bounds& region) {
#if defined(__SSE2__)
    return {_mm_set1_ps(lane_float(region.min_x)), _mm_set1_ps(lane_float(region.min_y)),
            _mm_set1_ps(lane_float(region.max_x)), _mm_set1_ps(lane_float(region.max_y))};
#else
    return {lane_float(region.min_x), lane_float(region.min_y), lane_float(region.max_x), lane_float(region.max_y)};
#endif
}

// Bit `i` set when lane `i` of `group` overlaps `region` by `Bounds::overlaps`'s four
// inclusive comparisons (false when a NaN takes part, so empty lanes never match). The
// rounding keeps every comparison that holds in double precision, so each item whose box
// overlaps the region is set; a few that only touch it after rounding are set too.
inline unsigned overlap_lanes(const BoxGroup& group, const LaneRegion& region) {
#if defined(__SSE2__)
    const __m128 x = _mm_and_ps(_mm_cmpge_ps(_mm_load_ps(group.max_x.data()), region.min_x),
                                _mm_cmpge_ps(region.max_x, _mm_load_ps(group.min_x.data())));
    const __m128 y = _mm_and_ps(_mm_cmpge_ps(_mm_load_ps(group.max_y.data()), region.min_y),
                                _mm_cmpge_ps(region.max_y, _mm_load_ps(group.min_y.data())));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(x, y)));
#else
    unsigned mask = 0;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        if (group.max_x[lane] >= region.min_x && region.max_x >= group.min_x[lane] &&
            group.max_y[lane] >= region.min_y && region.max_y >= group.min_y[lane]) {
            mask |= 1u << lane;
        }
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
// The lanes pick the candidates, each item's own box decides.
template <typename Id>
void query_items(const QuadNode<Id>& node, const Bounds& region, const LaneRegion& lanes, std::vector<Id>& out) {
    // Held in locals, so that an append, which may write anywhere, does not send the loop
    // back to memory for them.
    const LaneRegion picked = lanes;
    const BoxGroup* const boxes = node.boxes.data();
    const QuadItem<Id>* const items = node.items.data();
    const std::size_t groups = node.boxes.size();
    for (std::size_t group = 0; group < groups; ++group) {
        for (unsigned mask = overlap_lanes(boxes[group], picked); mask != 0; mask &= mask - 1) {
            const QuadItem<Id>& item = items[group * 4 + static_cast<std::size_t>(std::countr_zero(mask))];
            if (item.bounds.overlaps(region)) out.push_back(item.id);
        }
    }
}

// The walk's first stretch: from node `index`, which `region` lies strictly inside (the
// root when the region lies strictly inside the root's region), while `region` lies
// strictly inside one quadrant of the node (off its centre lines) and that quadrant holds
// items, the node's own items are appended and the walk goes down that quadrant. The other
// quadrants meet no such region, not even at an edge, and neither do the items below them
// (every item but the root's lies in its node's region), so the full walk would skip them
// too. Returns the node the full walk goes on from.
template <typename Id, typename Hash>
std::uint32_t descend(const QuadTree<Id, Hash>& tree, std::uint32_t index, const Bounds& region,
                      const LaneRegion& lanes, std::vector<Id>& out) {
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
        if (!node.items.empty()) query_items(node, region, lanes, out);
        index = child;
    }
}

inline bool strictly_inside(const Bounds& region, const Bounds& outer) {
    return region.min_x > outer.min_x && region.max_x < outer.max_x && region.min_y > outer.min_y &&
           region.max_y < outer.max_y;
}

// Where the walk of `region` goes on from after its first stretch, which it has taken
// (appending the items on the way). When `region` lies strictly inside node `near`, which
// holds items, that stretch passes `near`: each of its edges is the root's or a centre line
// of an ancestor, so the region lies off the centre lines of every ancestor, on the side of
// the quadrant towards `near` (every child lies inside its parent, `centres_inside`). The
// items of the ancestors are then taken on the way up, root first, and the stretch goes on
// from `near`; otherwise it starts at the root.
template <typename Id, typename Hash>
std::uint32_t first_stretch(const QuadTree<Id, Hash>& tree, std::uint32_t near, const Bounds& region,
                            const LaneRegion& lanes, std::vector<Id>& out) {
    if (near != 0 && near < tree.nodes.size()) {
        const QuadNode<Id>& node = tree.nodes[near];
        if (node.count != 0 && strictly_inside(region, node.bounds) && centres_inside(tree)) {
            // No node is deeper than MAX_SPLIT_DEPTH + 1: at most that many ancestors.
            std::array<std::uint32_t, MAX_SPLIT_DEPTH + 1> holding;
            std::size_t size = 0;
            for (std::uint32_t index = node.parent; index != NO_NODE; index = tree.nodes[index].parent) {
                if (tree.nodes[index].items.empty()) continue;
                if (size == holding.size()) quillon::panic("quadtree deeper than its depth limit");
                holding[size++] = index;
            }
            while (size > 0) query_items(tree.nodes[holding[--size]], region, lanes, out);
            return descend(tree, near, region, lanes, out);
        }
    }
    if (!strictly_inside(region, tree.nodes[0].bounds)) return 0;
    return descend(tree, 0, region, lanes, out);
}

// The walk of `region` after its first stretch, depth first from `index` with a fixed stack.
template <typename Id, typename Hash>
void walk_from(const QuadTree<Id, Hash>& tree, std::uint32_t index, const Bounds& region, const LaneRegion& lanes,
               std::vector<Id>& out) {
    // No node is deeper than MAX_SPLIT_DEPTH + 1, so the stack holds at most three waiting
    // siblings per level above the deepest internal node plus that node's four children.
    std::array<std::uint32_t, 4 + 3 * (MAX_SPLIT_DEPTH + 1)> stack;
    std::size_t size = 0;
    stack[size++] = index;
    while (size > 0) {
        const QuadNode<Id>& node = tree.nodes[stack[--size]];
        query_items(node, region, lanes, out);
        if (node.is_leaf()) continue;
        if (size + 4 > stack.size()) quillon::panic("quadtree deeper than its depth limit");
        for (int quadrant = 3; quadrant >= 0; --quadrant) {
            const std::uint32_t child = node.children[static_cast<std::size_t>(quadrant)];
            if (worth_visiting(tree.nodes[child], region)) stack[size++] = child;
        }
    }
}

}  // namespace detail

/// Appends to `out` the id of every stored item whose box overlaps `region` (inclusive),
/// as `quadtree_query` does, with a hint: the same ids in the same order, found without
/// the descent from the root when `region` lies strictly inside the region of node `near`
/// (the node that `quadtree_move` or `quadtree_insert` returned for a box queried with
/// itself, say); the ancestors of `near` are then only checked for items of their own. Any
/// other node index, or one where the region does not fit, costs a test and starts at the
/// root.
template <typename Id, typename Hash>
void quadtree_query_near(const QuadTree<Id, Hash>& tree, std::uint32_t near, const Bounds& region,
                         std::vector<Id>& out) {
    if (tree.nodes[0].count == 0) return;
    const detail::LaneRegion lanes = detail::lane_region(region);
    detail::walk_from(tree, detail::first_stretch(tree, near, region, lanes, out), region, lanes, out);
}

/// Appends to `out` the id of every stored item whose box overlaps `region` (inclusive).
/// The walk is depth first from the root: a node's own items in list order before its
/// descendants', quadrants in order 0 to 3. Empty subtrees are skipped by their `count`,
/// and every node but the root by its region, so items stored outside the root's region
/// are still found. Each id appears once; callers that need an order sort the ids. A
/// query allocates nothing but the growth of `out`.
template <typename Id, typename Hash>
void quadtree_query(const QuadTree<Id, Hash>& tree, const Bounds& region, std::vector<Id>& out) {
    quadtree_query_near(tree, 0, region, out);
}

}  // namespace quillon_spatial::tree
