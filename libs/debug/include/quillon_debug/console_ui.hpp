#pragma once
// The console window's state and the editing it does on the input line: Tab completion
// of command names and of `OneOf` values, history recall with Up and Down, and Enter.
// The window (drawn by the debug overlay) shows the console's output coloured by level,
// the suggestions, and the input line; it never runs anything itself: entered lines go to
// `submitted`, which the overlay hands to `DevConsole::submit` after the frame.

#include "quillon_debug/console.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon_debug::console_ui {

/// The console window's state, kept by the overlay from frame to frame.
struct ConsoleUiState {
    /// The history entry being shown; none while not browsing the history.
    std::optional<std::size_t> history_cursor;
    /// The input line (UTF-8).
    std::string input;
    /// Lines entered since the overlay last delivered them, oldest first.
    std::vector<std::string> submitted;
    /// The completion candidates shown under the output.
    std::vector<std::string> suggestions;
    /// The input line takes the keyboard focus the next time the window is drawn.
    bool focus_request = false;
    /// Set by Escape or the close button; the overlay closes the console.
    bool close_request = false;
};

/// Tab: completes the partial word of `input` to the longest common prefix of the
/// command names (first word) or of the allowed values of a `OneOf` argument (later
/// words). One candidate gets a space after it; several become `suggestions` (sorted).
/// No candidate leaves the input unchanged. `suggestions` is cleared first either way.
void complete_input(ConsoleUiState& state, const console::DevConsole& console);

/// A history key.
enum class HistoryKey : std::uint8_t { Up, Down };

/// Up: the newest entry when not browsing, else one older (never past the oldest); an
/// empty history empties the input. Down: one newer while browsing, else (past the newest
/// or not browsing) the browsing ends and the input is emptied.
void recall_history(ConsoleUiState& state, const console::ConsoleHistory& history, HistoryKey key);

/// Enter: takes the input out (leaving it empty), ends browsing, clears the suggestions,
/// appends the text unchanged to `submitted` unless it is blank, and asks for the focus.
void submit_input(ConsoleUiState& state);

/// The colour of an output line (red, green, blue, alpha): Info 220, 220, 220; Warn 255,
/// 255, 0; Error 255, 128, 128; all opaque.
std::array<std::uint8_t, 4> line_color(console::LineLevel level);

}  // namespace quillon_debug::console_ui
