/*
 * Holds the editing logic of the console's input line, apart from the drawing. Each function
 * changes a `ConsoleUiState` that the caller owns: completion rewrites the partial word, history
 * recall replaces the whole input, and submitting moves the input to the submitted lines. The
 * console and its history are only read here. The history cursor lasts between key presses, until
 * a submit or a step past the newest entry resets it.
 */
#include "quillon_debug/console_ui.hpp"

#include "quillon_debug/console/parse.hpp"

#include <quillon_base/utf8.hpp>

#include <algorithm>

namespace quillon_debug::console_ui {

using console::DevConsole;

namespace {

/// The candidates for the partial word, before sorting.
std::vector<std::string> completion_candidates(const DevConsole& console, std::string_view input) {
    const std::vector<std::string_view> words = console::split_white_space(input);
    const bool trailing = console::ends_with_white_space(input);
    std::vector<std::string> candidates;
    // With no word yet, or one still being typed, the command name is completed; blank input
    // offers all the commands.
    if (words.empty() || (words.size() == 1 && !trailing)) {
        const std::string_view prefix = words.empty() ? std::string_view() : words.front();
        for (const auto& [name, entry] : console.commands()) {
            if (name.starts_with(prefix)) candidates.push_back(name);
        }
        return candidates;
    }
    const console::CommandEntry* entry = console.find(words.front());
    if (entry == nullptr) return candidates;
    // Counts arguments without the command name. "cmd a" has two words and completes argument 0
    // from "a"; "cmd " has one word and completes argument 0 from nothing. Without trailing white
    // space there are at least two words here, so the subtraction cannot wrap.
    const std::size_t position = trailing ? words.size() - 1 : words.size() - 2;
    const std::string_view partial = trailing ? std::string_view() : words.back();
    if (position >= entry->spec.args.size()) return candidates;
    const auto* one_of = std::get_if<console::arg::OneOf>(&entry->spec.args[position].kind);
    if (one_of == nullptr) return candidates;
    for (const std::string& choice : one_of->choices) {
        if (choice.starts_with(partial)) candidates.push_back(choice);
    }
    return candidates;
}

/// The longest common prefix of `texts`, cut back to a character boundary.
std::string common_prefix(const std::vector<std::string>& texts) {
    // `texts` must not be empty. The first text is the yardstick, and `length` can only shrink:
    // "help" and "history" leave "h".
    std::size_t length = texts.front().size();
    for (const std::string& text : texts) {
        std::size_t same = 0;
        while (same < length && same < text.size() && texts.front()[same] == text[same]) ++same;
        length = same;
    }
    // All texts share the bytes before `length`; a continuation byte right after them in
    // any text means the cut lies inside a character.
    for (const std::string& text : texts) {
        // Two accented letters may share their first byte and differ in the second; the cut then
        // moves back before that byte. A text that ends at `length` needs no check.
        while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    return texts.front().substr(0, length);
}

/// The byte offset just after the last white-space character of `text`, or 0.
std::size_t after_last_white_space(std::string_view text) {
    std::size_t after = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at;
        const char32_t c = quillon::next_utf8(text, &next);
        if (console::is_white_space(c)) after = next;
        at = next;
    }
    return after;
}

}  // namespace

void complete_input(ConsoleUiState& state, const DevConsole& console) {
    std::vector<std::string> candidates = completion_candidates(console, state.input);
    std::stable_sort(candidates.begin(), candidates.end());
    // Old suggestions go even when nothing matches.
    state.suggestions.clear();
    if (candidates.empty()) return;
    const std::string prefix = common_prefix(candidates);
    // Removes the partial word so that the prefix can take its place: "set mo" is cut to "set ".
    // Each candidate starts with that partial word.
    if (!console::ends_with_white_space(state.input)) state.input.resize(after_last_white_space(state.input));
    state.input += prefix;
    if (candidates.size() == 1) {
        // The space ends the word, so the next completion moves on to the following argument.
        state.input.push_back(' ');
    } else {
        state.suggestions = std::move(candidates);
    }
}

// The cursor is an index into the history, with the oldest entry at 0. With three entries,
// repeated Up gives 2, 1, 0 and stays at 0; Down then gives 1, 2 and finally an empty input
// without a cursor.
void recall_history(ConsoleUiState& state, const console::ConsoleHistory& history, HistoryKey key) {
    if (key == HistoryKey::Up) {
        if (history.empty()) {
            state.input.clear();
            return;
        }
        const std::size_t newest = history.size() - 1;
        std::size_t index = newest;
        // Holding the cursor at 0 avoids unsigned wrap-around, and the upper bound keeps it valid
        // if the history has become shorter.
        if (state.history_cursor) index = std::min(*state.history_cursor == 0 ? 0 : *state.history_cursor - 1, newest);
        state.history_cursor = index;
        state.input = history[index];
        return;
    }
    if (state.history_cursor && *state.history_cursor + 1 < history.size()) {
        state.history_cursor = *state.history_cursor + 1;
        state.input = history[*state.history_cursor];
        return;
    }
    state.history_cursor.reset();
    state.input.clear();
}

void submit_input(ConsoleUiState& state) {
    std::string text = std::exchange(state.input, {});
    state.history_cursor.reset();
    state.suggestions.clear();
    // Blank input is dropped, but other text is passed on untrimmed.
    if (!console::trim_white_space(text).empty()) state.submitted.push_back(std::move(text));
    // Enter takes the focus from the field, so it is requested again, also after a blank line.
    state.focus_request = true;
}

std::array<std::uint8_t, 4> line_color(console::LineLevel level) {
    switch (level) {
        case console::LineLevel::Warn: return {255, 255, 0, 255};
        case console::LineLevel::Error: return {255, 128, 128, 255};
        // Leaves the switch for the default colour below, which a value outside the enumerators
        // also gets.
        case console::LineLevel::Info: break;
    }
    return {220, 220, 220, 255};
}

}  // namespace quillon_debug::console_ui
