#include "flex.hpp"

#include "compute.hpp"

#include <span>

namespace quillon_layout::detail {

namespace {

/// Lines are broken when an item overshoots the line by more than float noise.
constexpr float LINE_BREAK_TOLERANCE = 1e-3f;

/// Which physical axis is the main axis and whether main or cross run backwards.
struct Axes {
    bool row = true;
    bool main_reverse = false;
    bool cross_reverse = false;

    float main(Size<float> s) const { return row ? s.width : s.height; }
    float cross(Size<float> s) const { return row ? s.height : s.width; }
    float main(OptSize s) const { return row ? s.width : s.height; }
    float cross(OptSize s) const { return row ? s.height : s.width; }
    template <typename T>
    Size<T> physical(T main, T cross) const {
        return row ? Size<T>{main, cross} : Size<T>{cross, main};
    }
};

/// The container's state shared by the steps of the algorithm.
struct FlexContext {
    FlexContext(Store& s, bool wraps) : store(s), wrap(wraps) {}

    Store& store;
    Axes axes;
    bool wrap = false;
    OptSize inner;  // content box where definite, physical axes
    float inner_main = NONE;
    float inner_cross = NONE;
    AvailableSpace available_main;  // for the items, inside the content box
    AvailableSpace available_cross;
    float gap_main = 0;
    float gap_cross = 0;
};

/// The size of an item given a known main size (or kNone) and the space along the main
/// axis; the cross size is the item's `measure_cross` when known.
Size<float> measure_item(FlexContext& c, const FlexItem& item, float known_main, AvailableSpace main_space,
                         SizingMode mode, bool main_only) {
    LayoutInput in;
    if (main_only)
        in.axis = c.axes.row ? RequestedAxis::Width : RequestedAxis::Height;
    else
        in.axis = c.axes.row ? RequestedAxis::Height : RequestedAxis::Width;
    const float known_cross = item.measure_cross;
    const AvailableSpace cross_space = has(known_cross) ? AvailableSpace::definite(known_cross)
                                                        : shrink_space(c.available_cross, item.margins_cross());
    const Size<float> known = c.axes.physical(known_main, known_cross);
    in.known = {known.width, known.height};
    in.parent = c.inner;
    in.available = c.axes.physical(main_space, cross_space);
    in.sizing_mode = mode;
    return compute_node(c.store, item.node, in);
}

/// The item's minimum main size; the automatic minimum (the smaller of its specified
/// size and its min-content size, capped by its maximum) is measured on first use.
float min_main_of(FlexContext& c, FlexItem& item) {
    if (!item.auto_min) return item.min_main;
    if (!item.auto_min_known) {
        float content =
            c.axes.main(measure_item(c, item, NONE, AvailableSpace::min_content(), SizingMode::Content, true));
        if (has(item.max_main)) content = std::min(content, item.max_main);
        item.min_main = has(item.size_main) ? std::min(item.size_main, content) : content;
        item.auto_min_known = true;
    }
    return item.min_main;
}

/// `size` clamped by the item's minimum and maximum main sizes (the minimum wins), and
/// never below its padding and border. The automatic minimum is only measured when it
/// can matter: it never exceeds a base size that came from the content, unless the tree
/// has negative margins, under which a wrapping container's min-content size (its widest
/// item) can exceed its max-content size (the sum of its items).
float clamp_main(FlexContext& c, FlexItem& item, float size) {
    if (has(item.max_main) && size > item.max_main) size = item.max_main;
    const bool content_covers_minimum =
        item.auto_min && item.basis_from_content && size >= item.basis && c.store.negative_margin_nodes == 0;
    if (!content_covers_minimum) size = std::max(size, min_main_of(c, item));
    return std::max(size, item.pb_main);
}

float inner_basis(const FlexItem& item) { return std::max(item.basis - item.pb_main, 0.0f); }

/// The item's min- or max-content contribution along the main axis (border box): its
/// own main size when it has one, else its content's size under that constraint.
float main_contribution(FlexContext& c, FlexItem& item, bool max_content) {
    if (has(item.size_main)) {
        const float min = item.auto_min ? NONE : item.min_main;
        return std::max(clamp_size(item.size_main, min, item.max_main), item.pb_main);
    }
    const AvailableSpace space = max_content ? AvailableSpace::max_content() : AvailableSpace::min_content();
    return c.axes.main(measure_item(c, item, NONE, space, SizingMode::Inherent, true));
}

/// The item's min-content contribution to a multi-line container: its contribution,
/// kept at most at its flex base size when it cannot grow and at least there when it
/// cannot shrink, then clamped by its minimum and maximum main sizes.
float wrapped_min_contribution(FlexContext& c, FlexItem& item) {
    float size = main_contribution(c, item, false);
    if (item.grow == 0) size = std::min(size, item.basis);
    if (item.shrink == 0) size = std::max(size, item.basis);
    return clamp_main(c, item, size);
}

/// The container's max-content (or min-content) inner main size: the smallest size at
/// which every item reaches its contribution as far as its flexibility allows, found
/// through the largest desired flex fraction. A multi-line container's min-content size
/// is its largest item contribution.
float intrinsic_main(FlexContext& c, std::span<FlexItem> items, bool max_content) {
    if (!max_content && c.wrap) {
        float largest = 0;
        for (FlexItem& item : items)
            largest = std::max(largest, wrapped_min_contribution(c, item) + item.margins_main());
        return largest;
    }
    float chosen = -FLOAT_INFINITY;
    float sum_grow = 0;
    float sum_shrink = 0;
    for (FlexItem& item : items) {
        const float difference = main_contribution(c, item, max_content) - item.basis;
        float fraction = 0;
        if (difference > 0) {
            fraction = item.grow >= 1 ? difference / item.grow : difference * item.grow;
        } else if (difference < 0) {
            const float scaled = item.shrink * inner_basis(item);
            fraction = scaled > 0 ? difference / scaled : -FLOAT_INFINITY;
        }
        chosen = std::max(chosen, fraction);
        sum_grow += item.grow;
        sum_shrink += item.shrink;
    }
    if (chosen > 0 && sum_grow < 1) chosen /= sum_grow;
    if (chosen < 0 && chosen > -FLOAT_INFINITY && sum_shrink < 1) chosen *= sum_shrink;

    float total = c.gap_main * static_cast<float>(items.size() - 1);
    for (FlexItem& item : items) {
        float size = item.basis;
        if (chosen > 0) {
            size += item.grow * chosen;
        } else if (chosen < 0) {
            const float scaled = item.shrink * inner_basis(item);
            if (scaled > 0) size += scaled * chosen;
        }
        total += clamp_main(c, item, size) + item.margins_main();
    }
    return total;
}

/// Resolves the flexible lengths of one line: grows or shrinks the unfrozen items
/// toward the free space, freezing those that hit their minimum or maximum.
void resolve_flexible_lengths(FlexContext& c, std::span<FlexItem> line) {
    const float gaps = c.gap_main * static_cast<float>(line.size() - 1);
    float hypothetical = gaps;
    for (const FlexItem& item : line) hypothetical += item.hypothetical_main + item.margins_main();
    const bool growing = hypothetical < c.inner_main;

    for (FlexItem& item : line) {
        item.target_main = item.hypothetical_main;
        const float factor = growing ? item.grow : item.shrink;
        item.frozen =
            factor == 0 || (growing ? item.basis > item.hypothetical_main : item.basis < item.hypothetical_main);
    }
    const auto free_space = [&] {
        float used = gaps;
        for (const FlexItem& item : line) used += (item.frozen ? item.target_main : item.basis) + item.margins_main();
        return c.inner_main - used;
    };
    const float initial_free = free_space();

    for (;;) {
        float sum_factors = 0;
        float sum_scaled_shrink = 0;
        bool any_unfrozen = false;
        for (const FlexItem& item : line) {
            if (item.frozen) continue;
            any_unfrozen = true;
            sum_factors += growing ? item.grow : item.shrink;
            sum_scaled_shrink += item.shrink * inner_basis(item);
        }
        if (!any_unfrozen) break;

        float remaining = free_space();
        if (sum_factors < 1) {
            const float limited = initial_free * sum_factors;
            if (std::abs(limited) < std::abs(remaining)) remaining = limited;
        }
        for (FlexItem& item : line) {
            if (item.frozen) continue;
            if (growing) {
                item.target_main = item.basis + remaining * (item.grow / sum_factors);
            } else if (sum_scaled_shrink > 0) {
                item.target_main = item.basis + remaining * (item.shrink * inner_basis(item) / sum_scaled_shrink);
            } else {
                item.target_main = item.basis;
            }
        }

        float total_violation = 0;
        for (FlexItem& item : line) {
            if (item.frozen) continue;
            const float clamped = clamp_main(c, item, item.target_main);
            item.violation = clamped - item.target_main;
            item.target_main = clamped;
            total_violation += item.violation;
        }
        // No violation freezes everything; so does a total that is not a number (sizes
        // that overflowed), so the loop always ends.
        const bool freeze_all = !(total_violation > 0) && !(total_violation < 0);
        for (FlexItem& item : line) {
            if (item.frozen) continue;
            if (freeze_all || (total_violation > 0 && item.violation > 0) ||
                (total_violation < 0 && item.violation < 0))
                item.frozen = true;
        }
    }
}

Placement cross_placement(Align align, bool cross_reverse) {
    switch (align) {
        case Align::Start: return cross_reverse ? Placement::End : Placement::Start;
        case Align::End: return cross_reverse ? Placement::Start : Placement::End;
        case Align::FlexEnd: return Placement::End;
        case Align::Center: return Placement::Center;
        default: return Placement::Start;
    }
}

/// The two edges of `e` along the horizontal or vertical axis, as (left: start, right:
/// end) with start and end swapped when the axis runs backwards.
Edges along(const Edges& e, bool horizontal, bool reverse) {
    const float start = horizontal ? e.left : e.top;
    const float end = horizontal ? e.right : e.bottom;
    return reverse ? Edges{end, start, 0, 0} : Edges{start, end, 0, 0};
}

/// The item's box values in main/cross terms, its alignment and its flex base size
/// and hypothetical main size.
FlexItem make_item(FlexContext& c, const Style& container, std::uint32_t node) {
    const NodeRecord& record = c.store.nodes[node];
    const Style& style = record.style;
    const Axes& axes = c.axes;
    const ResolvedBox box = resolve_box(record, c.inner);
    FlexItem item;
    item.node = node;
    item.size_main = axes.main(box.size);
    item.size_cross = axes.cross(box.size);
    item.max_main = axes.main(box.max);
    item.max_cross = axes.cross(box.max);
    const Dimension min_main_style = axes.row ? style.min_size.width : style.min_size.height;
    item.auto_min = min_main_style.is_auto();
    item.min_main = item.auto_min ? NONE : max_with(0, axes.main(box.min));
    item.min_cross = max_with(0, axes.cross(box.min));

    const Edges main_margins = along(box.margin, axes.row, axes.main_reverse);
    const Edges cross_margins = along(box.margin, !axes.row, axes.cross_reverse);
    item.margin_main_start = main_margins.left;
    item.margin_main_end = main_margins.right;
    item.margin_cross_start = cross_margins.left;
    item.margin_cross_end = cross_margins.right;
    item.pb_main = axes.main(Size<float>{box.pb_width(), box.pb_height()});
    item.pb_cross = axes.cross(Size<float>{box.pb_width(), box.pb_height()});
    item.grow = non_negative(style.flex_grow);
    item.shrink = non_negative(style.flex_shrink);
    Align align = style.align_self == Align::Auto ? container.align_items : style.align_self;
    item.align = align == Align::Auto ? Align::Stretch : align;

    // The cross size to measure the main size with: the item's own, or the line's when
    // it is stretched in a single line of definite cross size.
    if (has(item.size_cross)) {
        item.measure_cross = std::max(clamp_size(item.size_cross, item.min_cross, item.max_cross), item.pb_cross);
    } else if (item.align == Align::Stretch && !c.wrap && has(c.inner_cross)) {
        item.measure_cross =
            std::max(clamp_size(c.inner_cross - item.margins_cross(), item.min_cross, item.max_cross), item.pb_cross);
    } else {
        item.measure_cross = NONE;
    }

    // Flex base size: a definite basis, else the main size, else the content's size.
    float basis = resolve_dimension(style.flex_basis, c.inner_main);
    if (!has(basis) && style.flex_basis.is_auto()) basis = item.size_main;
    if (has(basis)) {
        item.basis = basis;
    } else {
        item.basis_from_content = true;
        const AvailableSpace space = c.available_main.kind == AvailableSpace::Kind::MinContent
                                         ? AvailableSpace::min_content()
                                         : AvailableSpace::max_content();
        item.basis = axes.main(measure_item(c, item, NONE, space, SizingMode::Content, true));
    }
    item.hypothetical_main = clamp_main(c, item, item.basis);
    return item;
}

/// The space inside the container for its items along one axis.
AvailableSpace inner_space(float inner, AvailableSpace outer, float pb, float min, float max) {
    if (has(inner)) return AvailableSpace::definite(inner);
    if (!outer.is_definite()) return outer;
    return AvailableSpace::definite(std::max(clamp_size(outer.value, min, max) - pb, 0.0f));
}

}  // namespace

Size<float> compute_flex(Store& store, std::uint32_t node, const LayoutInput& in) {
    const NodeRecord& record = store.nodes[node];
    const Style& style = record.style;
    const ResolvedBox box = resolve_box(record, in.parent);
    const bool inherent = in.sizing_mode == SizingMode::Inherent;

    FlexContext c(store, style.flex_wrap != FlexWrap::NoWrap);
    Axes& axes = c.axes;
    axes.row = style.flex_direction == FlexDirection::Row || style.flex_direction == FlexDirection::RowReverse;
    axes.main_reverse =
        style.flex_direction == FlexDirection::RowReverse || style.flex_direction == FlexDirection::ColumnReverse;
    axes.cross_reverse = style.flex_wrap == FlexWrap::WrapReverse;

    const OptSize own = own_size(box, in);
    const Size<float> pb{box.pb_width(), box.pb_height()};
    const float pb_main = axes.main(pb);
    const float pb_cross = axes.cross(pb);
    const float min_main = inherent ? axes.main(box.min) : NONE;
    const float max_main = inherent ? axes.main(box.max) : NONE;
    const float min_cross = inherent ? axes.cross(box.min) : NONE;
    const float max_cross = inherent ? axes.cross(box.max) : NONE;
    const float own_main = axes.main(own);
    const float own_cross = axes.cross(own);

    const Size<float> gap{non_negative(style.gap.width), non_negative(style.gap.height)};
    c.gap_main = axes.main(gap);
    c.gap_cross = axes.cross(gap);
    c.inner_main = has(own_main) ? std::max(own_main - pb_main, 0.0f) : NONE;
    c.inner_cross = has(own_cross) ? std::max(own_cross - pb_cross, 0.0f) : NONE;
    const Size<float> inner = axes.physical(c.inner_main, c.inner_cross);
    c.inner = {inner.width, inner.height};
    const Size<AvailableSpace> outer_available = in.available;
    c.available_main = inner_space(c.inner_main, axes.row ? outer_available.width : outer_available.height, pb_main,
                                   min_main, max_main);
    c.available_cross = inner_space(c.inner_cross, axes.row ? outer_available.height : outer_available.width, pb_cross,
                                    min_cross, max_cross);

    // Items, their flex base sizes and hypothetical main sizes.
    auto items_lease = store.flex_items.acquire();
    std::vector<FlexItem>& items = *items_lease;
    for (NodeId child : record.children) {
        if (store.nodes[child.index].style.display == Display::None) continue;
        items.push_back(make_item(c, style, child.index));
    }

    // The container's main size, when its style and parent left it open: fit-content
    // within a definite space, else its min- or max-content size.
    if (!has(c.inner_main)) {
        float content;
        if (c.available_main.is_definite()) {
            content = intrinsic_main(c, items, true);
            if (content > c.available_main.value)
                content = std::max(intrinsic_main(c, items, false), c.available_main.value);
        } else {
            content = intrinsic_main(c, items, c.available_main.kind == AvailableSpace::Kind::MaxContent);
        }
        c.inner_main = size_from_content(content, pb_main, min_main, max_main, in.sizing_mode) - pb_main;
    }

    const RequestedAxis main_axis = axes.row ? RequestedAxis::Width : RequestedAxis::Height;
    if (in.run_mode == RunMode::ComputeSize && in.axis == main_axis) {
        const float main_size = has(own_main) ? own_main : c.inner_main + pb_main;
        return axes.physical(main_size, 0.0f);
    }

    // Lines.
    auto lines_lease = store.flex_lines.acquire();
    std::vector<FlexLine>& lines = *lines_lease;
    const auto count = static_cast<std::uint32_t>(items.size());
    if (!c.wrap) {
        lines.push_back({0, count});
    } else {
        std::uint32_t begin = 0;
        float used = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const float outer = items[i].hypothetical_main + items[i].margins_main();
            if (i > begin && used + c.gap_main + outer > c.inner_main + LINE_BREAK_TOLERANCE) {
                lines.push_back({begin, i});
                begin = i;
                used = outer;
            } else {
                used += (i > begin ? c.gap_main : 0) + outer;
            }
        }
        lines.push_back({begin, count});
    }
    const auto line_items = [&](const FlexLine& line) {
        return std::span<FlexItem>(items.data() + line.begin, line.end - line.begin);
    };
    for (const FlexLine& line : lines) resolve_flexible_lengths(c, line_items(line));

