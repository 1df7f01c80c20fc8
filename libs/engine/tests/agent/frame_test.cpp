// The agent frame: lines from the channel answered in the frame they arrive, refused lines
// answered with an error in their place, the end of the input, lines handed to the game's
// own queue, and the silent cases.
#include "agent/frame.hpp"

#include "agent_fixture.hpp"
#include "quillon/agent/line_channel.hpp"

#include <quillon_debug/console.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon::agent::fixture::AgentApp;
using quillon_debug::console::DevConsole;
using Lines = std::vector<std::string>;

/// An agent reading from a channel the test writes into.
struct ChannelAgent {
    // Declared before sender because members are initialised in this order, and open(agent) needs
    // a finished AgentApp to put the receiving end into.
    AgentApp agent;
    LineSender sender;

    ChannelAgent() : sender(open(agent)) {}
    // Makes the channel, leaves the receiving end in the agent's bridge and hands the sending end
    // to the test. A structured binding is not moved from implicitly on return, hence the explicit
    // std::move.
    static LineSender open(AgentApp& agent) {
        auto [sender, receiver] = make_line_channel();
        agent.bridge().lines = std::move(receiver);
        return std::move(sender);
    }
};

// Six lines wait before a single frame, and that frame answers four of them in the order sent. The
// blank line and the empty one leave no result at all, and "  tick  " is reported without its
// outer spaces.
TEST(AgentFrame, AnswersEachLineInTheFrameItArrives) {
    ChannelAgent c;
    c.sender.send(AgentLine{"  tick  "});
    c.sender.send(AgentLine{"   "});
    c.sender.send(AgentLine{""});
    c.sender.send(AgentLine{"zzqqxx"});
    c.sender.send(AgentLine{"echo \"t\tb \\\"q\\\" \\\\ \x01 \xc3\xa9\""});
    c.sender.send(AgentLine{"input.move 1 2"});
    c.agent.frame();
    EXPECT_EQ(
        c.agent.take_lines(),
        (Lines{
            R"({"type":"result","line":"tick","ok":true,"lines":[{"level":"info","text":"frame=1 sim_tick=1"}]})",
            R"({"type":"result","line":"zzqqxx","ok":false,"lines":[{"level":"error","text":"unknown command \"zzqqxx\"; type help for the list"}]})",
            R"({"type":"result","line":"echo \"t\tb \\\"q\\\" \\\\ \u0001 )"
            "\xc3\xa9"
            R"(\"","ok":true,"lines":[{"level":"info","text":"t\tb \"q\" \\ \u0001 )"
            "\xc3\xa9"
            R"("}]})",
            R"({"type":"result","line":"input.move 1 2","ok":true,"lines":[]})",
        }));
    EXPECT_FALSE(c.agent.app().exit_requested());
    // A second frame with nothing new writes nothing, so a line is answered once and not kept.
    c.agent.frame();
    EXPECT_TRUE(c.agent.take_lines().empty());
}

// The sender is dropped while both lines still wait. The closed event is written before their
// results, yet neither line is lost: tick and quit are both run and answered in the same frame.
TEST(AgentFrame, TheEndOfTheInputComesFirstAndEndsTheProgramAfterTheFrame) {
    ChannelAgent c;
    c.sender.send(AgentLine{"tick"});
    c.sender.send(AgentLine{"quit"});
    { auto ended = std::move(c.sender); }
    c.agent.frame();
    EXPECT_EQ(
        c.agent.take_lines(),
        (Lines{R"({"type":"event","event":"stdin","state":"closed"})",
               R"({"type":"result","line":"tick","ok":true,"lines":[{"level":"info","text":"frame=1 sim_tick=1"}]})",
               R"({"type":"result","line":"quit","ok":true,"lines":[]})"}));
    EXPECT_TRUE(c.agent.app().exit_requested());
    // The receiver is given up once the channel has ended, but stdin_mode stays on. The two are
    // separate states: results and events depend on the mode, not on a channel being there.
    EXPECT_FALSE(c.agent.bridge().lines.has_value());
    EXPECT_TRUE(c.agent.bridge().stdin_mode);
}

