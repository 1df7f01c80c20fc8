// The developer console: registration, execution of lines, built-ins, suggestions (and
// names too long for them), the output limits in lines and bytes, and the two ways queued
// lines run.
#include "quillon_debug/console.hpp"

#include "quillon_debug/resources.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_debug::console;
using quillon_ecs::World;

/// Reply lines written compactly: "E:" marks an error line, "I:" an info line.
std::vector<std::string> compact(const std::vector<ReplyLine>& lines) {
    std::vector<std::string> out;
    // Whatever is not Error gets "I:", a Warn line included.
    for (const ReplyLine& line : lines) out.push_back((line.level == LineLevel::Error ? "E:" : "I:") + line.text);
    return out;
}
// The console's output is a deque while a reply holds a vector; copying lets both use the same
// format.
std::vector<std::string> compact(const std::deque<ReplyLine>& lines) {
    return compact(std::vector<ReplyLine>(lines.begin(), lines.end()));
}

// This handler prints its arguments as they arrive after conversion, so a reply shows both the
// value and its kind: text is in single quotes, and a double has the six decimals of
// std::to_string, as in 2.500000.
CommandReply echo_args(World&, const CommandArgs& args) {
    CommandReply reply = CommandReply::success();
    for (const auto& [name, value] : args.pairs()) {
        // No branch below matches an absent value, so "-" stands for an optional argument that was
        // left out.
        std::string shown = "-";
        if (const auto* i = std::get_if<std::int64_t>(&value)) shown = std::to_string(*i);
        if (const auto* f = std::get_if<double>(&value)) shown = std::to_string(*f);
        if (const auto* b = std::get_if<bool>(&value)) shown = *b ? "true" : "false";
        if (const auto* t = std::get_if<std::string>(&value)) shown = "'" + *t + "'";
        reply.line(name + "=" + shown);
    }
    return reply;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        DevConsole console;
        ASSERT_TRUE(console.register_command(
            Command{.name = "x", .description = "one int"}.arg({.name = "n", .kind = arg::Int{}}), echo_args));
        ASSERT_TRUE(
            console.register_command(Command{.name = "kinds", .description = "every kind"}
                                         .arg({.name = "i", .kind = arg::Int{}})
                                         .arg({.name = "f", .kind = arg::Float{}})
                                         .arg({.name = "b", .kind = arg::Bool{}, .optional = true})
                                         .arg({.name = "o", .kind = arg::OneOf{{"down", "up"}}, .optional = true}),
                                     echo_args));
        // Neither argument sets a kind, and both arrive as text. The last one takes the rest of
        // the line, which the "say bob  hello   there" case relies on.
        ASSERT_TRUE(console.register_command(
            Command{.name = "say", .description = "rest of line"}.arg({.name = "who"}).arg({.name = "what"}),
            echo_args));
        // The console is moved into the world because run_console_line takes only the world and a
        // line; from here on tests must reach it through console().
        world.insert_resource(std::move(console));
    }

    // The resource is looked up on each call, so a test that inserts another DevConsole gets the
    // new one here.
    DevConsole& console() { return world.resource_mut<DevConsole>(); }

    World world;
};

