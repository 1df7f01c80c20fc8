#pragma once
// What the common model bindings of a node mean each frame, and how many items a
// repeated node (a for-each, a table, a tree) shows.
//
//   - `visible`: hidden only while the model holds the Bool false; any other value shows
//     the node; an absent path shows it and is recorded as missing.
//   - `enabled`: disabled only while the model holds false; a Bool is never recorded as
//     missing; another kind of value or an absent path leaves the node enabled and is
//     recorded.
//   - `state`: "disabled" while the node is disabled; else a text (not empty), a number as
//     `format_number` prints it, or "true" / "false"; a list, a pair or an absent path
//     names no state and is recorded.
//
// Repeated items are capped: a definition cannot make a node repeat without bound.

#include "quillon_ui/def/node.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// Whether a node with this `visible` binding is shown.
bool binding_visible(const model::UiModel& model, const def::OptionalText& visible, TextSet& missing);

/// Whether a node with this `enabled` binding is enabled.
bool binding_enabled(const model::UiModel& model, const def::OptionalText& enabled, TextSet& missing);

/// The style state of `node` ("disabled", or the value at its `state` path), or none.
std::optional<std::string> node_state(const model::UiModel& model, const def::NodeDef& node, TextSet& missing);

/// The most items one repeated node shows when its definition sets no smaller limit.
inline constexpr std::uint64_t MAX_REPEATED_ITEMS = 10'000;

/// The number of items of a repeated node.
struct RepeatCount {
    /// How many the node shows.
    std::uint64_t shown = 0;
    /// How many the model asks for (a list's length, or a non-negative number's whole part,
    /// saturating).
    std::uint64_t asked = 0;
    /// True when `cap` cut `asked` down.
    bool capped = false;
};

/// The items at `items`: a List gives its length, a Number of 0 or more its whole part;
/// anything else (absent, negative, NaN, another kind) gives 0 and records the path. The
/// count is limited to `limit` (a definition's own maximum) and to `cap`.
RepeatCount count_repeated_items(const model::UiModel& model, std::string_view items, TextSet& missing,
                                 std::optional<std::uint64_t> limit = std::nullopt,
                                 std::uint64_t cap = MAX_REPEATED_ITEMS);

/// The diagnostic of a capped repetition: "window {}: '{}' repeats {} items; only the first
/// {} are shown" (window, items path, asked, shown).
std::string repeat_cap_message(std::string_view window, std::string_view items, const RepeatCount& count);

}  // namespace quillon_ui::system
