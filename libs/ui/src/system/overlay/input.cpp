/*
 * Applies one frame of pointer and key input to the state in `system.overlay`, testing hits
 * against the rectangles of the laid-out `OverlayRecord`. `handle_overlay_input` deals with
 * dismissal first, then calls the handler whose type matches both the open state and the record's
 * content. Each handler runs the keys before the pointer, and keeps what was pressed in the state
 * so that a release in a later frame can be compared with it. Closing destroys that state, so a
 * handler must return without touching its references afterwards.
 */
#include "system/overlay/input.hpp"

#include "system/color.hpp"
#include "system/picker_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::overlay {

using input::EditKey;
using input::NavCommand;
using input::UiKeyboardInput;
using input::UiPointer;

namespace {

/// `ColorOverlayState::pressed_region` of a swatch.
constexpr std::uint8_t COLOR_SWATCH = 4;
/// The step of the arrow keys on the pad and the alpha bar, and on the hue bar (degrees).
constexpr float COLOR_KEY_STEP = 0.03f;
constexpr float HUE_KEY_STEP = 3.0f;

bool has_key(const UiKeyboardInput& keyboard, EditKey key) {
    return std::find(keyboard.edit_keys.begin(), keyboard.edit_keys.end(), key) != keyboard.edit_keys.end();
}

// A pointer that is not present lies in no rectangle, so a press without one counts as outside the
// panel.
bool pointer_in(const UiPointer& pointer, const Rect& rect) {
    return pointer.present && rect.contains(pointer.x, pointer.y);
}

void close(UiSystem& system) { system.overlay.reset(); }

/// Closes the overlay and sends `TextSet` {window, its path, text}.
void choose(UiSystem& system, const OverlayRecord& record, std::string text, UiEvents& events) {
    // The path lives in the overlay that `close` destroys, so it is moved out first and sent
    // afterwards.
    std::string path = std::move(system.overlay->path);
    close(system);
    events.push_back({UiEvent::TextSet{record.window, std::move(path), std::move(text)}});
}

// ---- select ---------------------------------------------------------------------------------

std::optional<std::uint64_t> row_under(const SelectOverlay& list, const UiPointer& pointer) {
    // Rows scrolled out of view have no rect and can't be hit; the index returned counts from the
    // start of the whole list, not from the first visible row.
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        if (list.rows[i].rect && pointer_in(pointer, *list.rows[i].rect)) return i;
    }
    return std::nullopt;
}

// Moves the highlight by keys, then by pointer, scrolls by wheel and settles a release. Each path
// that closes the list is followed by a return or the end of the function, because `state` refers
// into the overlay.
void select_input(UiSystem& system, const OverlayRecord& record, const SelectOverlay& list, const UiPointer& pointer,
                  bool pressed, bool released, const UiKeyboardInput& keyboard, UiEvents& events) {
    const std::uint64_t count = list.rows.size();
    const std::uint64_t rows = list.visible_rows;
    // The largest scroll offset: 12 rows with 5 visible give 7. The comparison keeps the unsigned
    // subtraction from wrapping when all rows fit.
    const std::uint64_t last_first = count > rows ? count - rows : 0;
    for (const NavCommand command : keyboard.commands) {
        auto& state = std::get<SelectOverlayState>(system.overlay->state);
        std::uint64_t& h = state.highlighted;
        switch (command) {
            case NavCommand::Up: h = h > 0 ? h - 1 : 0; break;
            // An empty list is handled apart, since `count - 1` would wrap to a huge index.
            case NavCommand::Down: h = count == 0 ? 0 : std::min(h + 1, count - 1); break;
            case NavCommand::First: h = 0; break;
            case NavCommand::Last: h = count == 0 ? 0 : count - 1; break;
            case NavCommand::Activate:
                if (h < count) {
                    choose(system, record, list.rows[h].value, events);
                } else {
                    close(system);
                }
                // The overlay is gone at this point, so any remaining commands and the pointer are
                // dropped for this frame.
                return;
            default: continue;
        }
        // Keep the highlighted row in view; a list showing no rows scrolls to it.
        const std::uint64_t lower = rows == 0 ? h : (h + 1 > rows ? h + 1 - rows : 0);
        // With 5 rows shown from `first` 0, moving to row 6 gives `lower` 2, so the list scrolls
        // to show rows 2 to 6. Moving above the first visible row pulls `first` up to `h`. The
        // outer minimum stops scrolling past the last full page.
        state.first = std::min(std::clamp(state.first, lower, h), last_first);
    }
    auto& state = std::get<SelectOverlayState>(system.overlay->state);
    const std::optional<std::uint64_t> under = row_under(list, pointer);
    // This comes after the keys, so a pointer resting on a row takes the highlight back from them
    // in the same frame.
    if (under) state.highlighted = *under;
    if (pointer.wheel != 0.0f && !std::isnan(pointer.wheel) && pointer_in(pointer, record.panel)) {
        // Worked out in double so that the result may drop below zero before it is clamped:
        // `first` 1 with a wheel of 3 gives -2, then 0. A positive wheel moves towards the first
        // row.
        const double moved = static_cast<double>(state.first) - std::round(static_cast<double>(pointer.wheel));
        state.first = static_cast<std::uint64_t>(std::clamp(moved, 0.0, static_cast<double>(last_first)));
    }
    if (pressed && pointer_in(pointer, record.panel)) state.pressed = under;
    if (released) {
        const std::optional<std::uint64_t> pressed_row = state.pressed;
        // The test of `pressed_row` itself is needed: two empty optionals compare equal, and
        // `*under` would then be read without a value.
        if (pressed_row && under == pressed_row) {
            choose(system, record, list.rows[*under].value, events);
        } else {
            close(system);
        }
    }
}

