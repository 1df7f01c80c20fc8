/*
 * Computes node sizes and, on request, the boxes of their subtrees. Control enters at
 * `compute_node`, which settles cheap cases first, then tries the node's cache, and only then runs
 * a leaf, flex or grid pass. Flex layout calls back into `compute_node` for each in-flow child, so
 * requests recurse down the tree, with `store.depth` counting the nested passes. The remaining
 * helpers turn styles into pixel values and share out free space, leaving unset lengths as kNone
 * so that later steps can tell them from 0.
 */
#include "compute.hpp"

#include "flex.hpp"
#include "grid.hpp"

namespace quillon_layout::detail {

// Sizes and limits are resolved independently here; callers do the clamping. A width of 50% gives
// 100 against a parent of 200, but stays kNone against an indefinite one.
ResolvedBox resolve_box(const Style& style, OptSize parent) {
    ResolvedBox box;
    box.size = {resolve_dimension(style.size.width, parent.width), resolve_dimension(style.size.height, parent.height)};
    box.min = {resolve_dimension(style.min_size.width, parent.width),
               resolve_dimension(style.min_size.height, parent.height)};
    box.max = {resolve_dimension(style.max_size.width, parent.width),
               resolve_dimension(style.max_size.height, parent.height)};
    const Edges& p = style.padding;
    const Edges& b = style.border;
    // Each term is cleaned before adding, so a negative padding cannot eat into the border:
    // padding -5 with border 2 gives 2. Edges are ordered left, right, top, bottom.
    box.padding_border = {non_negative(p.left) + non_negative(b.left), non_negative(p.right) + non_negative(b.right),
                          non_negative(p.top) + non_negative(b.top), non_negative(p.bottom) + non_negative(b.bottom)};
    const Edges& m = style.margin;
    box.margin = {finite_or_zero(m.left), finite_or_zero(m.right), finite_or_zero(m.top), finite_or_zero(m.bottom)};
    return box;
}

namespace {

/// The border-box size along one axis that the style alone fixes: the size clamped by
/// the minimum and maximum, or, for an auto size, a minimum at least as large as the
/// maximum (the minimum wins, so the content cannot change the size). Else kNone.
float style_fixed_size(float size, float min, float max, float pb) {
    // Padding and border are a floor even above the maximum: size 100, maximum 80 and padding plus
    // border 90 give 90.
    if (has(size)) return std::max(clamp_size(size, min, max), pb);
    // With minimum 120 and maximum 100, clamping any content gives 120, so the size is known
    // without measuring.
    if (has(min) && has(max) && max <= min) return std::max(min, pb);
    return NONE;
}

}  // namespace

OptSize own_size(const ResolvedBox& box, const LayoutInput& in) {
    // Dimensions the parent has fixed are taken as they are, without applying this node's minimum
    // or maximum again.
    OptSize own = in.known;
    if (in.sizing_mode == SizingMode::Inherent) {
        if (!has(own.width)) own.width = style_fixed_size(box.size.width, box.min.width, box.max.width, box.pb_width());
        if (!has(own.height))
            own.height = style_fixed_size(box.size.height, box.min.height, box.max.height, box.pb_height());
    }
    return own;
}

// Content 50 with padding and border 20 makes 70; a maximum of 60 cuts that to 60, while a maximum
// of 10 still gives 20, because padding and border are applied last.
float size_from_content(float content, float pb, float min, float max, SizingMode mode) {
    float size = content + pb;
    if (mode == SizingMode::Inherent) size = clamp_size(size, min, max);
    return std::max(size, pb);
}

Distribution distribute_content(ContentAlign align, ContentAlign normal, float free_space, std::size_t count,
                                bool reversed) {
    // Returning early keeps the divisions by the count below away from zero.
    if (count == 0) return {};
    if (align == ContentAlign::Normal) align = normal;
    // `Start` and `End` are physical, while the offsets returned run along the axis, so on a
    // reversed axis `Start` becomes `FlexEnd`.
    if (align == ContentAlign::Start) align = reversed ? ContentAlign::FlexEnd : ContentAlign::FlexStart;
    if (align == ContentAlign::End) align = reversed ? ContentAlign::FlexStart : ContentAlign::FlexEnd;
    const auto n = static_cast<float>(count);
    switch (align) {
        case ContentAlign::FlexEnd: return {free_space, 0};
        case ContentAlign::Center: return {free_space / 2, 0};
        case ContentAlign::SpaceBetween:
            // Free space 100 over 3 items gives 50 between neighbours; a single item has no
            // neighbour and would divide by zero.
            if (free_space > 0 && count > 1) return {0, free_space / (n - 1)};
            return {};
        // Without free space these fall back to a safe centre: an overflow aligns at the
        // start, so nothing is pushed out past the start edge.
        case ContentAlign::SpaceAround:
            // Each item gets half a share on either side: 90 over 3 items leads with 15 and puts
            // 30 between.
            if (free_space > 0) return {free_space / n / 2, free_space / n};
            // On a reversed axis the leading offset counts from the physical end, so passing on
            // the negative free space puts the overflow there and keeps the content at the
            // physical start.
            return {reversed ? free_space : 0, 0};
        case ContentAlign::SpaceEvenly:
            // The outer gaps count as well: 80 over 3 items makes four gaps of 20.
            if (free_space > 0) return {free_space / (n + 1), free_space / (n + 1)};
            return {reversed ? free_space : 0, 0};
        default: return {};
    }
}

void hide_subtree(Store& store, std::uint32_t node) {
    // An explicit stack keeps deep subtrees from using up the call stack; `compute_node` applies
    // its depth limit only to layout passes.
    std::vector<std::uint32_t> stack{node};
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        store.nodes[n].unrounded = Layout{};
        for (NodeId child : store.nodes[n].children) stack.push_back(child.index);
    }
    store.boxes_changed = true;
}

