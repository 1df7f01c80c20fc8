/*
 * Keeps a scroll offset for each container and tab strip and applies it to laid-out nodes.
 * follow_thumb_and_requests works only from the areas that earlier scroll_windows calls stored,
 * while scroll_windows settles each offset anew and moves the nodes. Offsets, areas, requests and
 * the thumb drag live in the UiSystem under keys of the form "window/key". Nodes are shifted in
 * place, so one layout must pass through scroll_windows only once.
 */
#include "system/scroll.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quillon_ui::system::scroll {

namespace {

using layout::LayoutNode;
using layout::LayoutWidget;

/// The scroll key of a node, composed in a buffer kept per thread (no allocation once the
/// buffer has grown to the longest key).
std::string_view compose_key(std::string_view window, std::string_view key) {
    // The returned view points into this buffer and holds only until the next call on the same
    // thread, so a key that is to be kept must be copied.
    thread_local std::string buffer;
    buffer.assign(window).append("/").append(key);
    return buffer;
}

float stored_offset(const UiSystem& system, std::string_view key) {
    // No entry means an offset of 0, which matches store_offset, where an offset of 0 removes the
    // entry.
    const auto found = system.scroll_offsets.find(key);
    return found == system.scroll_offsets.end() ? 0.0f : found->second;
}

/// The row index that `target` names below the container `container`: the container key,
/// ".", an optional "+" and decimal digits up to the next "." or the end.
std::optional<std::uint64_t> virtual_row_index(std::string_view container, std::string_view target) {
    if (!target.starts_with(container) || target.size() <= container.size() + 1 || target[container.size()] != '.') {
        return std::nullopt;
    }
    std::string_view rest = target.substr(container.size() + 1);
    // Cuts off anything below the row: for the container "list", the target "list.12.name" leaves
    // "12" and names row 12.
    rest = rest.substr(0, rest.find('.'));
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    // Refuses an index too large for 64 bits, and digits followed by something else, such as
    // "12a".
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return index;
}

/// The start and extent of virtual row `target` in `area`, when it names one in range.
std::optional<std::pair<float, float>> virtual_row_span(const ScrollArea& area, std::string_view container,
                                                        std::string_view target) {
    if (!area.virtual_rows) return std::nullopt;
    const std::optional<std::uint64_t> index = virtual_row_index(container, target);
    if (!index || *index >= area.virtual_rows->count) return std::nullopt;
    const VirtualRows& rows = *area.virtual_rows;
    // Measured from the top of the content without the padding, like the span of a laid-out node
    // in scroll_container. With rows of 20 and a gap of 4, row 3 starts at 72.
    return std::pair{static_cast<float>(*index) * (rows.row_extent + rows.gap), rows.row_extent};
}

float max_offset(float content, float viewport) { return std::max(content - viewport, 0.0f); }

bool usable_wheel(float wheel) { return wheel != 0.0f && std::isfinite(wheel); }

// Settles the offset in a fixed order: the stored value, then a pending request, then the wheel,
// then a thumb drag, with the later ones building on or replacing the earlier. The row extent is
// corrected before all of them, because the content height and so the largest offset depend on it.
void scroll_container(UiSystem& system, std::string_view window, std::span<LayoutNode> nodes, std::size_t index,
                      bool is_target, const ScrollPointer& pointer, bool& wheel_taken, bool& drag_seen) {
    LayoutNode& node = nodes[index];
    auto& container = *node.widget.as<LayoutWidget::Scroll>();
    // Keeps the child range valid whatever the container's end says: never before the node after
    // it and never past the last node.
    const std::size_t end = std::min(std::max(container.end, index + 1), nodes.size());
    const float padding = container.style->padding;
    const std::string_view key = compose_key(window, node.key);

    if (container.virtual_rows) {
        float tallest = 0.0f;
        for (std::size_t i = index + 1; i < end; ++i) {
            const auto kind = nodes[i].widget.kind();
            if (kind == LaidOutKind::TableRow || kind == LaidOutKind::TreeRow) {
                tallest = std::max(tallest, nodes[i].height);
            }
        }
        VirtualRows& rows = *container.virtual_rows;
        // The tallest row actually laid out replaces the assumed extent, and differences up to
        // 0.01 are ignored. The content height must follow: 100 rows of 20 with gaps of 4 and a
        // padding of 6 make 100 * 24 - 4 + 12 = 2408.
        if (tallest > 0.0f && std::fabs(tallest - rows.row_extent) > 0.01f) {
            rows.row_extent = tallest;
            container.content_height =
                static_cast<float>(rows.count) * (rows.row_extent + rows.gap) - rows.gap + 2.0f * padding;
        }
    }
    const ScrollArea area{.virtual_rows = container.virtual_rows,
                          .viewport = node.rect(),
                          .content_height = container.content_height,
                          .padding = padding};
    // Looked up by view first, so a key string is allocated only the first time a container is
    // seen.
    if (auto found = system.scroll_areas.find(key); found != system.scroll_areas.end()) {
        found->second = area;
    } else {
        system.scroll_areas.emplace(std::string(key), area);
    }

    const float h = node.height;
    const float m = max_offset(container.content_height, h);
    // The content may have shrunk since the offset was stored, so it is cut to the present
    // maximum.
    float offset = std::min(stored_offset(system, key), m);

    if (auto request = system.scroll_requests.find(key); request != system.scroll_requests.end()) {
        // Moved out before the erase destroys it. The request is used up here even if its target
        // isn't found.
        const std::string target = std::move(request->second);
        system.scroll_requests.erase(request);
        std::optional<std::pair<float, float>> span;
        for (std::size_t i = index + 1; i < end && !span; ++i) {
            // This container hasn't shifted its nodes yet, and an outer one has moved both alike,
            // so the difference is the place within the content.
            if (nodes[i].key == target) span = std::pair{nodes[i].y - node.y - padding, nodes[i].height};
        }
        // A virtual row without a node of its own is located by its index instead.
        if (!span) span = virtual_row_span(area, node.key, target);
        if (span) offset = minimal_scroll(span->first, span->second, h - 2.0f * padding, offset, m);
    }

    if (m > 0.0f && pointer.present && is_target) {
        const bool inside = node.rect().contains(pointer.x, pointer.y);
        if (inside && !wheel_taken && usable_wheel(pointer.wheel)) {
            // A positive wheel value scrolls towards the top. The first container under the
            // pointer with room to scroll takes the wheel, so an outer one comes before one nested
            // in it.
            offset = std::clamp(offset - WHEEL_STEP * pointer.wheel, 0.0f, m);
            wheel_taken = true;
        }
        if (pointer.pressed_now && inside && pointer.x >= node.x + node.width - THUMB_STRIP) {
            const float top = thumb_top(node.y, h, container.content_height, offset);
            const float length = thumb_length(h, container.content_height);
            // A press on the thumb keeps the pointer's distance from its top, so the thumb doesn't
            // jump. A press elsewhere in the strip grabs it by the middle, and the drag step below
            // then centres it on the pointer at once.
            const float grab = pointer.y >= top && pointer.y < top + length ? pointer.y - top : length / 2.0f;
            system.scrollbar_drag = ScrollbarDrag{.key = std::string(key), .grab = grab};
        }
    }
    if (system.scrollbar_drag && system.scrollbar_drag->key == key) {
        offset = thumb_to_offset(area, system.scrollbar_drag->grab, pointer.y);
        // Tells scroll_windows that the dragged container still exists; otherwise it would end the
        // drag.
        drag_seen = true;
    }

    store_offset(system, key, offset);
    container.offset = offset;
    const Rect clip{node.x + padding, node.y + padding, std::max(node.width - 2.0f * padding - THUMB_STRIP, 0.0f),
                    std::max(h - 2.0f * padding, 0.0f)};
    // Comes last, because the request and pointer steps above need the unshifted positions. The
    // range takes in nested nodes too.
    for (std::size_t i = index + 1; i < end; ++i) {
        nodes[i].y -= offset;
        nodes[i].clip = clip;
    }
}

void scroll_strip(UiSystem& system, std::string_view window, std::span<LayoutNode> nodes, std::size_t index,
                  const ScrollPointer& pointer, bool& wheel_taken) {
    LayoutNode& node = nodes[index];
    auto& strip = *node.widget.as<LayoutWidget::TabBar>();
    const std::size_t end = std::min(std::max(strip.end, index + 1), nodes.size());
    const bool horizontal = strip.horizontal;
    const float length = horizontal ? node.width : node.height;
    const float start = horizontal ? node.x : node.y;
    // Content that is too long by half a unit or less still counts as fitting and brings up no
    // arrows.
    const bool overflow = strip.content_extent > length + 0.5f;

    for (std::size_t i = index + 1; i < end; ++i) {
        LayoutNode& child = nodes[i];
        const auto* arrow = child.widget.as<LayoutWidget::TabArrow>();
        if (arrow == nullptr) continue;
        // Arrow 0 sits at the start of the strip and the other one at its end. They are placed
        // before the press test further down, which uses these rects.
        const float at = arrow->which == 0 ? start : start + length - ARROW_LENGTH;
        if (horizontal) {
            child.x = at;
            child.y = node.y;
            child.width = ARROW_LENGTH;
            child.height = node.height;
        } else {
            child.x = node.x;
            child.y = at;
            child.width = node.width;
            child.height = ARROW_LENGTH;
        }
        // When everything fits, a clip of zero size hides the arrow instead of removing its node.
        child.clip = overflow ? std::nullopt : std::optional<Rect>(Rect{child.x, child.y, 0.0f, 0.0f});
    }

    const float a = overflow ? ARROW_LENGTH : 0.0f;
    // Both arrows take their room from the strip. If they were 20 long, a strip of 200 would leave
    // 160, and content of 300 could scroll by 140.
    const float inner = std::max(length - 2.0f * a, 0.0f);
    const float m = max_offset(strip.content_extent, inner);
    const std::string_view key = compose_key(window, node.key);
    float offset = std::min(stored_offset(system, key), m);

    if (m > 0.0f && pointer.present && node.rect().contains(pointer.x, pointer.y)) {
        if (!wheel_taken && usable_wheel(pointer.wheel)) {
            offset = std::clamp(offset - WHEEL_STEP * pointer.wheel, 0.0f, m);
            wheel_taken = true;
        }
        if (pointer.pressed_now) {
            for (std::size_t i = index + 1; i < end; ++i) {
                const auto* arrow = nodes[i].widget.as<LayoutWidget::TabArrow>();
                if (arrow == nullptr || !nodes[i].rect().contains(pointer.x, pointer.y)) continue;
                // A press on an arrow moves by the length of the whole strip, and by no less than
                // one wheel step in a very short one.
                const float step = std::max(length, WHEEL_STEP);
                offset = std::clamp(offset + (arrow->which == 0 ? -step : step), 0.0f, m);
            }
        }
    }

    store_offset(system, key, offset);
    strip.offset = offset;
    const Rect clip = horizontal ? Rect{node.x + a, node.y, std::max(node.width - 2.0f * a, 0.0f), node.height}
                                 : Rect{node.x, node.y + a, node.width, std::max(node.height - 2.0f * a, 0.0f)};
    for (std::size_t i = index + 1; i < end; ++i) {
        LayoutNode& child = nodes[i];
        // The arrows stay in place and keep the clip set above; only the tabs move.
        if (child.widget.as<LayoutWidget::TabArrow>() != nullptr) continue;
        (horizontal ? child.x : child.y) -= offset;
        child.clip = clip;
    }
}

}  // namespace

