/*
 * Runs the single field edit kept in `system.text_edit`, from the press or focus that starts it to
 * the key or press that ends it. text_focus_at_press and focus_for_typing fill that state from the
 * model, and edit_focused_field then applies each frame's input to it. `mode` decides how changes
 * leave: a text input sends them at once, while typed digits wait in the edit until
 * commit_numeric_edit parses them. A numeric edit must therefore be committed before another edit
 * replaces it, or the typed number is lost.
 */
#include "system/input/text_entry.hpp"

#include "system/input/values.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

namespace {

// Has to agree with what append_utf8 writes, because apply_edit_input adds these sizes up to keep
// the text within its byte bound.
std::size_t utf8_size(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000 || c > 0x10FFFF) return 3;  // non-scalar values are written as U+FFFD
    return 4;
}

// The message contains the address, so each field is noted at most once in the set.
void note_cut(TextSet& diagnostics, std::string_view address) {
    std::string message =
        fmt::format("text field '{}' holds at most {} bytes; longer input was cut", address, MAX_FIELD_BYTES);
    if (!diagnostics.contains(message)) diagnostics.insert(std::move(message));
}

// Looks at single characters only, so a numeric field can hold text that is no number, such as
// "1-e"; parsing at commit decides. For text, the ranges left out are the control characters below
// 0x20 and from 0x7F to 0x9F.
bool accepted(char32_t c, bool numeric) {
    if (numeric) return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

std::u32string decode(std::string_view text) {
    std::u32string chars;
    chars.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) chars.push_back(quillon::next_utf8(text, &offset));
    return chars;
}

// Missing decimals count as 0, and the cap is the one numeric_edit uses, so stepping formats with
// as many digits as the first text had.
NumericParams numeric_params(const TextEditState& edit) {
    return {edit.min, edit.max, edit.step, std::min(edit.decimals.value_or(0), MAX_FIXED_DIGITS)};
}

const model::UiValue* model_value(const model::UiModel& model, std::string_view path) {
    return model::model_get(model, path);
}

std::string model_text(const model::UiModel& model, std::string_view path) {
    const model::UiValue* value = model_value(model, path);
    const auto* text = value ? value->as<model::UiValue::Text>() : nullptr;
    return text ? text->text : std::string();
}

std::string_view window_of(std::string_view address) {
    const std::optional<AddressParts> parts = split_address(address);
    return parts ? parts->window : std::string_view();
}

}  // namespace

bool bound_field_text(std::string& text) {
    if (text.size() <= MAX_FIELD_BYTES) return false;
    // text[end] is the first byte to be cut off, and it exists because the text is longer than the
    // bound. If a three-byte character starts at 65535, byte 65536 is a continuation byte, so
    // `end` steps back to 65535 and the whole character goes.
    std::size_t end = MAX_FIELD_BYTES;
    // Back to the first byte of the character that crosses the bound.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

EditOutcome apply_edit_input(TextEditState& edit, std::string_view typed, std::span<const EditKey> keys) {
    EditOutcome outcome;
    if (typed.empty() && keys.empty()) {
        // Nothing to do in most frames of an edit: no decoding, no allocation.
        edit.caret = std::min<std::uint64_t>(edit.caret, quillon::utf8_length(edit.text));
        return outcome;
    }
    const bool numeric = edit.mode != TEXT_MODE;
    std::u32string chars = decode(edit.text);
    // The caret counts characters, not bytes, so it can index the decoded text directly. It is
    // clamped in case it lies past the end.
    std::size_t caret = static_cast<std::size_t>(std::min<std::uint64_t>(edit.caret, chars.size()));
    std::size_t bytes = edit.text.size();
    for (std::size_t offset = 0; offset < typed.size();) {
        const char32_t c = quillon::next_utf8(typed, &offset);
        // A refused character is skipped and the rest still tried, so pasting "1a2" into a numeric
        // field with room gives "12".
        if (!accepted(c, numeric) || chars.size() >= edit.limit) continue;
        if (bytes + utf8_size(c) > MAX_FIELD_BYTES) {
            outcome.cut = true;
            continue;
        }
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(caret), c);
        bytes += utf8_size(c);
        ++caret;
    }
    // Keys act after all typed text, so a Backspace in the same frame removes the character just
    // typed.
    for (const EditKey key : keys) {
        switch (key) {
            case EditKey::Backspace:
                if (caret > 0) chars.erase(--caret, 1);
                break;
            case EditKey::Delete:
                if (caret < chars.size()) chars.erase(caret, 1);
                break;
            case EditKey::Left: caret -= caret > 0 ? 1 : 0; break;
            case EditKey::Right: caret += caret < chars.size() ? 1 : 0; break;
            case EditKey::Home: caret = 0; break;
            case EditKey::End: caret = chars.size(); break;
            // Enter, Escape and Tab are only noted here; the caller acts on them once the new text
            // is in place.
            case EditKey::Enter: outcome.enter = true; break;
            case EditKey::Escape: outcome.escape = true; break;
            case EditKey::Tab: outcome.tab = true; break;
        }
    }
    std::string text;
    text.reserve(bytes);
    for (const char32_t c : chars) quillon::append_utf8(text, c);
    // Compares the results, so typing a character and deleting it in one frame counts as no
    // change.
    outcome.changed = text != edit.text;
    edit.text = std::move(text);
    edit.caret = caret;
    return outcome;
}