namespace {

/// The inputs as the cache sees them: values that cannot change the result are
/// dropped, so equal requests meet in one entry.
LayoutInput normalise(const NodeRecord& record, LayoutInput in) {
    // Must stay in step with `resolve_box`, which reads the parent size only when
    // `uses_parent_size` is set; otherwise requests with different results would share a key.
    if (!record.uses_parent_size) in.parent = {};
    if (!record.has_size_constraints) in.sizing_mode = SizingMode::Inherent;
    // A known dimension replaces whatever space was offered, so requests differing only in that
    // space share a key.
    if (has(in.known.width)) in.available.width = AvailableSpace::definite(in.known.width);
    if (has(in.known.height)) in.available.height = AvailableSpace::definite(in.known.height);
    // The value means nothing for a min- or max-content constraint but is part of the key, so it
    // is zeroed.
    if (!in.available.width.is_definite()) in.available.width.value = 0;
    if (!in.available.height.is_definite()) in.available.height.value = 0;
    // `find_size` looks for the performed entry under `Both`, so a layout must be stored under
    // that axis.
    if (in.run_mode == RunMode::PerformLayout) in.axis = RequestedAxis::Both;
    return in;
}

CacheKey make_key(const LayoutInput& in) {
    return CacheKey{float_bits(in.known.width),
                    float_bits(in.known.height),
                    float_bits(in.parent.width),
                    float_bits(in.parent.height),
                    float_bits(in.available.width.value),
                    float_bits(in.available.height.value),
                    in.available.width.kind,
                    in.available.height.kind,
                    in.sizing_mode,
                    in.axis};
}

/// A cached size for `key`; a result for both dimensions also answers a request for
/// one of them.
const Size<float>* find_size(const NodeCache& cache, CacheKey key) {
    CacheKey both = key;
    both.axis = RequestedAxis::Both;
    // A full layout also yields the size, so it can answer a size request with otherwise equal
    // inputs.
    if (cache.has_performed && cache.performed.key == both) return &cache.performed.size;
    for (std::uint8_t i = 0; i < cache.count; ++i)
        if (cache.sizes[i].key == key || cache.sizes[i].key == both) return &cache.sizes[i].size;
    return nullptr;
}

void store_size(NodeCache& cache, const CacheKey& key, Size<float> size) {
    CacheEntry& slot = cache.sizes[cache.next];
    slot = CacheEntry{key, size};
    // The slots are filled in a ring: once all are used, the next result overwrites the oldest.
    cache.next = static_cast<std::uint8_t>((cache.next + 1) % NodeCache::SLOTS);
    if (cache.count < NodeCache::SLOTS) ++cache.count;
}

float sanitise_measured(float v) { return std::isfinite(v) && v > 0 ? v : 0; }

/// A node without in-flow children: its own size, else its measured content plus
/// padding and border.
Size<float> compute_leaf(Store& store, std::uint32_t node, const LayoutInput& in) {
    const NodeRecord& record = store.nodes[node];
    const ResolvedBox box = resolve_box(record, in.parent);
    const float pb_w = box.pb_width();
    const float pb_h = box.pb_height();
    OptSize own = own_size(box, in);

    Size<float> content{0, 0};
    if ((!has(own.width) || !has(own.height)) && record.measure != NO_INDEX) {
        KnownSize known;
        // The measure function works in content-box terms: an own width of 100 with padding and
        // border 20 is passed as 80, never below 0.
        if (has(own.width)) known.width = std::max(own.width - pb_w, 0.0f);
        if (has(own.height)) known.height = std::max(own.height - pb_h, 0.0f);
        const Size<AvailableSpace> available{
            has(own.width) ? AvailableSpace::definite(*known.width) : shrink_space(in.available.width, pb_w),
            has(own.height) ? AvailableSpace::definite(*known.height) : shrink_space(in.available.height, pb_h)};
        const Size<float> measured = store.measures[record.measure](known, available);
        content = {sanitise_measured(measured.width), sanitise_measured(measured.height)};
    }
    // An own size wins over whatever was measured; only an open dimension is built from the
    // content.
    const float width = has(own.width)
                            ? own.width
                            : size_from_content(content.width, pb_w, box.min.width, box.max.width, in.sizing_mode);
    const float height = has(own.height)
                             ? own.height
                             : size_from_content(content.height, pb_h, box.min.height, box.max.height, in.sizing_mode);
    if (in.run_mode == RunMode::PerformLayout) {
        // Children that are all display none still need their zero boxes.
        for (NodeId child : record.children) hide_subtree(store, child.index);
    }
    return {width, height};
}

bool has_in_flow_child(const Store& store, const NodeRecord& record) {
    for (NodeId child : record.children)
        if (store.nodes[child.index].style.display != Display::None) return true;
    return false;
}

}  // namespace