float thumb_length(float h, float c) {
    const float ratio = std::min(h / (std::isnan(h) ? c : std::max(c, h)), 1.0f);
    // The thumb takes the visible share of the content, with a minimum of 8 or half the track if
    // that is less. A view of 200 on content of 800 gives 50; on content of 20,000 the share would
    // be 2, so it becomes 8.
    return std::max(ratio * h, std::min(h / 2.0f, 8.0f));
}

float thumb_top(float y, float h, float c, float offset) {
    const float travel = h - thumb_length(h, c);
    // Needs content taller than the view, or the divisor is zero; scroll_container calls it only
    // when there is room to scroll. With a view of 200, content of 800 and an offset of 300, the
    // thumb sits 300 / 600 * 150 = 75 below y.
    return y + offset / std::max(c - h, 0.0f) * travel;
}

float thumb_to_offset(const ScrollArea& area, float grab, float py) {
    const float h = area.viewport.height;
    const float c = area.content_height;
    const float travel = h - thumb_length(h, c);
    // A thumb that fills its track can't move, and dividing by its travel would fail. The negated
    // test covers NaN too.
    if (!(travel > 0.0f)) return 0.0f;
    // The inverse of thumb_top: the pointer less the grab is the thumb's wanted top. 75 of 150
    // units of travel give half of 600, so 300. Beyond the track's ends the offset stays at its
    // limits.
    return max_offset(c, h) * std::clamp((py - grab - area.viewport.y) / travel, 0.0f, 1.0f);
}