TextEditState text_input_edit(std::string_view window, const LayoutNode& node, const model::UiModel& model,
                              TextSet& diagnostics) {
    const auto& input = *node.widget.as<LayoutWidget::TextInput>();
    TextEditState edit;
    edit.key = node_address(window, node.key);
    edit.path = input.value_path;
    edit.text = model_text(model, input.value_path);
    // The cut comes before the caret is set, so the caret lies at the end of the shortened text.
    if (bound_field_text(edit.text)) note_cut(diagnostics, edit.key);
    edit.mode = TEXT_MODE;
    edit.caret = quillon::utf8_length(edit.text);
    edit.limit = input.max_chars;
    return edit;
}

void focus_for_typing(UiSystem& system, std::string_view window, const LayoutNode& node, const model::UiModel& model,
                      UiEvents& events) {
    std::string address = node_address(window, node.key);
    // An edit already running on this field keeps its text and caret; building it anew would move
    // the caret to the end.
    if (system.text_edit && system.text_edit->key == address) {
        system.focused_node = std::move(address);
        return;
    }
    if (system.text_edit && system.text_edit->mode != TEXT_MODE) commit_numeric_edit(system, model, events);
    system.text_edit = text_input_edit(window, node, model, system.ui_diagnostics);
    system.focused_node = std::move(address);
}

TextEditState numeric_edit(std::string_view window, const LayoutNode& node, const model::UiModel& model) {
    const auto& field = *node.widget.as<LayoutWidget::NumericField>();
    TextEditState edit;
    edit.key = node_address(window, node.key);
    edit.path = field.value_path;
    edit.min = field.min;
    edit.max = field.max;
    edit.step = field.step;
    edit.decimals = field.decimals;
    // The look's number shares `mode` with TEXT_MODE, so no numeric look may have that value.
    edit.mode = static_cast<std::uint8_t>(field.look);
    edit.limit = NUMERIC_TEXT_LIMIT;
    if (const std::optional<double> value = model_number(model, field.value_path)) {
        edit.text = format_fixed(*value, std::min(field.decimals, MAX_FIXED_DIGITS));
    }
    edit.caret = quillon::utf8_length(edit.text);
    return edit;
}

void commit_numeric_edit(UiSystem& system, const model::UiModel& model, UiEvents& events) {
    // Taking the edit out first ends it on each path below, also when the text does not parse and
    // nothing is sent.
    std::optional<TextEditState> taken = std::exchange(system.text_edit, std::nullopt);
    if (!taken || taken->mode == TEXT_MODE) return;
    const std::optional<double> parsed = parse_decimal(taken->text);
    if (!parsed) return;
    const NumericTarget target{taken->key, window_of(taken->key), taken->path};
    set_number(target, numeric_params(*taken), model, *parsed, system.ui_diagnostics, events);
}

namespace {

/// The clear button of a text input: a square of the style's line height at the field's
/// right edge less its padding, centred vertically.
Rect clear_button(const LayoutNode& node) {
    const ComputedStyle& style = *node.widget.style();
    const float side = style_line_height(style);
    // With x 100, width 200, padding 4 and side 16 the button starts at 280; in a height of 24 it
    // sits 4 below the top.
    return {node.x + node.width - style.padding - side, node.y + (node.height - side) * 0.5f, side, side};
}

}  // namespace