TEST_F(Console, LinesAndTheirReplies) {
    // Checks run in a fixed order. Arguments are converted from left to right and the first bad
    // one is reported, even when there are too many: "x abc 2" complains about "abc", while "x 1
    // 2", whose first argument converts, complains about the count.
    struct Case {
        std::string_view line;
        std::vector<std::string> reply;
        bool ok;
        // The name is set once a command is found, even if its arguments are then refused; it
        // stays empty for a parse error or an unknown name.
        std::optional<std::string> command;
    };
    // Tokens taken as the rest of the line are joined with one space, while spaces inside quotes
    // stay: a, "b  c" and d give "a b  c d". A suggestion needs a small distance or a name that
    // contains the input: "hlep" is 2 edits from "help", and "ist" lies inside "history". For "k",
    // "x" at distance 1 comes before "kinds", which contains it at distance 4.
    const Case cases[] = {
        {"echo   a   \"b  c\"   d", {"I:a b  c d"}, true, "echo"},
        {"echo a#b", {"I:a#b"}, true, "echo"},
        {"echo a #b", {"I:a"}, true, "echo"},
        {"echo \"", {"E:parse error: unclosed quote"}, false, std::nullopt},
        {"echo", {"E:missing argument <text>; usage: echo <text>"}, false, "echo"},
        {"echo \"\"", {"I:"}, true, "echo"},
        {"x 1 2", {"E:too many arguments (2 given, at most 1); usage: x <n>"}, false, "x"},
        {"x abc 2", {"E:expected Int for <n>, got \"abc\""}, false, "x"},
        {"x -7", {"I:n=-7"}, true, "x"},
        {"kinds 1 2.5", {"I:i=1", "I:f=2.500000", "I:b=-", "I:o=-"}, true, "kinds"},
        {"kinds 1 2 YES up", {"I:i=1", "I:f=2.000000", "I:b=true", "I:o='up'"}, true, "kinds"},
        {"kinds 1 2 on Down", {"E:expected one of down|up for <o>, got \"Down\""}, false, "kinds"},
        {"kinds 1 2 \" on \"", {"E:expected Bool for <b>, got \" on \""}, false, "kinds"},
        {"kinds 1 x y z w", {"E:expected Float for <f>, got \"x\""}, false, "kinds"},
        {"kinds 1 2 on up extra",
         {"E:too many arguments (5 given, at most 4); usage: kinds <i> <f> [b] [o]"},
         false,
         "kinds"},
        {"say bob  hello   there", {"I:who='bob'", "I:what='hello there'"}, true, "say"},
        {"say bob", {"E:missing argument <what>; usage: say <who> <what>"}, false, "say"},
        {"help say", {"I:say <who> <what> - rest of line"}, true, "help"},
        {"help nope", {"E:unknown command \"nope\"; type help for the list"}, false, "help"},
        {"Help", {"E:unknown command \"Help\"; type help for the list", "I:did you mean: help"}, false, std::nullopt},
        {"hlep", {"E:unknown command \"hlep\"; type help for the list", "I:did you mean: help"}, false, std::nullopt},
        {"ist", {"E:unknown command \"ist\"; type help for the list", "I:did you mean: history"}, false, std::nullopt},
        {"zzzzzz", {"E:unknown command \"zzzzzz\"; type help for the list"}, false, std::nullopt},
        // Candidates by distance, then name; at most three.
        {"k", {"E:unknown command \"k\"; type help for the list", "I:did you mean: x, kinds"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto outcome = run_console_line(world, c.line);
        // The outcome is empty for a line without tokens, so it must be checked before it is read.
        ASSERT_TRUE(outcome) << c.line;
        EXPECT_EQ(compact(outcome->reply.lines), c.reply) << c.line;
        EXPECT_EQ(outcome->reply.ok, c.ok) << c.line;
        EXPECT_EQ(outcome->command, c.command) << c.line;
        EXPECT_EQ(outcome->line, std::string(c.line)) << c.line;
    }
}

// A long name or token is repeated in its error cut to 64 bytes at a character boundary;
// the outcome's line stays whole.
TEST_F(Console, ErrorsRepeatAtMost64BytesOfWhatWasTyped) {
    // With 63 bytes in front, a two-byte character straddles the limit of 64; with 64 bytes in
    // front, the cut falls exactly between two characters.
    const std::string a63(63, 'a');
    const std::string a64(64, 'a');
    struct Case {
        std::string line;
        std::string error;
    };
    // Exactly 64 bytes are repeated whole, and the ellipsis appears from 65 on. It is added after
    // the cut and does not count towards the 64. In the last case the token is "1" plus 63
    // letters, so it still fits.
    const std::vector<Case> cases = {
        {a64, "E:unknown command \"" + a64 + "\"; type help for the list"},
        {a64 + "b", "E:unknown command \"" + a64 + "…\"; type help for the list"},
        {std::string(1 << 20, 'z'), "E:unknown command \"" + std::string(64, 'z') + "…\"; type help for the list"},
        // "é" would take bytes 64 and 65: the cut comes before it.
        {a63 + "\xC3\xA9", "E:unknown command \"" + a63 + "…\"; type help for the list"},
        {"help " + a64 + "é", "E:unknown command \"" + a64 + "…\"; type help for the list"},
        {"x " + std::string(100'000, '9'), "E:expected Int for <n>, got \"" + std::string(64, '9') + "…\""},
        {"x 1" + a63, "E:expected Int for <n>, got \"1" + a63 + "\""},
    };
    for (const Case& c : cases) {
        auto outcome = run_console_line(world, c.line);
        ASSERT_TRUE(outcome) << c.line.substr(0, 80);
        ASSERT_FALSE(outcome->reply.lines.empty());
        // Just the first reply line is compared, since the cut concerns the error and not any
        // suggestions that might follow it.
        EXPECT_EQ(compact(outcome->reply.lines).front(), c.error) << c.line.substr(0, 80);
        EXPECT_EQ(outcome->line, c.line);
    }
}

TEST_F(Console, AnEmptyQuotedNameSuggestsEveryNameByDistance) {
    // A new console replaces the one from SetUp, so the built-in commands are the only candidates.
    DevConsole fresh;
    world.insert_resource(std::move(fresh));
    // The quoted empty string is a token, so this line runs as a command with an empty name and is
    // not skipped as blank.
    auto outcome = run_console_line(world, "\"\"");
    ASSERT_TRUE(outcome);
    // Each name contains the empty string, so all four built-ins qualify, and the distance is the
    // length of the name: echo 4, help 4, clear 5, history 7. The tie at 4 is settled by name, and
    // history falls outside the three that are shown.
    EXPECT_EQ(compact(outcome->reply.lines), (std::vector<std::string>{"E:unknown command \"\"; type help for the list",
                                                                       "I:did you mean: echo, help, clear"}));
}

TEST_F(Console, LinesWithoutTokensLeaveNoTrace) {
    // The ideographic space U+3000 counts as white space, and a comment leaves no token whether or
    // not it is indented.
    for (std::string_view line : {"", "    ", "\t\u3000", "# a comment", "   # indented comment"}) {
        EXPECT_EQ(run_console_line(world, line), std::nullopt) << line;
    }
    // Nothing is echoed or recorded for such lines, so blank input cannot push real lines out of
    // the history or the output.
    EXPECT_TRUE(console().history().empty());
    EXPECT_TRUE(console().output().empty());
}

TEST_F(Console, EveryLineIsEchoedAndRecordedBeforeItsReplyEvenWhenItFails) {
    // The echo and the history entry hold the trimmed line, so the outer spaces are missing from
    // the expected "> echo hi".
    run_console_line(world, "  echo hi  ");
    // This line never reaches a command, yet it is recorded, so the user can recall it and close
    // the quote.
    run_console_line(world, "echo \"open");
    run_console_line(world, "nope");
    EXPECT_EQ(compact(console().output()),
              (std::vector<std::string>{"I:> echo hi", "I:hi", "I:> echo \"open", "E:parse error: unclosed quote",
                                        "I:> nope", "E:unknown command \"nope\"; type help for the list"}));
    EXPECT_EQ(std::vector<std::string>(console().history().entries().begin(), console().history().entries().end()),
              (std::vector<std::string>{"echo hi", "echo \"open", "nope"}));
}

TEST_F(Console, HelpListsEveryCommandInByteOrder) {
    auto outcome = run_console_line(world, "help");
    ASSERT_TRUE(outcome);
    // The commands were registered as x, kinds, say; the list is sorted by name, with built-ins
    // and registered commands mixed.
    EXPECT_EQ(compact(outcome->reply.lines),
              (std::vector<std::string>{"I:clear - Clear the output", "I:echo <text> - Print the text",
                                        "I:help [command] - List commands, or describe one",
                                        "I:history - List the input history", "I:kinds <i> <f> [b] [o] - every kind",
                                        "I:say <who> <what> - rest of line", "I:x <n> - one int"}));
}

TEST_F(Console, HistoryNumbersEntriesAndIncludesItself) {
    run_console_line(world, "help");
    auto outcome = run_console_line(world, "history");
    ASSERT_TRUE(outcome);
    // The line is recorded before its command runs, so the listing already holds "history" as
    // entry 2. Numbers start at 1, the oldest entry first.
    EXPECT_EQ(compact(outcome->reply.lines), (std::vector<std::string>{"I:  1  help", "I:  2  history"}));
}

TEST_F(Console, ClearEmptiesTheOutputIncludingItsOwnEcho) {
    run_console_line(world, "echo one");
    auto outcome = run_console_line(world, "clear");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->reply.ok);
    EXPECT_TRUE(outcome->reply.lines.empty());
    // The echo goes into the output before the command runs, so clearing removes it too, and the
    // empty reply adds nothing afterwards.
    EXPECT_TRUE(console().output().empty());
    // The history is kept apart from the output: clear leaves both lines there, its own included.
    EXPECT_EQ(console().history().size(), 2u);
}

TEST_F(Console, OutputKeepsTheNewestLinesAndOutcomesStayComplete) {
    DevConsole big;
    ASSERT_TRUE(
        big.register_command(Command{.name = "many", .description = "600 lines"}, [](World&, const CommandArgs&) {
            CommandReply reply = CommandReply::success();
            // With the echo in front, 601 lines go to the output, more than it may hold.
            for (int i = 0; i < 600; ++i) reply.line(std::to_string(i));
            return reply;
        }));
    world.insert_resource(std::move(big));
    auto outcome = run_console_line(world, "many");
    ASSERT_TRUE(outcome);
    // The outcome has its own full copy of the reply, so a caller gets all 600 lines even though
    // the output drops some.
    EXPECT_EQ(outcome->reply.lines.size(), 600u);
    const auto& output = console().output();
    ASSERT_EQ(output.size(), DevConsole::DEFAULT_OUTPUT_CAPACITY);
    // The oldest lines go first: of 601 lines the echo and "0" to "99" are dropped, which leaves
    // the 500 from "100" to "599".
    EXPECT_EQ(output.front().text, "100");
    EXPECT_EQ(output.back().text, "599");

    // A smaller capacity takes effect at once and again drops the oldest lines, without waiting
    // for the next line to arrive.
    console().set_output_capacity(3);
    EXPECT_EQ(compact(console().output()), (std::vector<std::string>{"I:597", "I:598", "I:599"}));
    run_console_line(world, "echo z");
    // The echo and the reply count as two lines, so they push out 597 and 598 and leave one older
    // line.
    EXPECT_EQ(compact(console().output()), (std::vector<std::string>{"I:599", "I:> echo z", "I:z"}));
}

TEST_F(Console, LongLinesKeepTheOutputWithinItsBytes) {
    // Each run adds two lines of about 1.5 MB, the echo and the reply. Two of them fit within the
    // byte limit and three do not, so every run pushes out the pair before it.
    const std::string long_text(1'500'000, 'w');
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(run_console_line(world, "echo " + long_text + std::to_string(i)));
        // The limit is checked after each run, so the output must be cut back as lines arrive and
        // not just at the end.
        EXPECT_LE(console().output_bytes(), DevConsole::MAX_OUTPUT_BYTES);
    }
    const auto& output = console().output();
    ASSERT_EQ(output.size(), 2u) << "the newest echo and its reply";
    EXPECT_EQ(output.back().text, long_text + "2");
    std::size_t bytes = 0;
    // output_bytes() must equal a fresh count of the text bytes; a line dropped without being
    // subtracted would show up here.
    for (const ReplyLine& line : output) bytes += line.text.size();
    EXPECT_EQ(console().output_bytes(), bytes);
    // One line past the limit on its own is still kept, as the newest.
    ASSERT_TRUE(run_console_line(world, "echo " + std::string(DevConsole::MAX_OUTPUT_BYTES + 1, 'v')));
    // The echo of this line is over the limit as well, but it makes way for the reply, as only the
    // newest line may exceed the limit.
    EXPECT_EQ(console().output().size(), 1u);
    run_console_line(world, "clear");
    // Clearing must reset the byte total along with the lines, or later output would be cut too
    // early.
    EXPECT_EQ(console().output_bytes(), 0u);
}

TEST_F(Console, SuggestionsOnlyForNamesOfAPlausibleLength) {
    const std::string long_name(MAX_SUGGESTED_NAME_BYTES, 'a');
    // This refers to the resource inside the world, so the command registered next is also seen by
    // the console() calls in the loop.
    DevConsole& registry = console();
    // The name is 66 bytes long, so a command may be registered under a name longer than the limit
    // for suggestions; that limit applies to what was typed.
    ASSERT_TRUE(registry.register_command(Command{.name = long_name + "bc", .description = "long"}, echo_args));
    struct Case {
        std::string name;
        bool suggested;
    };
    // The second name is 63 letters and a "c". It is not contained in the command, because there a
    // "b" stands before the "c", so it qualifies by distance alone: one "a" and the "b" have to be
    // inserted.
    for (const Case& c : std::vector<Case>{
             {long_name, true},                      // 64 bytes, contained in the long command
             {long_name.substr(1) + "c", true},      // 64 bytes at distance 2
             {long_name + "b", false},               // 65 bytes, though contained
             {std::string(10'000'000, 'a'), false},  // a tool's 10 MB name
         }) {
        const CommandReply reply = suggest_commands(console(), c.name);
        ASSERT_FALSE(reply.lines.empty());
        // The error line is there in each case; a second line appears when there is something to
        // suggest.
        EXPECT_EQ(reply.lines.size(), c.suggested ? 2u : 1u) << c.name.size();
        if (c.suggested) {
            EXPECT_EQ(reply.lines[1].text, "did you mean: " + long_name + "bc") << c.name.size();
        }
    }
}

TEST(ConsoleRegistration, NamesArgumentsAndDuplicates) {
    using Kind = RegisterError::Kind;
    struct Case {
        Command command;
        std::optional<Kind> refusal;
    };
    // Names may hold lower-case letters, digits, dot, underscore and hyphen, so "café" fails on
    // its last letter. A required argument may not follow an optional one, since arguments are
    // matched by position and leaving out "a" would shift "b" into its place. Argument names must
    // be non-empty and unique, even when the kinds differ, because handlers look values up by
    // name.
    const Case cases[] = {
        {Command{.name = "input.key"}, std::nullopt},
        {Command{.name = "a-b_c.9"}, std::nullopt},
        {Command{.name = "Input.key"}, Kind::InvalidName},
        {Command{.name = "input key"}, Kind::InvalidName},
        {Command{.name = ""}, Kind::InvalidName},
        {Command{.name = "a/b"}, Kind::InvalidName},
        {Command{.name = "a:b"}, Kind::InvalidName},
        {Command{.name = "café"}, Kind::InvalidName},
        {Command{.name = "help"}, Kind::AlreadyRegistered},
        {Command{.name = "history"}, Kind::AlreadyRegistered},
        // The duplicate check comes before the argument check.
        {Command{.name = "echo"}.arg({.name = ""}), Kind::AlreadyRegistered},
        {Command{.name = "opt1"}.arg({.name = "a", .optional = true}).arg({.name = "b"}), Kind::InvalidArguments},
        {Command{.name = "opt2"}
             .arg({.name = "a"})
             .arg({.name = "b", .optional = true})
             .arg({.name = "c", .optional = true}),
         std::nullopt},
        {Command{.name = "dup"}.arg({.name = "a"}).arg({.name = "a", .kind = arg::Int{}}), Kind::InvalidArguments},
        {Command{.name = "empty"}.arg({.name = ""}), Kind::InvalidArguments},
    };
    // One console takes all the cases, so accepted commands add up for the count after the loop.
    DevConsole console;
    for (const Case& c : cases) {
        auto result = console.register_command(c.command, echo_args);
        if (c.refusal) {
            ASSERT_FALSE(result) << c.command.name;
            EXPECT_EQ(result.error().kind, *c.refusal) << c.command.name;
            EXPECT_EQ(result.error().name, c.command.name);
        } else {
            EXPECT_TRUE(result) << c.command.name;
        }
    }
    // The four built-ins and the three accepted commands: input.key, a-b_c.9 and opt2.
    EXPECT_EQ(console.commands().size(), 4u + 3u);
    // A refused command leaves nothing behind, not even its name.
    EXPECT_EQ(console.find("opt1"), nullptr);
    // Built-ins are listed with a null handler, so code that takes a handler from find() must
    // check it before calling.
    EXPECT_EQ(console.find("help")->handler, nullptr);
}

TEST(ConsoleRegistration, ASecondRegistrationOfANameKeepsTheFirstHandler) {
    World world;
    DevConsole console;
    ASSERT_TRUE(console.register_command(
        Command{.name = "who"}, [](World&, const CommandArgs&) { return CommandReply::success().line("first"); }));
    // The refusal must leave the stored command alone; replacing the handler and then reporting an
    // error would make the last line of this test print "second".
    auto refused = console.register_command(
        Command{.name = "who"}, [](World&, const CommandArgs&) { return CommandReply::success().line("second"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "command \"who\" is already registered");
    world.insert_resource(std::move(console));
    EXPECT_EQ(compact(run_console_line(world, "who")->reply.lines), (std::vector<std::string>{"I:first"}));
}

TEST(ConsoleDistance, CountsUnicodeCharacters) {
    EXPECT_EQ(edit_distance("", ""), 0u);
    EXPECT_EQ(edit_distance("help", ""), 4u);
    // Two swapped letters cost 2, not 1: a swap is no edit of its own.
    EXPECT_EQ(edit_distance("hlep", "help"), 2u);
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
    // Characters are compared, not bytes: "é" takes two bytes in UTF-8, so counting bytes would
    // give 2 here.
    EXPECT_EQ(edit_distance("héllo", "hello"), 1u);
    // The added character has three bytes but counts as one insertion.
    EXPECT_EQ(edit_distance("日本", "日本語"), 1u);
}

TEST(ConsoleQueue, LinesRunInOrderWithTheConsoleOutOfTheWorld) {
    World world;
    DevConsole console;
    // The handler reports whether it can see the console in the world it is given.
    ASSERT_TRUE(console.register_command(Command{.name = "probe"}, [](World& w, const CommandArgs&) {
        return CommandReply::success().line(w.contains_resource<DevConsole>() ? "console visible" : "console away");
    }));
    console.submit("probe");
    // A blank line may be queued, but it yields no outcome, so three submitted lines give two
    // outcomes.
    console.submit("   ");
    console.submit("echo two");
    world.insert_resource(std::move(console));
    // The console is taken out of the world while its lines run, so a handler started from the
    // queue cannot reach it through the world and must answer through its reply.
    const auto outcomes = DevConsole::run_queued(world);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(compact(outcomes[0].reply.lines), (std::vector<std::string>{"I:console away"}));
    EXPECT_EQ(outcomes[1].line, "echo two");
    // The console is back in the world afterwards, with its queue empty.
    EXPECT_TRUE(world.resource<DevConsole>().pending().empty());
}

TEST(ConsoleQueue, TheWindowLoopRunsQueuedLinesOnlyWhileTheToolsAreAllowed) {
    struct Case {
        bool debug_switch;
        // An empty value means that no DebugAccess resource is inserted, which is not the same as
        // false.
        std::optional<bool> access;
        bool runs;
    };
    // Lines run when the switch is on and access is either missing or granted. With the switch off
    // they do not run, even if access is granted.
    for (const Case c : {Case{true, std::nullopt, true}, Case{true, true, true}, Case{true, false, false},
                         Case{false, std::nullopt, false}, Case{false, true, false}}) {
        World world;
        if (c.access) world.insert_resource(quillon_debug::DebugAccess{.allowed = *c.access});
        DevConsole console;
        console.submit("echo queued");
        world.insert_resource(std::move(console));
        const auto outcomes = run_console_queue(world, c.debug_switch);
        EXPECT_EQ(outcomes.size(), c.runs ? 1u : 0u);
        // Lines refused are discarded, never run later.
        EXPECT_TRUE(world.resource<DevConsole>().pending().empty());
        // One line that runs leaves two in the output, its echo and its reply; a refused line is
        // not even echoed.
        EXPECT_EQ(world.resource<DevConsole>().output().size(), c.runs ? 2u : 0u);
        // Access is granted after the refusal and the queue is run again: if the line had merely
        // been held back, it would run now.
        if (c.access) world.resource_mut<quillon_debug::DebugAccess>().allowed = true;
        EXPECT_TRUE(run_console_queue(world, true).empty());
    }
    World empty;
    // A world without a console gives an empty list instead of failing.
    EXPECT_TRUE(run_console_queue(empty, true).empty());
}

}  // namespace
