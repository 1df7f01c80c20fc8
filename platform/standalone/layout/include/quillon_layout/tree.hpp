#pragma once
// The layout tree: a flat arena of nodes addressed by handles. Each node has a style,
// an ordered list of children and, for leaves, optionally a measure function.
// `compute_layout` lays a root and its subtree out; each node's box is then read with
// `layout`, relative to its parent and rounded to whole pixels (unless rounding is off).
//
// Results are cached per node. Changing a style, a child list or a measure function (or
// calling `mark_dirty`) invalidates the node and its ancestors, so laying out an
// unchanged tree again costs next to nothing and a small change recomputes only the
// affected path and what depends on it.
//
//     LayoutTree tree;
//     NodeId label = tree.new_leaf({.size = {Dimension::length(80), Dimension::length(20)}});
//     NodeId root = tree.new_node({.padding = Edges::all(4)}, {label}).value();
//     tree.compute_layout(root, {AvailableSpace::max_content(), AvailableSpace::max_content()}).value();
//     Layout box = tree.layout(label);   // location (4, 4), size 80 x 20

#include "quillon_layout/geometry.hpp"
#include "quillon_layout/style.hpp"

#include "quillon_base/expected.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quillon_layout {

namespace detail {
struct Store;
}

/// Handle of a node: an arena index and the generation of that slot, so a handle of a
/// removed node is recognised as dead even when the slot is reused.
struct NodeId {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    friend constexpr bool operator==(const NodeId&, const NodeId&) = default;
};

/// What went wrong when linking nodes or computing a layout.
enum class LayoutErrorKind : std::uint8_t {
    /// The handle names no live node.
    UnknownNode,
    /// The child is already a child of another node.
    AlreadyHasParent,
    /// The child is the parent itself or one of its ancestors.
    WouldCreateCycle,
    /// The same node appears twice in one child list.
    DuplicateChild,
    /// The subtree nests deeper than `MAX_DEPTH` levels.
    TooDeep,
};

/// A layout error: its kind and the node it concerns.
struct LayoutError {
    LayoutErrorKind kind;
    NodeId node;

    /// The message text, for example "layout node 3 already has a parent".
    std::string message() const;

    friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

/// The sizes a measure function is told: a known content-box width or height is one
/// the parent has already fixed.
using KnownSize = Size<std::optional<float>>;

/// Measures a leaf's content box: given the known dimensions and the space available
/// to the content box, returns the content's width and height. Results that are not
/// finite or are negative count as 0.
using MeasureFunction = std::function<Size<float>(KnownSize known, Size<AvailableSpace> available)>;

/// Deepest nesting that `compute_layout` accepts (levels below the root).
inline constexpr std::uint32_t MAX_DEPTH = 512;

/// The arena of layout nodes and the layout engine that computes their boxes.
class LayoutTree {
public:
    /// An empty tree with rounding on. It takes the memory a destroyed tree left behind
    /// when there is some, so building a new tree costs about what rebuilding a cleared
    /// one does.
    LayoutTree();
    /// Leaves the tree's memory (up to 32,768 node slots across 4 trees) for the next
    /// new tree; more is freed.
    ~LayoutTree();
    LayoutTree(LayoutTree&&) noexcept;
    LayoutTree& operator=(LayoutTree&&) noexcept;
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    /// Frees the memory that destroyed trees left for new ones.
    static void release_pooled_memory();

    // Nodes. A handle that names no live node is a broken invariant and panics in every
    // function below except where an `Expected` is returned, which reports it instead.

    /// Creates a node without children.
    NodeId new_leaf(const Style& style);
    /// Creates a leaf whose content size comes from `measure`.
    NodeId new_leaf_with_measure(const Style& style, MeasureFunction measure);
    /// Creates a node with `children` in order. Fails if a child is unknown, already has
    /// a parent or appears twice.
    quillon::Expected<NodeId, LayoutError> new_node(const Style& style, std::span<const NodeId> children);
    quillon::Expected<NodeId, LayoutError> new_node(const Style& style, std::initializer_list<NodeId> children);
    /// Removes a node; its children stay alive as roots and its parent loses it.
    void remove(NodeId node);
    /// Removes every node; handles made before are dead afterwards. Keeps the memory.
    void clear();
    /// Makes room for `nodes` nodes in all, so creating that many grows nothing.
    void reserve(std::size_t nodes);
    /// True when `node` names a live node.
    bool contains(NodeId node) const;
    /// The number of live nodes.
    std::size_t size() const;

    // Structure.

    /// Replaces the children of `parent` (the old children become roots).
    quillon::Expected<void, LayoutError> set_children(NodeId parent, std::span<const NodeId> children);
    quillon::Expected<void, LayoutError> set_children(NodeId parent, std::initializer_list<NodeId> children);
    /// Appends `child` to the children of `parent`.
    quillon::Expected<void, LayoutError> add_child(NodeId parent, NodeId child);
    /// Detaches `child` from `parent`; false when it is not a child of `parent`.
    bool remove_child(NodeId parent, NodeId child);
    /// The children of `node`, in order (valid until the tree changes).
    std::span<const NodeId> children(NodeId node) const;
    /// The parent of `node`, if it has one.
    std::optional<NodeId> parent(NodeId node) const;

    // Style and content.

    /// The style of `node`.
    const Style& style(NodeId node) const;
    /// Replaces the style of `node` (a style equal to the current one changes nothing).
    void set_style(NodeId node, const Style& style);
    /// Sets or, with an empty function, removes the measure function of `node`. It is
    /// used while the node has no children.
    void set_measure(NodeId node, MeasureFunction measure);
    /// Invalidates the cached layout of `node` and its ancestors (for a measure function
    /// whose answer has changed).
    void mark_dirty(NodeId node);
    /// True when `node` must be laid out again.
    bool is_dirty(NodeId node) const;

    // Layout.

    /// Turns rounding of results to whole pixels on (the default) or off, from the next
    /// `compute_layout` on.
    void set_rounding(bool enabled);
    /// Lays out `root` and its subtree within `available` (for the root's border box).
    /// The root is placed at (0, 0); its percentages refer to a definite available space.
    /// Fails with `TooDeep` when the subtree nests deeper than `MAX_DEPTH`.
    quillon::Expected<void, LayoutError> compute_layout(NodeId root, Size<AvailableSpace> available);
    /// The box of `node` from the last layout: rounded when rounding was on. Positions
    /// are rounded as absolute edges (halves away from zero) and sizes derived from the
    /// rounded edges, so neighbours never gain gaps or overlaps.
    const Layout& layout(NodeId node) const;
    /// The box of `node` before rounding.
    const Layout& unrounded_layout(NodeId node) const;

private:
    std::unique_ptr<detail::Store> store_;
};

}  // namespace quillon_layout