Size<float> compute_node(Store& store, std::uint32_t node, const LayoutInput& request) {
    NodeRecord& record = store.nodes[node];
    if (record.style.display == Display::None) {
        if (request.run_mode == RunMode::PerformLayout) hide_subtree(store, node);
        return {0, 0};
    }
    // This answer needs no cache, and returning before the dirty check leaves the flag set for the
    // next request that does use it.
    if (request.run_mode == RunMode::ComputeSize && has(request.known.width) && has(request.known.height))
        return {request.known.width, request.known.height};

    NodeCache& cache = store.caches[node];
    // Stale entries must go before any lookup; clearing the flag lets later requests in the same
    // run reuse what this one stores.
    if (record.dirty) {
        cache.clear();
        record.dirty = false;
    }
    const bool grid = record.style.display == Display::Grid;
    const bool has_tracks = !record.style.grid_template_columns.empty() || !record.style.grid_template_rows.empty();
    // A grid with template tracks is not childless even without children, since its tracks can
    // give it a size.
    const bool childless = record.children.empty() && !(grid && has_tracks);
    // A leaf without a measure function is cheaper to compute than to look up.
    if (childless && record.measure == NO_INDEX) {
        if (request.run_mode == RunMode::PerformLayout) store.boxes_changed = true;
        return compute_leaf(store, node, request);
    }

    LayoutInput in = normalise(record, request);
    // Width-only and height-only requests then meet in one entry, sparing a second call to the
    // measure function.
    if (childless) in.axis = RequestedAxis::Both;  // a leaf always knows both
    const CacheKey key = make_key(in);
    if (in.run_mode == RunMode::PerformLayout) {
        // A hit leaves the children's boxes as the earlier layout placed them. Size-only entries
        // cannot serve here, because a size-only flex pass returns before placing anything.
        if (cache.has_performed && cache.performed.key == key) return cache.performed.size;
    } else if (const Size<float>* hit = find_size(cache, key)) {
        return *hit;
    }

    enum class Kind { Leaf, Flex, Grid };
    Kind kind = Kind::Leaf;
    // Children that are all display none do not count, so such a node becomes a leaf unless it is
    // a grid with tracks.
    if (grid && (has_tracks || has_in_flow_child(store, record)))
        kind = Kind::Grid;
    else if (!grid && has_in_flow_child(store, record))
        kind = Kind::Flex;

    if (store.depth >= MAX_DEPTH) {
        // Only the first node past the limit is recorded. Its zero size is returned before the
        // store below, so it never enters this node's cache.
        if (store.too_deep_node == NO_INDEX) store.too_deep_node = node;
        return {0, 0};
    }
    ++store.depth;
    Size<float> size;
    switch (kind) {
        case Kind::Grid: size = compute_grid(store, node, in); break;
        case Kind::Flex: size = compute_flex(store, node, in); break;
        case Kind::Leaf: size = compute_leaf(store, node, in); break;
    }
    // Pairs with the increment above; an early return between them would leave the depth too high
    // for the rest of the run.
    --store.depth;

    if (in.run_mode == RunMode::PerformLayout) {
        // One performed entry is enough, since a node's subtree holds only the boxes of its latest
        // layout.
        cache.performed = CacheEntry{key, size};
        cache.has_performed = true;
        store.boxes_changed = true;
    } else {
        store_size(cache, key, size);
    }
    return size;
}

}  // namespace quillon_layout::detail