// ---- date -----------------------------------------------------------------------------------

/// Parses a typed time field: digits with one optional leading '+'.
std::optional<std::uint32_t> parse_time_digits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Nine digits reach at most 999999999, which fits in 32 bits, so the loop below can't
    // overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

/// Sets the focused time field to `value` when it is a valid hour or minute.
bool apply_time(DateOverlayState& state, std::uint32_t value) {
    if (state.focused == DATE_HOUR && value < 24) {
        state.hour = value;
        return true;
    }
    if (state.focused == DATE_MINUTE && value < 60) {
        state.minute = value;
        return true;
    }
    return false;
}

void show_cursor_month(DateOverlayState& state) {
    state.year = state.cursor.year;
    state.month = state.cursor.month;
}

// Goes through day numbers, so month and year borders need no special case: 3 January minus 7 days
// is 27 December of the year before. The clamp holds the cursor inside the pickable range, and the
// shown month follows it.
void move_cursor(DateOverlayState& state, std::int64_t days) {
    const std::int64_t low = days_from_civil(FIRST_PICKABLE_DAY);
    const std::int64_t high = days_from_civil(LAST_PICKABLE_DAY);
    state.cursor = civil_from_days(std::clamp(days_from_civil(state.cursor) + days, low, high));
    show_cursor_month(state);
}

/// The cursor on the shown month, its day cut to that month's length.
void cursor_to_shown(DateOverlayState& state) {
    const auto month = static_cast<std::uint8_t>(state.month);
    // With the cursor on the 31st, stepping to April puts it on the 30th; stepping on to May
    // leaves it on the 30th, as the earlier day is not remembered.
    state.cursor = {state.year, month, std::min(state.cursor.day, days_in_month(state.year, month))};
}

// What lies under the pointer. `sub` has a meaning just for `TARGET_TIME` (which field), and
// `date` just for `TARGET_DAY`.
struct DateTarget {
    std::uint8_t kind = TARGET_NONE;
    std::uint8_t sub = 0;
    DateValue date{};
};

DateTarget date_target(const DateOverlay& date, const UiPointer& pointer) {
    // The button's index doubles as its target kind, so the order of `date.buttons` must match
    // `TARGET_PREVIOUS_YEAR` (0) to `TARGET_NEXT_YEAR` (3).
    for (std::uint8_t i = 0; i < date.buttons.size(); ++i) {
        if (pointer_in(pointer, date.buttons[i].rect)) return {i, 0, {}};
    }
    for (const DateOverlayDay& day : date.days) {
        if (pointer_in(pointer, day.rect)) return {TARGET_DAY, 0, day.date};
    }
    if (date.hour && pointer_in(pointer, date.hour->rect)) return {TARGET_TIME, DATE_HOUR, {}};
    if (date.minute && pointer_in(pointer, date.minute->rect)) return {TARGET_TIME, DATE_MINUTE, {}};
    return {};
}

