#pragma once
// Typing into a text input or into the text area of a numeric up-down. A press on such a
// field starts editing it (a press elsewhere ends the edit, committing a numeric one); each
// frame the typed text and the edit keys change the text and the caret (in characters),
// and every change of a text input leaves at once as `TextEdited`; Enter submits a text
// input and commits a numeric field, Tab leaves or commits, Escape leaves.
//
// A field holds at most `MAX_FIELD_BYTES` bytes of UTF-8 whatever its character limit:
// longer input, and a longer model text taken into a field, is cut at a character boundary
// and the cut noted once in the UI diagnostics.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/keys.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system::input {

/// The most bytes the text of one field holds.
inline constexpr std::size_t MAX_FIELD_BYTES = 64 * 1024;

/// The most characters a numeric field's text holds.
inline constexpr std::uint64_t NUMERIC_TEXT_LIMIT = 24;

/// `TextEditState::mode` of a text input.
inline constexpr std::uint8_t TEXT_MODE = 2;

/// Cuts `text` to at most `MAX_FIELD_BYTES` at a character boundary; true when it cut.
bool bound_field_text(std::string& text);

/// The keys that end or submit an edit, as one frame's edit keys noted them.
struct EditOutcome {
    bool enter = false;
    bool escape = false;
    bool tab = false;
    /// Typed text was dropped because the field holds `MAX_FIELD_BYTES`.
    bool cut = false;
    /// The text differs from the one before.
    bool changed = false;
};

/// Applies one frame's typed text and edit keys to the edit's text and caret: accepted
/// characters (a text input takes all but control characters, a numeric field digits,
/// '+', '-', '.', 'e' and 'E') are inserted at the caret while the text is below its limit,
/// then Backspace, Delete, Left, Right, Home and End act in order.
EditOutcome apply_edit_input(TextEditState& edit, std::string_view typed, std::span<const EditKey> keys);

/// Where the pointer pressed: the hit of this frame and the pointer, when present.
struct PressPoint {
    PointerHit hit{};
    std::optional<std::array<float, 2>> pointer{};
};

/// The text focus of a press: a press on a text input, or on the text area of a numeric
/// up-down, starts editing it (a press on the clear button of a clearable input that shows
/// text also empties it with `TextEdited`); any other press ends the edit. A numeric edit
/// the press leaves is committed first.
void text_focus_at_press(UiSystem& system, std::span<const OpenWindow> windows, const PressPoint& press,
                         const model::UiModel& model, UiEvents& events);

/// One frame of editing the field in `system.text_edit`, when there is one. `windows` are
/// the windows taking part in input: an edit whose field is not among them, is not
/// interactive or is clipped away ends without commit.
void edit_focused_field(UiSystem& system, std::span<const OpenWindow> windows, const UiKeyboardInput& input,
                        const model::UiModel& model, UiEvents& events);

/// Ends the edit; a numeric edit whose text parses sends its snapped value as `NumberSet`
/// unless the model holds it already.
void commit_numeric_edit(UiSystem& system, const model::UiModel& model, UiEvents& events);

/// A text edit of the text input `node` of `window`: its model text (cut to
/// `MAX_FIELD_BYTES`, noted in `diagnostics`), the caret at its end, its character limit.
TextEditState text_input_edit(std::string_view window, const layout::LayoutNode& node, const model::UiModel& model,
                              TextSet& diagnostics);

/// Gives the text input `node` of `window` the focus and starts editing it (as a press on
/// it does), unless it is being edited already; a numeric edit of another field is
/// committed first.
void focus_for_typing(UiSystem& system, std::string_view window, const layout::LayoutNode& node,
                      const model::UiModel& model, UiEvents& events);

/// A text edit of the numeric up-down `node` of `window`: the model's Number formatted with
/// the field's decimals (empty when absent), the caret at its end.
TextEditState numeric_edit(std::string_view window, const layout::LayoutNode& node, const model::UiModel& model);

}  // namespace quillon_ui::system::input