// When the game runs the queue itself, the agent passes lines on and cannot know how they end, so
// the answer is ok with a warning. The text goes over untouched: " tick " keeps its spaces in the
// result and in the queue, unlike a line the agent runs itself.
TEST(AgentFrame, LinesHandedToTheGamesQueueAreNotRun) {
    ChannelAgent c;
    c.agent.world().resource_mut<DevConsole>().set_game_runs_queue(true);
    c.sender.send(AgentLine{" tick "});
    c.sender.send(AgentLine{"quit"});
    c.agent.frame();
    const std::string handed =
        R"(,"ok":true,"lines":[{"level":"warn","text":"handed to the game's console queue; outcome unavailable"}]})";
    EXPECT_EQ(c.agent.take_lines(),
              (Lines{R"({"type":"result","line":" tick ")" + handed, R"({"type":"result","line":"quit")" + handed}));
    EXPECT_EQ(c.agent.world().resource<DevConsole>().pending(), (std::deque<std::string>{" tick ", "quit"}));
    // The quit line only sits in the queue, so nothing has asked for the exit yet.
    EXPECT_FALSE(c.agent.app().exit_requested());
}

// Lines the game runs itself wait in the console's queue, which the agent fills only up
// to the channel's bounds; the rest waits in the channel (holding the reader back) and
// goes on once the game has run what waited. No line is lost.
TEST(AgentFrame, TheGamesQueueIsFilledOnlyUpToItsBound) {
    ChannelAgent c;
    DevConsole& console = c.agent.world().resource_mut<DevConsole>();
    console.set_game_runs_queue(true);
    // Leaves room for a few lines only: 250 wait already, so the first frame adds "echo 0" to
    // "echo 5" and stops at 256 with "echo 5" last. The other four stay in the channel.
    for (int i = 0; i < 250; ++i) console.submit("echo early");
    for (int i = 0; i < 10; ++i) c.sender.send(AgentLine{"echo " + std::to_string(i)});
    c.agent.frame();
    EXPECT_EQ(c.agent.world().resource<DevConsole>().pending().size(), MAX_QUEUED_AGENT_LINES);
    EXPECT_EQ(c.agent.world().resource<DevConsole>().pending().back(), "echo 5");
    // Stands in for the game having run its queue. With the room back, the next frame moves the
    // remaining four lines over in their old order.
    c.agent.world().resource_mut<DevConsole>().clear_pending();
    c.agent.frame();
    EXPECT_EQ(c.agent.world().resource<DevConsole>().pending(),
              (std::deque<std::string>{"echo 6", "echo 7", "echo 8", "echo 9"}));
    EXPECT_EQ(c.agent.take_lines().size(), 10u) << "each line handed over once";
}

// A line that carries a refusal is never run or handed over, in either mode. It gets its error
// between the answers to its neighbours, so a reader can match answers to lines by order.
TEST(AgentFrame, ARefusedLineIsAnsweredWithAnErrorInItsPlaceAndReadingGoesOn) {
    // The invalid byte 0xff appears in the answer as U+FFFD (ef bf bd), which keeps the output
    // valid UTF-8. The last part uses the delimiter j because the message ends in a bracket
    // followed by a quote, which would close a plain raw string early.
    const std::string refused =
        R"({"type":"result","line":"caf)"
        "\xef\xbf\xbd"
        R"j(","ok":false,"lines":[{"level":"error","text":"line refused: not UTF-8 (invalid utf-8 sequence of 1 bytes from index 3)"}]})j";
    const std::string handed =
        R"(,"ok":true,"lines":[{"level":"warn","text":"handed to the game's console queue; outcome unavailable"}]})";
    struct Case {
        bool game_runs_queue;
        Lines expected;
    };
    for (const Case& c : std::vector<Case>{
             {false,
              {R"({"type":"result","line":"echo one","ok":true,"lines":[{"level":"info","text":"one"}]})", refused,
               R"({"type":"result","line":"echo two","ok":true,"lines":[{"level":"info","text":"two"}]})"}},
             {true,
              {R"({"type":"result","line":"echo one")" + handed, refused,
               R"({"type":"result","line":"echo two")" + handed}},
         }) {
        ChannelAgent agent;
        agent.agent.world().resource_mut<DevConsole>().set_game_runs_queue(c.game_runs_queue);
        agent.sender.send(AgentLine{"echo one"});
        // The refusal text is set by the sending side and is repeated word for word as the error.
        // Index 3 is the 0xff byte, after the three bytes of "caf".
        agent.sender.send(AgentLine{
            .text = "caf\xff",
            .refusal = "line refused: not UTF-8 (invalid utf-8 sequence of 1 bytes from index 3)",
        });
        agent.sender.send(AgentLine{"echo two"});
        agent.agent.frame();
        EXPECT_EQ(agent.agent.take_lines(), c.expected) << c.game_runs_queue;
        EXPECT_FALSE(agent.agent.app().exit_requested());
        // A refused line does not count as the end of the input: the channel stays in the bridge
        // and no exit is asked for.
        EXPECT_TRUE(agent.agent.bridge().lines.has_value());
    }
}