    // Hypothetical cross sizes.
    for (FlexItem& item : items) {
        if (has(item.measure_cross)) {
            item.hypothetical_cross = item.measure_cross;
        } else {
            item.hypothetical_cross = axes.cross(measure_item(
                c, item, item.target_main, AvailableSpace::definite(item.target_main), SizingMode::Inherent, false));
        }
    }

    // Line cross sizes.
    const float inner_min_cross = has(min_cross) ? min_cross - pb_cross : NONE;
    const float inner_max_cross = has(max_cross) ? max_cross - pb_cross : NONE;
    for (FlexLine& line : lines) {
        if (!c.wrap && has(c.inner_cross)) {
            line.cross = c.inner_cross;
            continue;
        }
        float largest = 0;
        for (const FlexItem& item : line_items(line))
            largest = std::max(largest, item.hypothetical_cross + item.margins_cross());
        line.cross = c.wrap ? largest : std::max(clamp_size(largest, inner_min_cross, inner_max_cross), 0.0f);
    }
    const float cross_gaps = c.gap_cross * static_cast<float>(lines.size() - 1);
    const auto lines_extent = [&] {
        float extent = cross_gaps;
        for (const FlexLine& line : lines) extent += line.cross;
        return extent;
    };

    // The container's cross size: its own, else its lines' within its minimum and
    // maximum. Lines stretch into it, also into the room a minimum gives.
    if (!has(c.inner_cross))
        c.inner_cross = size_from_content(lines_extent(), pb_cross, min_cross, max_cross, in.sizing_mode) - pb_cross;
    if (c.wrap && (style.align_content == ContentAlign::Normal || style.align_content == ContentAlign::Stretch)) {
        if (const float extra = c.inner_cross - lines_extent(); extra > 0)
            for (FlexLine& line : lines) line.cross += extra / static_cast<float>(lines.size());
    }

