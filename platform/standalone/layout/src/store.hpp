#pragma once
// The arena behind `LayoutTree`: node records, their result caches and the scratch
// buffers of the layout algorithms. Internal to the layout engine.

#include "quillon_layout/tree.hpp"

#include "flex.hpp"
#include "grid.hpp"
#include "scratch.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace quillon_layout::detail {

inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

/// "No value" for optional floats inside the engine: a quiet NaN. Inputs are sanitised
/// when styles are read, so NaN never means anything else here.
inline constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
inline constexpr float FLOAT_INFINITY = std::numeric_limits<float>::infinity();

inline bool has(float v) { return !std::isnan(v); }

/// A width and a height that may each be unknown (kNone).
struct OptSize {
    float width = NONE;
    float height = NONE;
};

/// A node's box against its containing block: border-box size, minimum and maximum
/// (kNone: auto or none), padding plus border, and margins.
struct ResolvedBox {
    OptSize size;
    OptSize min;
    OptSize max;
    Edges padding_border;
    Edges margin;

    float pb_width() const { return padding_border.left + padding_border.right; }
    float pb_height() const { return padding_border.top + padding_border.bottom; }
    float margin_width() const { return margin.left + margin.right; }
    float margin_height() const { return margin.top + margin.bottom; }
};

/// Measuring a node only computes its size; performing its layout also places its
/// children (and their subtrees).
enum class RunMode : std::uint8_t { ComputeSize, PerformLayout };

/// `Inherent` applies the node's own size, minimum and maximum; `Content` ignores them
/// and yields the size of the content (plus padding and border), as flex base sizes
/// and automatic minimum sizes need.
enum class SizingMode : std::uint8_t { Inherent, Content };

/// Which dimensions of a size request the caller will read. A container asked for one
/// dimension may stop as soon as it knows it (the other is then meaningless).
enum class RequestedAxis : std::uint8_t { Both, Width, Height };

/// What a parent asks of a child.
struct LayoutInput {
    /// Border-box dimensions the parent has already fixed.
    OptSize known;
    /// Size of the containing block's content box, for percentages (kNone: indefinite).
    OptSize parent;
    /// Space available to the border box.
    Size<AvailableSpace> available;
    RunMode run_mode = RunMode::ComputeSize;
    SizingMode sizing_mode = SizingMode::Inherent;
    RequestedAxis axis = RequestedAxis::Both;
};

/// A cache key: every input of a layout call, floats compared bit for bit.
struct CacheKey {
    std::uint32_t known_width = 0;
    std::uint32_t known_height = 0;
    std::uint32_t parent_width = 0;
    std::uint32_t parent_height = 0;
    std::uint32_t available_width = 0;
    std::uint32_t available_height = 0;
    AvailableSpace::Kind available_width_kind = AvailableSpace::Kind::MaxContent;
    AvailableSpace::Kind available_height_kind = AvailableSpace::Kind::MaxContent;
    SizingMode sizing_mode = SizingMode::Inherent;
    RequestedAxis axis = RequestedAxis::Both;

    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

struct CacheEntry {
    CacheKey key;
    Size<float> size;
};

/// Results of one node: a few sizes measured under different inputs and the inputs and
/// size of its last performed layout (its children's boxes belong to that one).
struct NodeCache {
    static constexpr std::uint8_t SLOTS = 8;

    CacheEntry sizes[SLOTS];
    CacheEntry performed;
    std::uint8_t count = 0;
    std::uint8_t next = 0;
    bool has_performed = false;

    void clear() {
        count = 0;
        next = 0;
        has_performed = false;
    }
};

struct NodeRecord {
    Style style;
    std::vector<NodeId> children;
    std::uint32_t parent = NO_INDEX;
    std::uint32_t generation = 0;
    std::uint32_t measure = NO_INDEX;  // index into Store::measures
    bool alive = false;
    bool dirty = true;
    /// The style has a percentage that refers to the parent's size.
    bool uses_parent_size = false;
    /// The style sets a size, minimum or maximum (so `SizingMode` matters).
    bool has_size_constraints = false;
    /// The style has a negative margin (counted in `Store::negative_margin_nodes` while
    /// the node is alive).
    bool has_negative_margin = false;
    /// The style resolved without a containing block (exact when `uses_parent_size` is false).
    ResolvedBox box;
    Layout unrounded;
    Layout rounded;
};

struct Store {
    std::vector<NodeRecord> nodes;
    /// Live nodes with a negative margin: while there are none, a flex item's content
    /// size is never below its min-content size.
    std::uint32_t negative_margin_nodes = 0;
    std::vector<NodeCache> caches;
    std::vector<MeasureFunction> measures;
    std::vector<std::uint32_t> free_nodes;
    std::vector<std::uint32_t> free_measures;
    std::size_t live = 0;
    bool rounding = true;

    // State of one compute_layout call.
    std::uint32_t depth = 0;
    std::uint32_t too_deep_node = NO_INDEX;
    /// Some node performed a layout (rather than reusing its cached one).
    bool boxes_changed = false;
    /// The root of the last rounding pass, and whether rounding was on then.
    std::uint32_t rounded_root = NO_INDEX;
    bool rounded_with_rounding = false;

    /// Marks for checking child lists: a node is marked when stamps[node] == stamp.
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;

    // Scratch buffers of the algorithms.
    ScratchPool<FlexItem> flex_items;
    ScratchPool<FlexLine> flex_lines;
    ScratchPool<GridItem> grid_items;
    ScratchPool<GridTrack> grid_tracks;
    ScratchPool<std::uint64_t> grid_cells;
    ScratchPool<std::uint32_t> indices;
};

inline std::uint32_t float_bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace quillon_layout::detail
