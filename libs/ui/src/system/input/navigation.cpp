/*
 * Answers where keyboard focus goes next, without changing any state: callers pass the focusable
 * nodes and get back a position in that same span, or nothing. The directional search compares
 * node centres, tab stepping first gathers the heads of one bar and then moves within that list,
 * and row keys are matched against the scroll containers in turn. An empty result means there is
 * no move.
 */
#include "system/input/navigation.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

namespace {

/// A key whose integer order is the IEEE-754 total order of the float.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Flipping the low 31 bits of a negative value reverses the order of the negatives, so -2.0
    // sorts below -1.0. Negative zero becomes -1, just under positive zero at 0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

struct Axes {
    float primary = 0.0f;
    float secondary = 0.0f;
};

// Turns an offset between centres into a distance ahead, positive in the command's direction, and
// a sideways distance whose sign the caller drops.
Axes axes_for(NavCommand command, float dx, float dy) {
    switch (command) {
        case NavCommand::Up:
        case NavCommand::Previous: return {-dy, dx};
        case NavCommand::Down:
        case NavCommand::Next: return {dy, dx};
        case NavCommand::Right: return {dx, dy};
        default: return {-dx, dy};
    }
}

}  // namespace

std::optional<std::size_t> find_in_direction(Focusables focusables, std::size_t current, NavCommand command) {
    const LayoutNode& from = *focusables[current];
    const float cx = from.x + from.width * 0.5f;
    const float cy = from.y + from.height * 0.5f;
    std::optional<std::size_t> best;
    std::int32_t best_score = 0;
    for (std::size_t k = 0; k < focusables.size(); ++k) {
        if (k == current) continue;
        const LayoutNode& node = *focusables[k];
        const Axes axes = axes_for(command, node.x + node.width * 0.5f - cx, node.y + node.height * 0.5f - cy);
        // Written as a negated comparison so that a NaN distance is skipped as well.
        if (!(axes.primary > 0.5f)) continue;
        // A node 30 ahead and 10 aside scores 50 and loses to one 45 straight ahead.
        const std::int32_t score = total_order_key(axes.primary + 2.0f * std::fabs(axes.secondary));
        if (!best || score < best_score) {
            best = k;
            best_score = score;
        }
    }
    return best;
}

namespace {

/// The decimal row index at the start of `digits` (up to a '.' or the end).
std::optional<std::uint64_t> parse_row_index(std::string_view digits) {
    digits = digits.substr(0, digits.find('.'));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap: after 1844674407370955161 a digit 5
        // still fits, a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<VirtualRowKey> parse_virtual_row_key(std::span<const LayoutNode> nodes, std::string_view key) {
    for (const LayoutNode& node : nodes) {
        const auto* scroll = node.widget.as<LayoutWidget::Scroll>();
        if (scroll == nullptr || !scroll->virtual_rows) continue;
        // The length test comes first to keep the index of the '.' test in range. The '.' keeps
        // `list1.3` from matching a container `list`.
        if (key.size() <= node.key.size() || !key.starts_with(node.key) || key[node.key.size()] != '.') continue;
        const std::optional<std::uint64_t> index = parse_row_index(key.substr(node.key.size() + 1));
        // With 10 rows in `list`, `list.7.label` gives row 7, while `list.12` moves on to the next
        // container.
        if (index && *index < scroll->virtual_rows->count) return VirtualRowKey{node.key, *index};
    }
    return std::nullopt;
}

std::vector<std::size_t> same_bar_tabs(Focusables focusables, const LayoutNode& tab) {
    std::vector<std::size_t> positions;
    const auto* head = tab.widget.as<LayoutWidget::Tab>();
    if (head == nullptr) return positions;
    for (std::size_t k = 0; k < focusables.size(); ++k) {
        const auto* other = focusables[k]->widget.as<LayoutWidget::Tab>();
        if (other != nullptr && other->value_path == head->value_path) positions.push_back(k);
    }
    return positions;
}

std::optional<std::size_t> tab_bar_target(Focusables focusables, std::size_t current, NavCommand command) {
    const std::vector<std::size_t> bar = same_bar_tabs(focusables, *focusables[current]);
    std::size_t p = 0;
    while (p < bar.size() && bar[p] != current) ++p;
    // Also covers a current node that is no tab head: its bar is empty, so `front` and `back`
    // below are not reached.
    if (p == bar.size()) return std::nullopt;
    std::optional<std::size_t> target;
    switch (command) {
        case NavCommand::Left:
        case NavCommand::Up:
            if (p > 0) target = bar[p - 1];
            break;
        case NavCommand::Right:
        case NavCommand::Down:
            if (p + 1 < bar.size()) target = bar[p + 1];
            break;
        case NavCommand::First: target = bar.front(); break;
        case NavCommand::Last: target = bar.back(); break;
        default: break;
    }
    // First on the first head lands here. An empty target differs from `current` and is returned
    // as none.
    if (target == current) return std::nullopt;
    return target;
}

}  // namespace quillon_ui::system::input
