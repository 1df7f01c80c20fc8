// The console window's editing: completion, history recall, Enter, colours.
#include "quillon_debug/console_ui.hpp"

#include "quillon_debug/profiler.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_debug::console_ui;
using quillon_debug::console::Command;
using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;
using quillon_debug::console::LineLevel;
using quillon_debug::console::arg::OneOf;
using Strings = std::vector<std::string>;

// Completion works from the registered definitions alone, so the handler just has to exist.
CommandReply nothing(quillon_ecs::World&, const CommandArgs&) { return CommandReply::success(); }

DevConsole sample_console() {
    DevConsole console;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns the console.
    EXPECT_TRUE(console.register_command(quillon_debug::profiler::profiler_command(), nothing));
    EXPECT_TRUE(
        console.register_command(Command{.name = "input.key"}
                                     .arg({.name = "key"})
                                     .arg({.name = "kind", .kind = OneOf{{"down", "up", "tap"}}, .optional = true}),
                                 nothing));
    EXPECT_TRUE(console.register_command(Command{.name = "input.text"}.arg({.name = "text"}), nothing));
    EXPECT_TRUE(console.register_command(
        Command{.name = "mode"}.arg({.name = "mode", .kind = OneOf{{"strategic", "tactical"}}}), nothing));
    // If this name were accepted, it would turn up in the list for empty input in the first row of
    // the table.
    EXPECT_TRUE(
        console.register_command(Command{.name = "échelle"}.arg({.name = "v", .kind = OneOf{{"éa", "éb"}}}), nothing)
            .has_value() == false);  // not a valid name: stays out
    return console;
}

TEST(ConsoleCompletion, Table) {
    const DevConsole console = sample_console();
    struct Case {
        std::string input;
        std::string completed;
        Strings suggestions;
    };
    // A single candidate replaces the last token and adds a space, ready for the next argument.
    // Several are listed in sorted order, so down, up, tap appears as down, tap, up, and the input
    // grows no further than their common start: "input." is already all that its two matches
    // share. Text before the last token is untouched, which is why the three spaces in "profiler
    // r" survive.
    const Case cases[] = {
        {"", "", {"clear", "echo", "help", "history", "input.key", "input.text", "mode", "profiler"}},
        {"pro", "profiler ", {}},
        {"profiler ", "profiler reset ", {}},
        {"profiler r", "profiler reset ", {}},
        {"profiler   r", "profiler   reset ", {}},
        {"input.", "input.", {"input.key", "input.text"}},
        {"input.k", "input.key ", {}},
        {"h", "h", {"help", "history"}},
        {"hi", "history ", {}},
        {"help ", "help ", {}},  // a Text argument has no candidates
        {"input.key Space ", "input.key Space ", {"down", "tap", "up"}},
        {"input.key Space t", "input.key Space tap ", {}},
        {"input.key Space tap x", "input.key Space tap x", {}},  // past the arguments
        {"mode ", "mode ", {"strategic", "tactical"}},
        {"mode st", "mode strategic ", {}},
        {"nope x", "nope x", {}},
        {"zz", "zz", {}},
    };
    for (const Case& c : cases) {
        ConsoleUiState state;
        state.input = c.input;
        // Old suggestions must go on every completion, even when there are no candidates or just
        // one.
        state.suggestions = {"stale"};
        complete_input(state, console);
        EXPECT_EQ(state.input, c.completed) << c.input;
        EXPECT_EQ(state.suggestions, c.suggestions) << c.input;
    }
}

TEST(ConsoleCompletion, TheCommonPrefixEndsOnACharacterBoundary) {
    DevConsole console;
    // "cé" does not start with "ç", so two candidates remain, and "ç" is already all they have in
    // common.
    ASSERT_TRUE(console.register_command(Command{.name = "pick"}.arg({.name = "v", .kind = OneOf{{"ça", "çb", "cé"}}}),
                                         nothing));
    ConsoleUiState state;
    state.input = "pick ç";
    complete_input(state, console);
    EXPECT_EQ(state.input, "pick ç");
    EXPECT_EQ(state.suggestions, (Strings{"ça", "çb"}));
    // "é" (C3 A9) and "è" (C3 A8) share their first byte only: the prefix stays empty.
    DevConsole accents;
    ASSERT_TRUE(
        accents.register_command(Command{.name = "pick"}.arg({.name = "v", .kind = OneOf{{"é1", "è2"}}}), nothing));
    state = {};
    state.input = "pick ";
    complete_input(state, accents);
    EXPECT_EQ(state.input, "pick ");
    // The order follows the bytes, so "è2" comes before "é1" although it was declared second.
    EXPECT_EQ(state.suggestions, (Strings{"è2", "é1"}));
}

TEST(ConsoleHistoryRecall, UpAndDown) {
    quillon_debug::console::ConsoleHistory history;
    history.push("first");
    history.push("second");
    using enum HistoryKey;
    struct Step {
        HistoryKey key;
        std::string input;
        std::optional<std::size_t> cursor;
    };
    ConsoleUiState state;
    state.input = "typing";
    // The first Up goes to the newest entry, index 1, and a further Up stops at the oldest. Down
    // past the newest empties the input and the cursor; "typing" does not come back, as recalled
    // lines replace what was typed. Another Down changes nothing.
    for (const Step& step : {Step{Up, "second", 1}, Step{Up, "first", 0}, Step{Up, "first", 0}, Step{Down, "second", 1},
                             Step{Down, "", std::nullopt}, Step{Down, "", std::nullopt}}) {
        recall_history(state, history, step.key);
        EXPECT_EQ(state.input, step.input);
        EXPECT_EQ(state.history_cursor, step.cursor);
    }
    ConsoleUiState empty;
    empty.input = "x";
    // With no entries, Up still clears the input, and the cursor stays empty so that it never
    // points into an empty history.
    recall_history(empty, {}, Up);
    EXPECT_EQ(empty.input, "");
    EXPECT_EQ(empty.history_cursor, std::nullopt);
}

TEST(ConsoleSubmit, BlankLinesAreNotSubmittedAndLinesStayUntrimmed) {
    ConsoleUiState state;
    state.history_cursor = 3;
    state.suggestions = {"a"};
    state.input = "   ";
    // Enter on a blank line queues nothing, but it resets the rest as usual: the input, the
    // history cursor and the suggestions are cleared, and focus is asked for so that typing can go
    // on.
    submit_input(state);
    EXPECT_TRUE(state.submitted.empty());
    EXPECT_EQ(state.input, "");
    EXPECT_TRUE(state.focus_request);
    EXPECT_EQ(state.history_cursor, std::nullopt);
    EXPECT_TRUE(state.suggestions.empty());
    state.input = " echo hi ";
    submit_input(state);
    // The line is passed on with its outer spaces, because the console trims it when it runs.
    EXPECT_EQ(state.submitted, (Strings{" echo hi "}));
}

TEST(ConsoleColours, ByLevel) {
    // The four bytes are red, green, blue and alpha, and 255 is opaque.
    EXPECT_EQ(line_color(LineLevel::Info), (std::array<std::uint8_t, 4>{220, 220, 220, 255}));
    EXPECT_EQ(line_color(LineLevel::Warn), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
    EXPECT_EQ(line_color(LineLevel::Error), (std::array<std::uint8_t, 4>{255, 128, 128, 255}));
}

}  // namespace
