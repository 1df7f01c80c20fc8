/*
 * Answers small questions about laid-out nodes and definitions: what can be seen or focused, what
 * semantics report, how tracks and decimals are derived, and which window or tab a name means. The
 * functions keep no state between calls and work only from their arguments. Messages about unknown
 * tab names go into a set supplied by the caller.
 */
#include "quillon_ui/system/node_rules.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {
// The part inside the clip needs a positive area, so a node that merely touches the clip's edge is
// hidden. Without a clip even a node of zero size counts as visible.
bool visible_in_clip(const LaidOutNode& node) {
    if (!node.clip) return true;
    const Rect visible = clip_rect(node.rect, *node.clip);
    return visible.width > 0.0f && visible.height > 0.0f;
}

bool node_is_focusable(const LaidOutNode& node) {
    const KindTraits& traits = kind_traits(node.kind);
    // A row that has its text stays focusable when it is scrolled out of the clip; a row without
    // text must be visible.
    if (traits.row) {
        const auto& text = node.kind == LaidOutKind::TableRow ? node.table_row_text : node.tree_row_text;
        return text.has_value() || visible_in_clip(node);
    }
    if (!visible_in_clip(node)) return false;
    // A kind with no state flag also reads second_flag here, which is why the next line tests for
    // None before using the state.
    const bool state = traits.flag == StateFlag::First ? node.first_flag : node.second_flag;
    return rule_holds(traits.focus, traits.flag != StateFlag::None && state);
}

std::optional<SemanticRecord> semantics_node(const LaidOutNode& node) {
    // The record reports the part that can be seen, not the node's full rectangle, and a node
    // clipped away entirely gives no record.
    Rect rect = node.rect;
    if (node.clip) {
        rect = clip_rect(node.rect, *node.clip);
        if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) return std::nullopt;
    }
    SemanticRecord record;
    record.id = node.id;
    record.label = node.label;
    if (node.kind == LaidOutKind::Button) record.value = node.kind_text;
    // The table is indexed by the kind's number, so its entries must follow the order of
    // LaidOutKind.
    record.role = ROLE_NAMES[static_cast<std::size_t>(node.kind)];
    record.x = rect.x;
    record.y = rect.y;
    record.width = rect.width;
    record.height = rect.height;
    return record;
}

bool tab_node_has_id_prefix(std::string_view prefix, const LaidOutNode& node) {
    return node.kind == LaidOutKind::Tab && std::string_view(node.id).starts_with(prefix);
}

// On a Tab node, kind_text is what is compared with the tab's id.
bool tab_node_is(std::string_view tab_id, const LaidOutNode& node) {
    return node.kind == LaidOutKind::Tab && node.kind_text == tab_id;
}

std::optional<std::size_t> tab_order_position(std::span<const std::size_t> shown, std::span<const def::TabDef> tabs,
                                              TextSet& messages, std::string_view order_path, std::string_view name) {
    // Returns a position in shown, not a definition index. With tabs a, b, c and shown {0, 2}, "c"
    // gives 1, hidden "b" gives nothing without a message, and undefined "x" gives nothing and a
    // message.
    for (std::size_t position = 0; position < shown.size(); ++position) {
        if (tabs[shown[position]].id == name) return position;
    }
    const bool defined = std::any_of(tabs.begin(), tabs.end(), [&](const def::TabDef& tab) { return tab.id == name; });
    if (!defined) {
        std::string message = "tab order '";
        message.append(order_path).append("' names unknown tab '").append(name).append("'");
        if (!messages.contains(message)) messages.insert(std::move(message));
    }
    return std::nullopt;
}

// Gives each track a minimum and a maximum. Fixed 40 becomes 40 to 40, Flex 2 becomes 0 to a
// fraction of 2, and MinMax of 50 and Flex 1 becomes 50 to a fraction of 1.
TrackSizing grid_track_sizing(const def::Track& track) {
    using def::Track;
    const auto pixels = [](float v) { return TrackSize{TrackSize::Kind::Length, v}; };
    const auto fraction = [](float v) { return TrackSize{TrackSize::Kind::Fraction, v}; };
    const TrackSize automatic{TrackSize::Kind::Auto, 0.0f};
    if (const auto* fixed = std::get_if<Track::Fixed>(&track.value)) return {pixels(fixed->size), pixels(fixed->size)};
    if (const auto* flex = std::get_if<Track::Flex>(&track.value)) return {pixels(0.0f), fraction(flex->weight)};
    if (const auto* minmax = std::get_if<Track::MinMax>(&track.value)) {
        const Track& max = *minmax->max;
        if (const auto* fixed = std::get_if<Track::Fixed>(&max.value))
            return {pixels(minmax->min), pixels(fixed->size)};
        if (const auto* flex = std::get_if<Track::Flex>(&max.value))
            return {pixels(minmax->min), fraction(flex->weight)};
        // A maximum that is neither Fixed nor Flex, a nested MinMax among them, is treated as
        // automatic.
        return {pixels(minmax->min), automatic};
    }
    return {automatic, automatic};
}

std::uint32_t decimals_for_step(double step) {
    // The nearest whole number, not the one toward zero: a step with n decimals often comes
    // out just below a whole number after n multiplications (0.57 × 100 is 56.99999999999999).
    // A nearest whole number of 0 does not count (unless the step is 0): a step below the
    // tolerance, such as 1e-12, is not whole but has more decimals than are shown.
    double scaled = step;
    // Counts the multiplications by ten until the step is whole: 0.25 and 2.5 are not, 25 is, so
    // the answer is 2. A step that does not become whole, such as one third, gets the maximum.
    for (std::uint32_t n = 0; n < MAX_DERIVED_DECIMALS; ++n) {
        const double whole = std::round(scaled);
        if (std::abs(scaled - whole) <= 1e-9 && (whole != 0.0 || scaled == 0.0)) return n;
        scaled *= 10.0;
    }
    return MAX_DERIVED_DECIMALS;
}

std::uint64_t numeric_decimals(const def::NumericUpDown& field) {
    // An explicit count is capped by a limit of its own; the step matters only when no count is
    // given.
    if (field.decimals) return std::min(*field.decimals, MAX_NUMERIC_DECIMALS);
    return decimals_for_step(field.step);
}

std::optional<std::string> first_known_window(std::span<const std::string> names, const WindowMap& windows) {
    // The order of names decides which window is found, not the order of the map.
    for (const std::string& name : names) {
        if (windows.contains(name)) return name;
    }
    return std::nullopt;
}

std::optional<std::string> first_name_in(std::span<const std::string> names, const TextSet& set) {
    for (const std::string& name : names) {
        if (set.contains(name)) return name;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> window_focus_pair(const WindowMap& windows,
                                                                     std::string_view window) {
    const auto entry = windows.find(window);
    // Callers must make sure the window is loaded; an absent focus, by contrast, is a normal empty
    // result.
    if (entry == windows.end()) quillon::panic("window_focus_pair of a window that is not loaded: {}", window);
    if (!entry->second.def.focus) return std::nullopt;
    return std::pair<std::string, std::string>(entry->first, *entry->second.def.focus);
}

}  // namespace quillon_ui::system
