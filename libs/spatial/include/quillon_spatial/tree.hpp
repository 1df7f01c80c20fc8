#pragma once
// A region quadtree over axis-aligned boxes in double precision, generic over the id type.
//
// Every stored item sits in one node: the deepest node, reached by descending into the
// first quadrant (0 low x low y, 1 high x low y, 2 low x high y, 3 high x high y) that
// contains its box, where the descent stops. Items that straddle a centre line stay in the
// node where they stopped, so internal nodes hold items too; items outside the root's
// region stay in the root. A leaf holding more than `SPLIT_ABOVE` items at a depth of at
// most `MAX_SPLIT_DEPTH` splits into four; a subtree whose top node's `count` falls to
// `COLLAPSE_AT` or below is gathered back into that node. Nodes live in one list addressed
// by 32-bit indices, collapsed nodes wait in `free` for the next split, and `locations`
// maps every id to the node that holds it.
//
//     auto tree = QuadTree<std::uint64_t>::create({-100, -100, 100, 100}).value();
//     quadtree_insert(tree, 7, Bounds{0, 0, 1, 1});
//     quadtree_update(tree, 7, Bounds{5, 5, 6, 6});
//     std::vector<std::uint64_t> hits;
//     quadtree_query(tree, Bounds{4, 4, 5, 5}, hits);   // {7}
//
// The query lives in tree_query.hpp.

#include <quillon_base/expected.hpp>
#include <quillon_base/panic.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon_spatial::tree {

/// An axis-aligned box. Valid when all four values are finite and each minimum is at most
/// its maximum (a box of zero width or height is valid).
struct Bounds {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;

    /// All four finite, `min_x <= max_x` and `min_y <= max_y`.
    bool is_valid() const {
        return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y) &&
               min_x <= max_x && min_y <= max_y;
    }
    /// Inclusive overlap on both axes; false when a NaN takes part.
    bool overlaps(const Bounds& other) const {
        return max_x >= other.min_x && other.max_x >= min_x && max_y >= other.min_y && other.max_y >= min_y;
    }
    /// True when `inner` lies inside this box, edges included; false when a NaN takes part.
    bool contains(const Bounds& inner) const {
        return inner.min_x >= min_x && max_x >= inner.max_x && inner.min_y >= min_y && max_y >= inner.max_y;
    }

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

/// The index of no node: the children of a leaf, the parent of the root.
inline constexpr std::uint32_t NO_NODE = 0xFFFF'FFFFu;
/// A leaf splits when it holds more than this many items...
inline constexpr std::size_t SPLIT_ABOVE = 16;
/// ...and its depth is at most this, so no node is deeper than 24.
inline constexpr std::uint8_t MAX_SPLIT_DEPTH = 23;
/// A subtree collapses into its top node when that node's `count` is at most this.
inline constexpr std::uint32_t COLLAPSE_AT = 8;

/// One stored item.
template <typename Id>
struct QuadItem {
    Id id;
    Bounds bounds;
    friend bool operator==(const QuadItem&, const QuadItem&) = default;
};

