#pragma once
// The entry of every layout computation: `compute_node` answers a parent's request for
// a child's size (and, when asked, lays the child's subtree out), through the child's
// cache, and dispatches to leaf, flex or grid layout. Also the shared helpers that
// resolve a style against its containing block.

#include "store.hpp"

#include <algorithm>
#include <cstdint>

namespace quillon_layout::detail {

/// Padding, border and margin lengths: finite and not negative, else 0.
inline float non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0; }
/// Margins may be negative; a length that is not finite counts as 0.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0; }

/// A dimension in pixels against `parent` (kNone: auto, or a percentage of an
/// indefinite parent).
inline float resolve_dimension(Dimension d, float parent) {
    switch (d.kind) {
        case Dimension::Kind::Length: return std::isfinite(d.value) ? std::max(d.value, 0.0f) : NONE;
        case Dimension::Kind::Percent:
            return has(parent) && std::isfinite(d.value) ? std::max(d.value * parent, 0.0f) : NONE;
        case Dimension::Kind::Auto: break;
    }
    return NONE;
}

/// Clamps `v` into [min, max] where they are set; the minimum wins over the maximum.
inline float clamp_size(float v, float min, float max) {
    if (has(max) && v > max) v = max;
    if (has(min) && v < min) v = min;
    return v;
}

/// The larger of two values where `b` may be unset.
inline float max_with(float a, float b) { return has(b) ? std::max(a, b) : a; }

/// A definite space made smaller by `amount` (never below 0); constraints pass through.
inline AvailableSpace shrink_space(AvailableSpace space, float amount) {
    if (!space.is_definite()) return space;
    return AvailableSpace::definite(std::max(space.value - amount, 0.0f));
}

/// `style` resolved against a containing block of `parent` (kNone: indefinite).
ResolvedBox resolve_box(const Style& style, OptSize parent);

/// The node's box against `parent`; without percentages it was resolved once when the
/// style was set.
inline ResolvedBox resolve_box(const NodeRecord& record, OptSize parent) {
    return record.uses_parent_size ? resolve_box(record.style, parent) : record.box;
}

/// The border-box size a container takes before looking at its children: the known
/// dimensions, else (in `Inherent` mode) its own size clamped by its minimum and
/// maximum, or a minimum at least as large as its maximum when its size is auto.
/// Unknown dimensions stay kNone.
OptSize own_size(const ResolvedBox& box, const LayoutInput& in);

/// A container's size along one axis from its content box size: padding and border
/// added, then (in `Inherent` mode) clamped by its minimum and maximum.
float size_from_content(float content, float pb, float min, float max, SizingMode mode);

/// The size of `node` for `in` (its border box); in `PerformLayout` mode also places
/// its children. Results are cached per node.
Size<float> compute_node(Store& store, std::uint32_t node, const LayoutInput& in);

/// Records a child's box relative to its parent (before rounding).
inline void place_child(Store& store, std::uint32_t node, Point location, Size<float> size) {
    store.nodes[node].unrounded = Layout{location, size};
}

/// Gives `node` and its whole subtree a zero box (display none).
void hide_subtree(Store& store, std::uint32_t node);

/// Position of an item of `size` in `space` for a start, centre or end alignment
/// (stretch and the flex variants are mapped to these by the caller).
enum class Placement : std::uint8_t { Start, Center, End };
inline float align_offset(Placement placement, float free_space) {
    switch (placement) {
        case Placement::Start: return 0;
        case Placement::Center: return free_space / 2;
        case Placement::End: return free_space;
    }
    return 0;
}

/// How `ContentAlign` distributes `free_space` over `count` items or tracks: the
/// offset before the first and the extra space between neighbours. `reversed` tells
/// that the start of the axis is its physical end (so `Start`/`End` swap with
/// `FlexStart`/`FlexEnd`); `normal` is what `Normal` means here.
struct Distribution {
    float leading = 0;
    float between = 0;
};
Distribution distribute_content(ContentAlign align, ContentAlign normal, float free_space, std::size_t count,
                                bool reversed);

}  // namespace quillon_layout::detail
