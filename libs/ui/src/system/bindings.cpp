/*
 * Evaluates a node's bindings against the model and works out how many items a repeated node
 * shows. Every lookup goes through model_get, so an active read recorder sees it. A binding that
 * cannot be used falls back to a default and its path goes into the caller's missing set, so a bad
 * path never stops a frame.
 */
#include "system/bindings.hpp"

#include "quillon_ui/system/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {

using model::UiValue;

// An unset binding means visible and reads nothing. A value of another kind is accepted without
// being recorded, unlike in binding_enabled.
bool binding_visible(const model::UiModel& model, const def::OptionalText& visible, TextSet& missing) {
    if (!visible) return true;
    const UiValue* value = model::model_get(model, *visible);
    if (value == nullptr) {
        record_missing_binding(missing, *visible);
        return true;
    }
    const auto* flag = value->as<UiValue::Bool>();
    return flag == nullptr || flag->value;
}

bool binding_enabled(const model::UiModel& model, const def::OptionalText& enabled, TextSet& missing) {
    if (!enabled) return true;
    const UiValue* value = model::model_get(model, *enabled);
    const auto* flag = value ? value->as<UiValue::Bool>() : nullptr;
    if (flag != nullptr) return flag->value;
    record_missing_binding(missing, *enabled);
    return true;
}

std::optional<std::string> node_state(const model::UiModel& model, const def::NodeDef& node, TextSet& missing) {
    // Disabled overrides the state binding. The state path is then not looked up at all, so it is
    // neither recorded as missing nor listed as a read.
    if (!binding_enabled(model, node.enabled(), missing)) return std::string("disabled");
    const def::OptionalText& state = node.state();
    if (!state) return std::nullopt;
    const UiValue* value = model::model_get(model, *state);
    if (value != nullptr) {
        if (const auto* text = value->as<UiValue::Text>()) {
            // An empty text is a valid way to say "no state", so it returns before the path would
            // be recorded.
            if (text->text.empty()) return std::nullopt;
            return text->text;
        }
        if (const auto* number = value->as<UiValue::Number>()) return format_number(number->value);
        if (const auto* flag = value->as<UiValue::Bool>()) return std::string(flag->value ? "true" : "false");
    }
    record_missing_binding(missing, *state);
    return std::nullopt;
}

RepeatCount count_repeated_items(const model::UiModel& model, std::string_view items, TextSet& missing,
                                 std::optional<std::uint64_t> limit, std::uint64_t cap) {
    RepeatCount count;
    const UiValue* value = model::model_get(model, items);
    if (const auto* list = value ? value->as<UiValue::List>() : nullptr) {
        count.asked = list->items.size();
    } else if (const auto* number = value ? value->as<UiValue::Number>() : nullptr;
               number != nullptr && number->value >= 0.0) {
        // 2^64 and more saturate.
        count.asked = number->value >= 18446744073709551616.0 ? UINT64_MAX
                                                              : static_cast<std::uint64_t>(std::trunc(number->value));
    } else {
        // NaN lands here together with negative numbers, since NaN >= 0.0 is false.
        record_missing_binding(missing, items);
        return count;
    }
    // The definition's limit comes before the cap, and only the cap sets capped. With the default
    // cap, 25000 items and a limit of 500 show 500 uncapped; without a limit they show 10000 and
    // capped is true.
    count.shown = limit ? std::min(count.asked, *limit) : count.asked;
    if (count.shown > cap) {
        count.shown = cap;
        count.capped = true;
    }
    return count;
}

std::string repeat_cap_message(std::string_view window, std::string_view items, const RepeatCount& count) {
    return fmt::format("window {}: '{}' repeats {} items; only the first {} are shown", window, items, count.asked,
                       count.shown);
}

}  // namespace quillon_ui::system