float minimal_scroll(float start, float extent, float view, float offset, float max) {
    // The smallest offset that shows the end of the span; its start is the largest. In a view of
    // 100, a row from 250 to 270 gives 170 to 250, so an offset of 0 moves to 170 and one of 200
    // stays. A span taller than the view makes both bounds its start, and the outer min keeps them
    // in order for a negative view.
    const float lo = std::min(start + std::min(extent, std::max(view, 0.0f)) - view, start);
    return std::clamp(std::clamp(offset, lo, start), 0.0f, max);
}

void store_offset(UiSystem& system, std::string_view key, float offset) {
    auto found = system.scroll_offsets.find(key);
    // Zero, negative and NaN offsets are kept as no entry at all, which reads back as 0.
    if (!(offset > 0.0f)) {
        if (found != system.scroll_offsets.end()) system.scroll_offsets.erase(found);
    } else if (found != system.scroll_offsets.end()) {
        found->second = offset;
    } else {
        system.scroll_offsets.emplace(std::string(key), offset);
    }
}

void follow_thumb_and_requests(UiSystem& system, const ScrollPointer& pointer) {
    if (system.scrollbar_drag && pointer.present && pointer.button_down) {
        const auto area = system.scroll_areas.find(system.scrollbar_drag->key);
        if (area != system.scroll_areas.end()) {
            const std::string key = system.scrollbar_drag->key;
            store_offset(system, key, thumb_to_offset(area->second, system.scrollbar_drag->grab, pointer.y));
        }
    }
    if (system.scroll_requests.empty()) return;
    // Taken out of the system first, so that requests put back in the loop don't change the map
    // being walked.
    auto pending = std::move(system.scroll_requests);
    system.scroll_requests.clear();
    for (auto& [key, target] : pending) {
        const auto area = system.scroll_areas.find(key);
        const std::size_t slash = key.find('/');
        std::optional<std::pair<float, float>> span;
        if (area != system.scroll_areas.end() && slash != std::string::npos) {
            // The key is the window's name, a slash and the container's own key; targets are named
            // below the latter.
            span = virtual_row_span(area->second, std::string_view(key).substr(slash + 1), target);
        }
        if (!span) {
            // Kept for scroll_container, which can also look for the target among the laid-out
            // nodes.
            system.scroll_requests.emplace(key, std::move(target));
            continue;
        }
        const ScrollArea& a = area->second;
        const float m = max_offset(a.content_height, a.viewport.height);
        const float offset = std::min(stored_offset(system, key), m);
        store_offset(system, key,
                     minimal_scroll(span->first, span->second, a.viewport.height - 2.0f * a.padding, offset, m));
    }
}