// Handles Tab, then edits the digit buffer of a time field. Nothing is typed unless a time field
// has the focus and `digits` holds a buffer, which may be empty.
void date_keys(DateOverlayState& state, const UiKeyboardInput& keyboard) {
    if (has_key(keyboard, EditKey::Tab)) cycle_date_part(state, !keyboard.shift);
    if (state.focused == DATE_GRID || !state.digits) return;
    std::string& digits = *state.digits;
    for (const char c : keyboard.typed) {
        if (c >= '0' && c <= '9' && digits.size() < 2) digits.push_back(c);
    }
    for (const EditKey key : keyboard.edit_keys) {
        if (key == EditKey::Backspace) {
            if (!digits.empty()) digits.pop_back();
        } else if (key == EditKey::Delete) {
            digits.clear();
        } else if (key == EditKey::Enter) {
            // Enter applies a single digit too, so "7" sets hour 7. An empty or out-of-range
            // buffer leaves the field as it was, and typing ends either way.
            if (const std::optional<std::uint32_t> value = parse_time_digits(digits)) apply_time(state, *value);
            state.digits.reset();
            // `digits` refers into the optional that was just reset, so the function has to leave
            // here.
            return;
        }
    }
    // Two digits take effect without Enter: "07" sets 7 and empties the buffer, ready for new
    // typing. "31" as an hour is refused and stays in the buffer, where Backspace can correct it.
    if (digits.size() == 2) {
        const std::optional<std::uint32_t> value = parse_time_digits(digits);
        if (value && apply_time(state, *value)) digits.clear();
    }
}

// Runs typed keys, then navigation, then the pointer. A press records its target and moves the
// focus; the release acts only if it lands on that same target.
void date_input(UiSystem& system, const OverlayRecord& record, const DateOverlay& date, const UiPointer& pointer,
                bool pressed, bool released, const UiKeyboardInput& keyboard, UiEvents& events) {
    auto& state = std::get<DateOverlayState>(system.overlay->state);
    date_keys(state, keyboard);
    std::optional<DateValue> chosen;
    for (const NavCommand command : keyboard.commands) {
        if (command == NavCommand::Next || command == NavCommand::Previous) {
            cycle_date_part(state, command == NavCommand::Next);
            continue;
        }
        if (state.focused == DATE_GRID) {
            switch (command) {
                case NavCommand::Up: move_cursor(state, -7); break;
                case NavCommand::Down: move_cursor(state, 7); break;
                case NavCommand::Left: move_cursor(state, -1); break;
                case NavCommand::Right: move_cursor(state, 1); break;
                // The day is remembered here and committed after the loop, so later commands of
                // this frame still run but don't change it unless they activate again.
                case NavCommand::Activate: chosen = state.cursor; break;
                default: break;
            }
            continue;
        }
        const std::uint32_t span = state.focused == DATE_HOUR ? 24 : 60;
        std::uint32_t& field = state.focused == DATE_HOUR ? state.hour : state.minute;
        if (command == NavCommand::Up || command == NavCommand::Right) field = (field + 1) % span;
        // `span` is added before subtracting because the field is unsigned: hour 0 steps down to
        // (0 + 24 - 1) % 24 = 23.
        if (command == NavCommand::Down || command == NavCommand::Left) field = (field + span - 1) % span;
    }
    if (chosen) {
        commit_date_pick(system, events, record.window, *chosen);
        // A chosen day closes the picker, so `state` must not be used for the pointer afterwards.
        return;
    }
    const DateTarget under = date_target(date, pointer);
    if (pressed && pointer_in(pointer, record.panel) && under.kind != TARGET_NONE) {
        state.pressed_kind = under.kind;
        state.pressed_sub = under.sub;
        state.pressed_date = under.date;
        if (under.kind == TARGET_TIME) {
            state.focused = under.sub;
            // Typing starts from an empty buffer; the stored hour or minute stays until valid
            // digits are applied.
            state.digits.emplace();
        } else {
            state.focused = DATE_GRID;
            state.digits.reset();
        }
    }
    if (!released) return;
    // Cleared on each release, even one that misses, so that an old press can't pair with a later
    // release.
    const std::uint8_t kind = std::exchange(state.pressed_kind, TARGET_NONE);
    if (kind == TARGET_NONE || kind != under.kind) return;
    switch (kind) {
        case TARGET_PREVIOUS_YEAR:
        case TARGET_NEXT_YEAR:
            state.year = std::clamp(state.year + (kind == TARGET_NEXT_YEAR ? 1 : -1), 0, 9999);
            cursor_to_shown(state);
            break;
        case TARGET_PREVIOUS_MONTH:
        case TARGET_NEXT_MONTH: {
            // Steps from day 1, which every month has; `cursor_to_shown` then fits the cursor's
            // day to the new month.
            const DateValue shown =
                step_month({state.year, static_cast<std::uint8_t>(state.month), 1}, kind == TARGET_NEXT_MONTH ? 1 : -1);
            state.year = shown.year;
            state.month = shown.month;
            cursor_to_shown(state);
            break;
        }
        case TARGET_DAY:
            // All day cells share one kind, so the dates are compared too; pressing one day and
            // releasing on another picks nothing.
            if (under.date == state.pressed_date) commit_date_pick(system, events, record.window, under.date);
            break;
        default: break;
    }
}