namespace detail {

/// The boxes of four consecutive items of a node, each coordinate in its own run so that a
/// query tests the four at once. They are held in single precision (`lane_float`), which
/// keeps every `>=` between two doubles: a box that overlaps a region overlaps it in the
/// lanes too, and the query tests the boxes the lanes pick against the items' own. Lanes
/// past the node's last item hold NaN, which overlaps nothing.
struct alignas(16) BoxGroup {
    std::array<float, 4> min_x;
    std::array<float, 4> min_y;
    std::array<float, 4> max_x;
    std::array<float, 4> max_y;
};

/// `value` rounded to the nearest float, beyond the float range to an infinity (NaN stays
/// NaN); never decreasing, so `a >= b` implies `lane_float(a) >= lane_float(b)`.
inline float lane_float(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    if (value > top) return std::numeric_limits<float>::infinity();
    if (value < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace detail

/// One node of the tree.
template <typename Id>
struct QuadNode {
    /// The items stored at this node, in list order.
    std::vector<QuadItem<Id>> items;
    /// The items' boxes again, item `i` in lane `i % 4` of group `i / 4`: the query reads
    /// these instead of the items.
    std::vector<detail::BoxGroup> boxes;
    /// The node's region.
    Bounds bounds;
    /// The four quadrants in quadrant order, all `NO_NODE` in a leaf.
    std::array<std::uint32_t, 4> children{NO_NODE, NO_NODE, NO_NODE, NO_NODE};
    /// `NO_NODE` at the root.
    std::uint32_t parent = NO_NODE;
    /// Items stored in this node and all its descendants.
    std::uint32_t count = 0;
    /// 0 at the root.
    std::uint8_t depth = 0;

    /// True when the node has no children (only the first child is tested).
    bool is_leaf() const { return children[0] == NO_NODE; }
};

/// The error of `QuadTree::create` for a region that is not a valid box.
struct InvalidBounds {};

/// The tree. Its fields are public for inspection (the debug tools and tests read them);
/// change it only through the functions below, which keep its invariants.
template <typename Id, typename Hash = std::hash<Id>>
struct QuadTree {
    /// Node storage; node 0 is always the root.
    std::vector<QuadNode<Id>> nodes;
    /// Nodes released by a collapse, reused last released first.
    std::vector<std::uint32_t> free;
    /// The node whose `items` hold each id.
    std::unordered_map<Id, std::uint32_t, Hash> locations;

    /// A tree of one empty root node over `bounds`; refuses a region that is not valid.
    static quillon::Expected<QuadTree, InvalidBounds> create(const Bounds& bounds) {
        if (!bounds.is_valid()) return quillon::unexpected(InvalidBounds{});
        QuadTree tree;
        tree.nodes.emplace_back();
        tree.nodes[0].bounds = bounds;
        return tree;
    }

    /// The root's region.
    const Bounds& region() const { return nodes[0].bounds; }
    /// The number of stored items.
    std::size_t size() const { return locations.size(); }
};

/// Quadrant `quadrant` (0 to 3) of `region`, split at its centre ((min + max) × 0.5).
inline Bounds quadrant_of(const Bounds& region, int quadrant) {
    const double cx = (region.min_x + region.max_x) * 0.5;
    const double cy = (region.min_y + region.max_y) * 0.5;
    const bool high_x = (quadrant & 1) != 0;
    const bool high_y = (quadrant & 2) != 0;
    return Bounds{high_x ? cx : region.min_x, high_y ? cy : region.min_y, high_x ? region.max_x : cx,
                  high_y ? region.max_y : cy};
}

namespace detail {

// Writes `box` into the lanes of item `position` of `node`.
template <typename Id>
void set_box(QuadNode<Id>& node, std::size_t position, const Bounds& box) {
    BoxGroup& group = node.boxes[position / 4];
    const std::size_t lane = position % 4;
    group.min_x[lane] = lane_float(box.min_x);
    group.min_y[lane] = lane_float(box.min_y);
    group.max_x[lane] = lane_float(box.max_x);
    group.max_y[lane] = lane_float(box.max_y);
}

// Appends `item` to the items of `node` and its box to the lanes.
template <typename Id>
void push_item(QuadNode<Id>& node, QuadItem<Id> item) {
    if (node.items.size() == node.boxes.size() * 4) {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        constexpr std::array<float, 4> empty{nan, nan, nan, nan};
        node.boxes.push_back(BoxGroup{empty, empty, empty, empty});
    }
    set_box(node, node.items.size(), item.bounds);
    node.items.push_back(std::move(item));
}

// Drops the last item of `node` and clears its lanes.
template <typename Id>
void pop_item(QuadNode<Id>& node) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    node.items.pop_back();
    set_box(node, node.items.size(), Bounds{nan, nan, nan, nan});
    if (node.items.size() == (node.boxes.size() - 1) * 4) node.boxes.pop_back();
}

// Drops every item of `node`.
template <typename Id>
void clear_items(QuadNode<Id>& node) {
    node.items.clear();
    node.boxes.clear();
}

// The first child of `node` (in quadrant order) whose region contains `box`, or NO_NODE.
template <typename Id, typename Hash>
std::uint32_t containing_child(const QuadTree<Id, Hash>& tree, const QuadNode<Id>& node, const Bounds& box) {
    for (const std::uint32_t child : node.children) {
        if (tree.nodes[child].bounds.contains(box)) return child;
    }
    return NO_NODE;
}

// A fresh node index for a child: the last released node, reset, or a new one.
template <typename Id, typename Hash>
std::uint32_t take_node(QuadTree<Id, Hash>& tree) {
    if (!tree.free.empty()) {
        const std::uint32_t index = tree.free.back();
        tree.free.pop_back();
        QuadNode<Id>& node = tree.nodes[index];
        clear_items(node);
        node.children = {NO_NODE, NO_NODE, NO_NODE, NO_NODE};
        node.parent = NO_NODE;
        node.count = 0;
        node.depth = 0;
        return index;
    }
    if (tree.nodes.size() >= NO_NODE) quillon::panic("quadtree node indices exhausted");
    tree.nodes.emplace_back();
    return static_cast<std::uint32_t>(tree.nodes.size() - 1);
}

// Splits `start` and then, depth first, every new child that is crowded in turn.
template <typename Id, typename Hash>
void split(QuadTree<Id, Hash>& tree, std::uint32_t start) {
    std::vector<std::uint32_t> work{start};
    std::vector<QuadItem<Id>> taken;
    while (!work.empty()) {
        const std::uint32_t index = work.back();
        work.pop_back();
        std::array<std::uint32_t, 4> children{};
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const std::uint32_t child = take_node(tree);  // may grow `nodes`
            QuadNode<Id>& node = tree.nodes[child];
            node.bounds = quadrant_of(tree.nodes[index].bounds, quadrant);
            node.parent = index;
            node.depth = static_cast<std::uint8_t>(tree.nodes[index].depth + 1);
            children[static_cast<std::size_t>(quadrant)] = child;
        }
        QuadNode<Id>& parent = tree.nodes[index];
        taken.swap(parent.items);
        clear_items(parent);
        for (QuadItem<Id>& item : taken) {
            std::uint32_t target = NO_NODE;
            for (const std::uint32_t child : children) {
                if (tree.nodes[child].bounds.contains(item.bounds)) {
                    target = child;
                    break;
                }
            }
            if (target == NO_NODE) {
                push_item(parent, std::move(item));
                continue;
            }
            QuadNode<Id>& child = tree.nodes[target];
            ++child.count;
            tree.locations[item.id] = target;
            push_item(child, std::move(item));
        }
        taken.clear();
        parent.children = children;
        for (const std::uint32_t child : children) {
            const QuadNode<Id>& node = tree.nodes[child];
            if (node.items.size() > SPLIT_ABOVE && node.depth < MAX_SPLIT_DEPTH + 1) work.push_back(child);
        }
    }
}

// Gathers the whole subtree below `index` into `index`, which becomes a leaf.
template <typename Id, typename Hash>
void collapse(QuadTree<Id, Hash>& tree, std::uint32_t index) {
    std::vector<std::uint32_t> stack(tree.nodes[index].children.begin(), tree.nodes[index].children.end());
    tree.nodes[index].children = {NO_NODE, NO_NODE, NO_NODE, NO_NODE};
    while (!stack.empty()) {
        const std::uint32_t child_index = stack.back();
        stack.pop_back();
        QuadNode<Id>& child = tree.nodes[child_index];
        QuadNode<Id>& node = tree.nodes[index];
        if (!child.is_leaf()) stack.insert(stack.end(), child.children.begin(), child.children.end());
        child.children = {NO_NODE, NO_NODE, NO_NODE, NO_NODE};
        child.count = 0;
        for (QuadItem<Id>& item : child.items) {
            tree.locations[item.id] = index;
            push_item(node, std::move(item));
        }
        clear_items(child);
        tree.free.push_back(child_index);
    }
}

// The position of `id` in the items of `node`; its absence is a broken invariant.
template <typename Id>
std::size_t item_position(const QuadNode<Id>& node, const Id& id) {
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (node.items[i].id == id) return i;
    }
    quillon::panic("location points at the item");
}

// Stores `id` with `bounds` in the node the descent reaches and returns that node; the
// caller writes the id's location.
template <typename Id, typename Hash>
std::uint32_t place(QuadTree<Id, Hash>& tree, const Id& id, const Bounds& bounds) {
    std::uint32_t index = 0;
    while (true) {
        QuadNode<Id>& node = tree.nodes[index];
        ++node.count;
        if (node.is_leaf()) break;
        const std::uint32_t child = detail::containing_child(tree, node, bounds);
        if (child == NO_NODE) break;
        index = child;
    }
    push_item(tree.nodes[index], QuadItem<Id>{id, bounds});
    return index;
}

// Splits `index` when it is a leaf that has become crowded.
template <typename Id, typename Hash>
void split_if_crowded(QuadTree<Id, Hash>& tree, std::uint32_t index) {
    const QuadNode<Id>& stop = tree.nodes[index];
    if (stop.is_leaf() && stop.items.size() > SPLIT_ABOVE && stop.depth <= MAX_SPLIT_DEPTH) split(tree, index);
}

// Takes `id` out of the items of `holder`, the last item taking its place; returns its box.
template <typename Id>
Bounds take_out(QuadNode<Id>& holder, const Id& id) {
    const std::size_t position = item_position(holder, id);
    const Bounds removed = holder.items[position].bounds;
    if (position + 1 != holder.items.size()) {
        holder.items[position] = std::move(holder.items.back());
        set_box(holder, position, holder.items[position].bounds);
    }
    pop_item(holder);
    return removed;
}

// Takes `id` out of node `start`, which holds it, and collapses the thinned subtrees above;
// returns its box. The id's location is left to the caller.
template <typename Id, typename Hash>
Bounds unlink(QuadTree<Id, Hash>& tree, std::uint32_t start, const Id& id) {
    const Bounds removed = take_out(tree.nodes[start], id);
    for (std::uint32_t index = start; index != NO_NODE; index = tree.nodes[index].parent) --tree.nodes[index].count;
    for (std::uint32_t index = start; index != NO_NODE; index = tree.nodes[index].parent) {
        const QuadNode<Id>& node = tree.nodes[index];
        if (!node.is_leaf() && node.count <= COLLAPSE_AT) collapse(tree, index);
    }
    return removed;
}

// True when no sum of two coordinates inside the root's region overflows: every node's
// centre then lies between its edges, so every child lies inside its parent.
template <typename Id, typename Hash>
bool centres_inside(const QuadTree<Id, Hash>& tree) {
    constexpr double half = std::numeric_limits<double>::max() * 0.5;
    const Bounds& root = tree.nodes[0].bounds;
    return root.min_x >= -half && root.max_x <= half && root.min_y >= -half && root.max_y <= half;
}

// The move of stored `id` from node `start`, which holds it and is not a leaf that keeps it
// in place, done near `start`: up to the nearest node that contains `bounds` (the root at
// the latest) and down from there as `place` goes, with the counts changed only on the way.
// It ends where removing the item and placing it from the root would, with the same items
// in the same order everywhere, when nothing collapses on the removal (the lowest internal
// node on the way to the root keeps more than `COLLAPSE_AT` items without it: counts only
// grow upwards), the box has an extent on both axes (then of two quadrants sharing an edge
// at most one contains it, and the descent from the root reaches the node found on the way
// up) and every child lies inside its parent. Returns the node that received the item, or
// NO_NODE (and no change) where one of these does not hold.
template <typename Id, typename Hash>
std::uint32_t move_nearby(QuadTree<Id, Hash>& tree, std::uint32_t start, const Id& id, const Bounds& bounds) {
    QuadNode<Id>& holder = tree.nodes[start];
    const QuadNode<Id>& lowest = holder.is_leaf() ? tree.nodes[holder.parent] : holder;
    if (lowest.count <= COLLAPSE_AT + 1 || !(bounds.min_x < bounds.max_x && bounds.min_y < bounds.max_y) ||
        !centres_inside(tree)) {
        return NO_NODE;
    }
    take_out(holder, id);
    std::uint32_t index = start;
    while (index != 0 && !tree.nodes[index].bounds.contains(bounds)) {
        --tree.nodes[index].count;
        index = tree.nodes[index].parent;
    }
    while (true) {
        const QuadNode<Id>& node = tree.nodes[index];
        if (node.is_leaf()) break;
        const std::uint32_t child = containing_child(tree, node, bounds);
        if (child == NO_NODE) break;
        index = child;
        ++tree.nodes[index].count;
    }
    push_item(tree.nodes[index], QuadItem<Id>{id, bounds});
    return index;
}

}  // namespace detail