// A line submitted straight to the console, not through the channel, is run and answered like any
// other as long as standard input mode is on. With the mode off, the agent leaves it pending for
// someone else, and "quit" has no effect.
TEST(AgentFrame, RunsLinesOthersQueuedOnlyInStandardInputMode) {
    AgentApp agent;
    agent.world().resource_mut<DevConsole>().submit("echo queued");
    agent.frame();
    EXPECT_EQ(
        agent.take_lines(),
        (Lines{R"({"type":"result","line":"echo queued","ok":true,"lines":[{"level":"info","text":"queued"}]})"}));

    AgentApp quiet(false);
    quiet.world().resource_mut<DevConsole>().submit("quit");
    quiet.frame();
    EXPECT_TRUE(quiet.take_lines().empty());
    EXPECT_EQ(quiet.world().resource<DevConsole>().pending().size(), 1u);
    EXPECT_FALSE(quiet.app().exit_requested());
}

// The frame needs both AgentJobs and AgentBridge. With either one removed it must return before
// touching the console: "quit" is used because running it would show as an exit request, and
// taking it would empty the queue.
TEST(AgentFrame, DoesNothingWithoutItsResources) {
    for (const bool keep_bridge : {false, true}) {
        AgentApp agent;
        agent.world().resource_mut<DevConsole>().submit("quit");
        if (keep_bridge) {
            agent.world().remove_resource<AgentJobs>();
        } else {
            agent.world().remove_resource<AgentBridge>();
        }
        agent.frame();
        EXPECT_FALSE(agent.app().exit_requested());
        EXPECT_EQ(agent.world().resource<DevConsole>().pending().size(), 1u);
    }
}

TEST(AgentFrame, EventsNeedStandardInputMode) {
    AgentApp agent(false);
    // The third argument is a ready-made JSON fragment without braces, placed after the type and
    // event fields as it is. With the mode off the event is dropped, not kept for later, while
    // write_bridge_line writes its text regardless of the mode.
    emit_agent_event(agent.world(), "step", R"("target":1,"resumed":true)");
    write_bridge_line(agent.world(), "plain");
    EXPECT_EQ(agent.take_lines(), (Lines{"plain"}));
    agent.bridge().stdin_mode = true;
    emit_agent_event(agent.world(), "step", R"("target":1,"resumed":true)");
    EXPECT_EQ(agent.take_lines(), (Lines{R"({"type":"event","event":"step","target":1,"resumed":true})"}));
}

// Starts from an idle agent with an open channel, the one state that waits. The other cases change
// a single thing each, so a failure names the condition that was overlooked.
TEST(AgentFrame, APausedRunWaitsForTheNextLineOnlyWhenTheAgentHasNothingElseToDo) {
    struct Case {
        std::string_view name;
        std::function<void(ChannelAgent&)> set_up;
        bool awaits;
    };
    const std::vector<Case> cases = {
        {"idle", [](ChannelAgent&) {}, true},
        {"no channel", [](ChannelAgent& c) { c.agent.bridge().lines.reset(); }, false},
        {"a scenario runs", [](ChannelAgent& c) { c.agent.bridge().run = ScenarioRun{}; }, false},
        {"a delayed input", [](ChannelAgent& c) { c.agent.jobs().delayed_inputs.push_back(DelayedInput{}); }, false},
        {"a screenshot", [](ChannelAgent& c) { c.agent.jobs().screenshots.push_back(ScreenshotJob{}); }, false},
        {"a step job", [](ChannelAgent& c) { c.agent.jobs().step = StepJob{}; }, false},
        {"a console line waits", [](ChannelAgent& c) { c.agent.world().resource_mut<DevConsole>().submit("tick"); },
         false},
    };
    for (const Case& c : cases) {
        ChannelAgent agent;
        c.set_up(agent);
        EXPECT_EQ(agent_awaits_input(agent.agent.world()), c.awaits) << c.name;
        // With work to do, or with a line already there, the wait returns at once: a wait
        // of an hour would end the test by its time limit.
        if (c.awaits) agent.sender.send(AgentLine{"tick"});
        wait_for_agent_input(agent.agent.world(), std::chrono::hours(1));
    }
    // Without an agent nothing waits.
    quillon_ecs::World bare;
    EXPECT_FALSE(agent_awaits_input(bare));
    wait_for_agent_input(bare, std::chrono::hours(1));
}

}  // namespace