    // Used cross sizes: stretched items fill their line.
    for (const FlexLine& line : lines) {
        for (FlexItem& item : line_items(line)) {
            if (item.align == Align::Stretch && !has(item.size_cross)) {
                item.target_cross = std::max(
                    clamp_size(line.cross - item.margins_cross(), item.min_cross, item.max_cross), item.pb_cross);
            } else {
                item.target_cross = item.hypothetical_cross;
            }
        }
    }

    const float lines_cross = lines_extent();
    const float main_size = has(own_main) ? own_main : c.inner_main + pb_main;
    const float cross_size = has(own_cross) ? own_cross : c.inner_cross + pb_cross;
    const Size<float> size = axes.physical(main_size, cross_size);
    if (in.run_mode == RunMode::ComputeSize) return size;

    // Main-axis positions: justify-content per line.
    for (const FlexLine& line : lines) {
        const std::span<FlexItem> members = line_items(line);
        float used = c.gap_main * static_cast<float>(members.size() - 1);
        for (const FlexItem& item : members) used += item.target_main + item.margins_main();
        const Distribution d = distribute_content(style.justify_content, ContentAlign::FlexStart, c.inner_main - used,
                                                  members.size(), axes.main_reverse);
        float position = d.leading;
        for (FlexItem& item : members) {
            item.offset_main = position + item.margin_main_start;
            position += item.target_main + item.margins_main() + c.gap_main + d.between;
        }
    }