bool scroll_windows(UiSystem& system, std::span<input::OpenWindow> windows, std::size_t first,
                    std::optional<std::size_t> target, const ScrollPointer& pointer) {
    bool container_wheel = false;
    bool drag_seen = false;
    for (std::size_t w = first; w < windows.size(); ++w) {
        auto& nodes = windows[w].layout.nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].widget.kind() == LaidOutKind::Scroll) {
                scroll_container(system, windows[w].name, nodes, i, target == w, pointer, container_wheel, drag_seen);
            }
        }
    }
    // Ends a drag whose container didn't turn up in the windows just handled. Without a pointer
    // the drag is left as it is.
    if (pointer.present && !drag_seen) system.scrollbar_drag.reset();
    // Strips have a wheel flag of their own, so one under the pointer can scroll even if a
    // container took the wheel. They come after all containers, when the strips inside those have
    // reached their final place.
    bool strip_wheel = false;
    for (std::size_t w = first; w < windows.size(); ++w) {
        auto& nodes = windows[w].layout.nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].widget.kind() == LaidOutKind::Tabs) {
                scroll_strip(system, windows[w].name, nodes, i, pointer, strip_wheel);
            }
        }
    }
    return container_wheel || strip_wheel;
}

}  // namespace quillon_ui::system::scroll