// ---- colour ---------------------------------------------------------------------------------

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Without alpha enabled the state's own alpha is kept, whatever the packed colour holds.
void take_colour(ColorOverlayState& state, std::uint32_t packed) {
    const Hsva hsva = rgb_to_hsv(packed);
    state.hue = hsva.hue;
    state.saturation = hsva.saturation;
    state.value = hsva.value;
    if (state.alpha_enabled) state.alpha = hsva.alpha;
}

// Arrow keys change the focused part and commit after each command; the hex text is committed on
// Enter alone. Commands run first, so an edit begun by Activate can take characters typed in the
// same frame.
void colour_keys(UiSystem& system, const OverlayRecord& record, ColorOverlayState& state,
                 const UiKeyboardInput& keyboard, UiEvents& events) {
    const std::string& path = system.overlay->path;
    if (has_key(keyboard, EditKey::Tab)) cycle_colour_part(state, !keyboard.shift);
    for (const NavCommand command : keyboard.commands) {
        if (command == NavCommand::Next || command == NavCommand::Previous) {
            cycle_colour_part(state, command == NavCommand::Next);
            continue;
        }
        const bool up = command == NavCommand::Up;
        const bool down = command == NavCommand::Down;
        const bool left = command == NavCommand::Left;
        const bool right = command == NavCommand::Right;
        if (!(up || down || left || right)) {
            if (command == NavCommand::Activate && state.focused == COLOR_HEX) state.hex.emplace();
            continue;
        }
        if (state.focused == COLOR_PAD) {
            if (up || down) state.value = std::clamp(state.value + (up ? COLOR_KEY_STEP : -COLOR_KEY_STEP), 0.0f, 1.0f);
            if (left || right) {
                state.saturation =
                    std::clamp(state.saturation + (right ? COLOR_KEY_STEP : -COLOR_KEY_STEP), 0.0f, 1.0f);
            }
        } else if (state.focused == COLOR_HUE) {
            const float moved = state.hue + (up || right ? HUE_KEY_STEP : -HUE_KEY_STEP);
            // Wraps the hue around the circle: 359 + 3 gives 2. `fmod` keeps the sign, so 1 - 3
            // stays -2 until 360 is added, giving 358.
            const float wrapped = std::fmod(moved, 360.0f);
            state.hue = wrapped < 0.0f ? wrapped + 360.0f : wrapped;
        } else if (state.focused == COLOR_ALPHA && state.alpha_enabled) {
            state.alpha = std::clamp(state.alpha + (up || right ? COLOR_KEY_STEP : -COLOR_KEY_STEP), 0.0f, 1.0f);
        } else {
            continue;
        }
        commit_colour(events, record.window, path, state);
    }
    if (!state.hex) return;
    std::string& hex = *state.hex;
    // Lengths count the leading '#': six digits make 7 characters, and eight digits with alpha
    // make 9.
    const std::size_t longest = state.alpha_enabled ? 9 : 7;
    for (const char c : keyboard.typed) {
        if (c == '#') {
            if (hex.empty()) hex.push_back(c);
        } else if (is_hex_digit(c) && hex.size() < longest) {
            hex.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    for (const EditKey key : keyboard.edit_keys) {
        if (key == EditKey::Backspace) {
            if (!hex.empty()) hex.pop_back();
        } else if (key == EditKey::Enter) {
            if (const std::optional<std::uint32_t> packed = parse_color_hex(hex, state.alpha_enabled)) {
                take_colour(state, *packed);
                commit_colour(events, record.window, path, state);
            } else {
                const std::string message =
                    fmt::format("color picker hex '{}' does not match the expected format", hex);
                if (!system.ui_diagnostics.contains(message)) system.ui_diagnostics.insert(message);
            }
            state.hex.reset();
            // The reset above ended the lifetime of the string behind `hex`, so the remaining edit
            // keys are not read.
            return;
        }
    }
}

// A press starts a drag, a hex edit or a swatch click; the drag then works in every frame while
// the button is held, including the frame of the press.
void colour_input(UiSystem& system, const OverlayRecord& record, const ColorOverlay& colour, const UiPointer& pointer,
                  bool pressed, bool released, const UiKeyboardInput& keyboard, UiEvents& events) {
    auto& state = std::get<ColorOverlayState>(system.overlay->state);
    colour_keys(system, record, state, keyboard, events);
    if (pressed && pointer_in(pointer, record.panel)) {
        std::optional<std::uint8_t> part;
        if (pointer_in(pointer, colour.pad)) {
            part = COLOR_PAD;
        } else if (pointer_in(pointer, colour.hue)) {
            part = COLOR_HUE;
        } else if (colour.alpha && pointer_in(pointer, *colour.alpha)) {
            part = COLOR_ALPHA;
        }
        if (part) {
            // The drag stays with this part until the release, even when the pointer leaves its
            // rectangle. An unfinished hex edit is dropped.
            state.drag = part;
            state.focused = *part;
            state.hex.reset();
        } else if (pointer_in(pointer, colour.hex_field)) {
            state.focused = COLOR_HEX;
            state.hex.emplace();
        } else {
            for (std::size_t i = 0; i < colour.swatches.size(); ++i) {
                if (!pointer_in(pointer, colour.swatches[i].rect)) continue;
                state.pressed_region = COLOR_SWATCH;
                state.pressed_swatch = i;
                state.hex.reset();
                break;
            }
        }
    }
    if (pointer.button && state.drag && pointer.present) {
        // Kept for the comparison below, so holding the button without changing the colour sends
        // no events.
        const ColorOverlayState before = state;
        const auto along = [&](const Rect& r) {
            // The position as a fraction of the width: 50 into a bar 200 wide gives 0.25, or hue
            // 90. The minimum width of 1 avoids dividing by zero, and the clamp handles a pointer
            // beyond either end.
            return std::clamp((pointer.x - r.x) / std::max(r.width, 1.0f), 0.0f, 1.0f);
        };
        if (*state.drag == COLOR_PAD) {
            state.saturation = along(colour.pad);
            // Screen y grows downwards, so the fraction is inverted: the top of the pad is value 1
            // and the bottom 0.
            state.value = std::clamp(1.0f - (pointer.y - colour.pad.y) / std::max(colour.pad.height, 1.0f), 0.0f, 1.0f);
        } else if (*state.drag == COLOR_HUE) {
            state.hue = along(colour.hue) * 360.0f;
        } else if (*state.drag == COLOR_ALPHA && colour.alpha) {
            state.alpha = along(*colour.alpha);
        }
        if (state.hue != before.hue || state.saturation != before.saturation || state.value != before.value ||
            state.alpha != before.alpha) {
            commit_colour(events, record.window, system.overlay->path, state);
        }
    }
    if (!released) return;
    // The swatches come from the current layout and may be fewer than when the press was stored,
    // so the index is checked first.
    if (state.pressed_swatch && *state.pressed_swatch < colour.swatches.size()) {
        const ColorOverlaySwatch& swatch = colour.swatches[*state.pressed_swatch];
        if (pointer_in(pointer, swatch.rect)) {
            take_colour(state, swatch.color);
            commit_colour(events, record.window, system.overlay->path, state);
        }
    }
    state.drag.reset();
    state.pressed_region.reset();
    state.pressed_swatch.reset();
}

}  // namespace

void handle_overlay_input(UiSystem& system, const OverlayRecord& record, const UiPointer& pointer, bool pressed,
                          bool released, const UiKeyboardInput& keyboard, UiEvents& events) {
    if (!system.overlay) return;
    // Dismissal comes before any handler and sends no event. Colour changes already sent are not
    // taken back.
    if (has_key(keyboard, EditKey::Escape) || (pressed && !pointer_in(pointer, record.panel))) {
        close(system);
        return;
    }
    OverlayState& open = *system.overlay;
    if (std::holds_alternative<SelectOverlayState>(open.state)) {
        // If the record was laid out for another kind of overlay, the input is dropped instead of
        // being read against the wrong rectangles.
        if (const auto* list = std::get_if<SelectOverlay>(&record.content)) {
            select_input(system, record, *list, pointer, pressed, released, keyboard, events);
        }
    } else if (std::holds_alternative<DateOverlayState>(open.state)) {
        if (const auto* date = std::get_if<DateOverlay>(&record.content)) {
            date_input(system, record, *date, pointer, pressed, released, keyboard, events);
        }
    } else if (const auto* colour = std::get_if<ColorOverlay>(&record.content)) {
        colour_input(system, record, *colour, pointer, pressed, released, keyboard, events);
    }
}

bool overlay_takes_text(const UiSystem& system) {
    if (!system.overlay) return false;
    // A buffer counts even while it is empty, as it is right after a time field is pressed.
    if (const auto* date = std::get_if<DateOverlayState>(&system.overlay->state)) return date->digits.has_value();
    if (const auto* colour = std::get_if<ColorOverlayState>(&system.overlay->state)) return colour->hex.has_value();
    return false;
}

}  // namespace quillon_ui::system::overlay