    // Cross-axis positions: lines by align-content, items in their line by align-self.
    if (c.wrap) {
        const Distribution d = distribute_content(style.align_content, ContentAlign::FlexStart,
                                                  c.inner_cross - lines_cross, lines.size(), axes.cross_reverse);
        float position = d.leading;
        for (FlexLine& line : lines) {
            line.offset = position;
            position += line.cross + c.gap_cross + d.between;
        }
    }
    for (const FlexLine& line : lines) {
        for (FlexItem& item : line_items(line)) {
            const float free_space = line.cross - item.target_cross - item.margins_cross();
            item.offset_cross = line.offset +
                                align_offset(cross_placement(item.align, axes.cross_reverse), free_space) +
                                item.margin_cross_start;
        }
    }

    // Place and lay out every item with its final size.
    const Size<float> pb_start{box.padding_border.left, box.padding_border.top};
    for (const FlexItem& item : items) {
        float main = axes.main_reverse ? c.inner_main - item.offset_main - item.target_main : item.offset_main;
        float cross = axes.cross_reverse ? c.inner_cross - item.offset_cross - item.target_cross : item.offset_cross;
        main += axes.main(pb_start);
        cross += axes.cross(pb_start);
        const Size<float> location = axes.physical(main, cross);
        const Size<float> item_size = axes.physical(item.target_main, item.target_cross);
        LayoutInput child;
        child.known = {item_size.width, item_size.height};
        child.parent = {c.inner_main, c.inner_cross};
        if (!axes.row) child.parent = {c.inner_cross, c.inner_main};
        child.available = {AvailableSpace::definite(item_size.width), AvailableSpace::definite(item_size.height)};
        child.run_mode = RunMode::PerformLayout;
        const Size<float> laid_out = compute_node(store, item.node, child);
        place_child(store, item.node, {location.width, location.height}, laid_out);
    }
    for (NodeId child : record.children)
        if (store.nodes[child.index].style.display == Display::None) hide_subtree(store, child.index);
    return size;
}

}  // namespace quillon_layout::detail