void text_focus_at_press(UiSystem& system, std::span<const OpenWindow> windows, const PressPoint& press,
                         const model::UiModel& model, UiEvents& events) {
    std::optional<TextEditState> target;
    bool clear = false;
    if (press.hit.window && press.hit.node) {
        const OpenWindow& window = windows[*press.hit.window];
        const LayoutNode& node = window.layout.nodes[*press.hit.node];
        if (const auto* input = node.widget.as<LayoutWidget::TextInput>()) {
            target = text_input_edit(window.name, node, model, system.ui_diagnostics);
            const bool editing_it = system.text_edit && system.text_edit->key == target->key;
            // For the field being edited its own text counts, since the model's text may differ
            // from it.
            const bool shows_text = editing_it ? !system.text_edit->text.empty() : !target->text.empty();
            clear = shows_text && input->clearable && press.pointer &&
                    clear_button(node).contains((*press.pointer)[0], (*press.pointer)[1]);
        } else if (const auto* field = node.widget.as<LayoutWidget::NumericField>(); field && press.pointer) {
            const float px = (*press.pointer)[0];
            bool in_text = true;
            if (field->look == def::NumericLook::Buttons) {
                // Each button is as wide as the field is high, but at most half its width. A 120
                // by 24 field has text from 24 up to 96; a 30 by 24 one gets 15 per button and no
                // text area.
                const float b = std::min(node.height, node.width * 0.5f);
                const float left = node.x + b;
                in_text = px >= left && px < left + std::max(node.width - 2.0f * b, 0.0f);
            }
            // A press on a button leaves `target` empty, so below it ends a running edit, even one
            // of this same field.
            if (in_text) target = numeric_edit(window.name, node, model);
        }
    }
    // Must run before the edit is reset or replaced, as commit_numeric_edit reads the typed text
    // from it.
    if (system.text_edit && system.text_edit->mode != TEXT_MODE && (!target || target->key != system.text_edit->key)) {
        commit_numeric_edit(system, model, events);
    }
    if (!target) {
        system.text_edit.reset();
    } else if (!system.text_edit || system.text_edit->key != target->key) {
        system.text_edit = std::move(*target);
    }
    // By now `system.text_edit` is the pressed field, whether its edit is new or was already
    // running.
    if (clear && system.text_edit) {
        system.text_edit->text.clear();
        system.text_edit->caret = 0;
        events.push_back(
            {UiEvent::TextEdited{std::string(window_of(system.text_edit->key)), system.text_edit->path, ""}});
    }
}

void edit_focused_field(UiSystem& system, std::span<const OpenWindow> windows, const UiKeyboardInput& input,
                        const model::UiModel& model, UiEvents& events) {
    if (!system.text_edit) return;
    const LayoutNode* node = find_node(windows, system.text_edit->key).node;
    if (node == nullptr || !interactive(*node) || (node->clip && !overlaps(node->rect(), *node->clip))) {
        system.text_edit.reset();
        return;
    }
    // This refers into `system.text_edit`, so it must not be used once the edit is reset or
    // committed.
    TextEditState& edit = *system.text_edit;
    const EditOutcome outcome = apply_edit_input(edit, input.typed, input.edit_keys);
    if (outcome.cut) note_cut(system.ui_diagnostics, edit.key);
    const std::string window(window_of(edit.key));
    if (edit.mode == TEXT_MODE) {
        // The change goes out before the submit, so a receiver working in order has the final text
        // first.
        if (outcome.changed) events.push_back({UiEvent::TextEdited{window, edit.path, edit.text}});
        if (outcome.enter) {
            events.push_back({UiEvent::TextSubmitted{window, edit.path, edit.text}});
            system.text_edit.reset();
        } else if (outcome.escape || outcome.tab) {
            system.text_edit.reset();
        }
        return;
    }
    if (edit.mode == static_cast<std::uint8_t>(def::NumericLook::Compact)) {
        double steps = 0.0;
        for (const NavCommand command : input.commands) {
            const double one = input.shift ? 10.0 : 1.0;
            if (command == NavCommand::Up) steps += one;
            if (command == NavCommand::Down) steps -= one;
        }
        const NumericParams params = numeric_params(edit);
        if (steps != 0.0 && check_numeric_range(params, edit.key, system.ui_diagnostics)) {
            // Steps start from the typed text, else the model's number, else the minimum. With
            // "2.5" and step 0.5, Up with shift adds 10 * 0.5 and gives 7.5 before snapping.
            const double base = parse_decimal(edit.text).value_or(model_number(model, edit.path).value_or(params.min));
            if (const std::optional<double> value = snap_number(params, base + steps * params.step)) {
                edit.text = format_fixed(*value, params.decimals);
                edit.caret = quillon::utf8_length(edit.text);
                // A step is sent without waiting for the commit, so a later Escape does not take
                // it back.
                if (model_number(model, edit.path) != value) {
                    events.push_back({UiEvent::NumberSet{*value, window, edit.path}});
                }
            }
        }
    }
    // Comes after the steps, so Enter in the same frame commits the stepped text. Enter and Tab
    // win over Escape.
    if (outcome.enter || outcome.tab) {
        commit_numeric_edit(system, model, events);
    } else if (outcome.escape) {
        system.text_edit.reset();
    }
}

}  // namespace quillon_ui::system::input