/// Stores `id` with `bounds` and returns the node that holds it. The caller guarantees
/// that the id is not stored yet and that the box is valid.
template <typename Id, typename Hash>
std::uint32_t quadtree_insert(QuadTree<Id, Hash>& tree, const std::type_identity_t<Id>& id, const Bounds& bounds) {
    const std::uint32_t index = detail::place(tree, id, bounds);
    auto& location = tree.locations[id];
    location = index;
    // A split rewrites the entries of the items it moves, this one's included.
    detail::split_if_crowded(tree, index);
    return location;
}

/// Removes `id` and returns its box; nothing (and no change) when it is not stored. The
/// last item of its node takes its place in the node's list.
template <typename Id, typename Hash>
std::optional<Bounds> quadtree_remove(QuadTree<Id, Hash>& tree, const std::type_identity_t<Id>& id) {
    const auto found = tree.locations.find(id);
    if (found == tree.locations.end()) return std::nullopt;
    const std::uint32_t start = found->second;
    tree.locations.erase(found);
    return detail::unlink(tree, start, id);
}

/// Moves stored `id` to `bounds` and returns the node that holds it then; NO_NODE (and no
/// change) when the id is not stored. In place when its node is a leaf that is the root or
/// contains the new box (the item keeps its list position); otherwise the tree ends as a
/// removal and a new insert leave it, but where that removal collapses nothing, the move
/// walks only from the old node up to the nearest one containing the box and down from
/// there. The id keeps its entry in `locations` throughout, so a move allocates nothing
/// there.
template <typename Id, typename Hash>
std::uint32_t quadtree_move(QuadTree<Id, Hash>& tree, const std::type_identity_t<Id>& id, const Bounds& bounds) {
    const auto found = tree.locations.find(id);
    if (found == tree.locations.end()) return NO_NODE;
    QuadNode<Id>& node = tree.nodes[found->second];
    if (node.is_leaf() && (found->second == 0 || node.bounds.contains(bounds))) {
        const std::size_t position = detail::item_position(node, id);
        node.items[position].bounds = bounds;
        detail::set_box(node, position, bounds);
        return found->second;
    }
    std::uint32_t index = detail::move_nearby(tree, found->second, id, bounds);
    if (index == NO_NODE) {
        // A collapse on the way rewrites only existing entries (of other ids: this one has
        // left its node), so `found` stays valid.
        detail::unlink(tree, found->second, id);
        index = detail::place(tree, id, bounds);
    }
    found->second = index;
    // A split rewrites only existing entries too, this one's when it moves the item.
    detail::split_if_crowded(tree, index);
    return found->second;
}

/// `quadtree_move` that answers only whether the id is stored.
template <typename Id, typename Hash>
bool quadtree_update(QuadTree<Id, Hash>& tree, const std::type_identity_t<Id>& id, const Bounds& bounds) {
    return quadtree_move(tree, id, bounds) != NO_NODE;
}

}  // namespace quillon_spatial::tree
