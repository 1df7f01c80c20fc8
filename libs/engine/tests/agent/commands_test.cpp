// The agent's console commands: registration, every reply text, and their effects on the
// clock, the input state, the exit request and the jobs.
#include "agent/commands.hpp"

#include "agent/jobs.hpp"
#include "agent_fixture.hpp"
#include "quillon/agent/ui_access.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_debug/inspect.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon::agent::fixture::AgentApp;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::GameClock;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;
using quillon_debug::console::LineLevel;
using quillon_debug::inspect::FieldKind;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::InspectRegistry;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_input::state::Input;
using quillon_input::state::InputEvent;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_input::state::TextEntered;
using quillon_input::state::WheelScrolled;
using Events = std::vector<InputEvent>;

// Registered below both as a component and as a resource under the one name, so the tests can tell
// which of the two a command looked up.
struct Score {
    static constexpr std::string_view type_path = "test::Score";
    int value = 0;
};
// Left out of the inspector's registry, so an entity carrying only this must not show up in the
// listings.
struct Tag {
    static constexpr std::string_view type_path = "test::Tag";
};

// Runs one line as the console would, argument checks included. A line that yields no outcome
// fails the test and returns an error reply, so the comparison that follows still has something to
// compare.
CommandReply run(AgentApp& agent, std::string_view line) {
    auto outcome = quillon_debug::console::run_console_line(agent.world(), line);
    EXPECT_TRUE(outcome.has_value()) << line;
    return outcome ? outcome->reply : CommandReply::error("no reply");
}

// Builds the successful reply with exactly these lines. Comparing whole replies also checks the
// outcome and the level of each line, not just the text.
CommandReply info(std::vector<std::string> lines) {
    CommandReply reply = CommandReply::success();
    for (std::string& line : lines) reply.line(std::move(line));
    return reply;
}

// Returns a reference into the world's `Input`, so call it again after running a frame or a
// command instead of keeping the result.
const Events& frame_events(AgentApp& agent) { return agent.world().resource<Input>().frame_events(); }

// The names are compared as a list, so adding, removing or moving a command means changing this
// test as well.
TEST(AgentCommands, AreRegisteredInOrderWithTheirSpecifications) {
    std::vector<std::string> names;
    for (const AgentCommand& entry : agent_commands()) names.push_back(entry.command.name);
    EXPECT_EQ(names, (std::vector<std::string>{"tick",         "pause",      "resume",      "speed",       "mode",
                                               "step",         "resources",  "entities",    "show",        "ui.tree",
                                               "ui.activate",  "ui.focus",   "ui.dismiss",  "input.key",   "input.text",
                                               "input.button", "input.move", "input.click", "input.wheel", "quit",
                                               "screenshot"}));
    AgentApp agent;
    const DevConsole& console = agent.world().resource<DevConsole>();
    for (const std::string& name : names) EXPECT_NE(console.find(name), nullptr) << name;
    EXPECT_EQ(run(agent, "help step"),
              info({"step [ticks] - Advance N game ticks, restoring the pause state (default 1)"}));
    EXPECT_EQ(run(agent, "help input.click"),
              info({"input.click <x> <y> [button] - Click at physical pixels: input.click <x> <y> [button]"}));

    // A second registration is refused at the first command and changes nothing.
    DevConsole& registry = agent.world().resource_mut<DevConsole>();
    // Taken before the second registration, so that an entry added in spite of the refusal would
    // show in the count.
    const std::size_t before = registry.commands().size();
    const auto again = register_agent_commands(registry);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "command \"tick\" is already registered");
    EXPECT_EQ(registry.commands().size(), before);
}

// `tick` still answers without a clock, leaving out the game fields, while the commands that would
// change the clock refuse.
TEST(AgentCommands, ClockCommandsWithoutAClock) {
    AgentApp agent;
    agent.frame();
    EXPECT_EQ(run(agent, "tick"), info({"frame=1 sim_tick=1"}));
    for (const char* line : {"pause", "resume", "speed 2", "mode tactical", "step", "step 3"}) {
        EXPECT_EQ(run(agent, line), CommandReply::error("no game clock in this world")) << line;
    }
}

// Clock commands queue requests, and the next frame applies them. A success reply therefore means
// accepted, not yet in effect, which is why `tick` is read both before and after a frame.
TEST(AgentCommands, ClockCommandsAreAppliedInTheFramesGameTickPass) {
    AgentApp agent(true, true);
    agent.frame();
    EXPECT_EQ(run(agent, "tick"),
              info({"frame=1 sim_tick=1 game_tick=1 game_seconds=6 paused=false mode=Strategic multiplier=1"}));
    EXPECT_EQ(run(agent, "pause"), CommandReply::success());
    // Still running: the pause is applied after the commands of this frame.
    EXPECT_EQ(run(agent, "tick"),
              info({"frame=1 sim_tick=1 game_tick=1 game_seconds=6 paused=false mode=Strategic multiplier=1"}));
    // The pause takes hold during this frame: `sim_tick` goes on to 2 while `game_tick` stays at 1
    // and the game seconds at 6.
    agent.frame();
    EXPECT_EQ(run(agent, "tick"),
              info({"frame=2 sim_tick=2 game_tick=1 game_seconds=6 paused=true mode=Strategic multiplier=1"}));

    // The multiplier is checked against the mode the queued requests leave.
    EXPECT_EQ(run(agent, "mode tactical"), CommandReply::success());
    // The clock itself is still in Strategic mode here. 4 is accepted because the queued switch to
    // Tactical counts already.
    EXPECT_EQ(run(agent, "speed 4"), CommandReply::success());
    // A refusal names the multipliers of that mode.
    EXPECT_EQ(run(agent, "speed 5"),
              CommandReply::error("unsupported game clock multiplier; Tactical mode offers 1, 2, 4"));
    EXPECT_EQ(run(agent, "resume"), CommandReply::success());
    // One frame applies the three queued requests together: the mode, the multiplier 4 and the
    // resume. The refused `speed 5` leaves no trace.
    agent.frame();
    const GameClock& clock = agent.world().resource<GameClock>();
    EXPECT_EQ(clock.mode, ClockMode::Tactical);
    EXPECT_EQ(clock.multiplier, 4u);
    EXPECT_FALSE(clock.paused);

    // Zero, a negative number and one too large for 32 bits get the same refusal as any other
    // unsupported multiplier, so none of them may wrap or be clamped into an accepted value.
    for (const char* line : {"speed 0", "speed -3", "speed 99999999999"}) {
        EXPECT_EQ(run(agent, line),
                  CommandReply::error("unsupported game clock multiplier; Tactical mode offers 1, 2, 4"))
            << line;
    }
    EXPECT_EQ(run(agent, "mode sideways").lines.front().text,
              "expected one of strategic|tactical|Strategic|Tactical for <mode>, got \"sideways\"");
    // Only the four listed spellings are choices; the match does not ignore letter case in
    // general.
    EXPECT_EQ(run(agent, "mode TACTICAL").lines.front().text,
              "expected one of strategic|tactical|Strategic|Tactical for <mode>, got \"TACTICAL\"");
}

// Both spellings a user meets (the lower-case choice, the name `tick` prints) switch the mode.
TEST(AgentCommands, ModeTakesEitherLetterCase) {
    // Pairs a console line with the mode the clock must have one frame later.
    struct Case {
        const char* line;
        ClockMode mode;
    };
    for (const Case& c : {Case{"mode Tactical", ClockMode::Tactical}, Case{"mode tactical", ClockMode::Tactical},
                          Case{"mode Strategic", ClockMode::Strategic}, Case{"mode strategic", ClockMode::Strategic}}) {
        AgentApp agent(true, true);
        agent.frame();
        // Start from the other mode, so each line has something to switch.
        const bool to_tactical = c.mode == ClockMode::Tactical;
        // Whichever mode the clock starts in, one of these lines asks for the mode it already has,
        // and that must succeed too.
        EXPECT_EQ(run(agent, to_tactical ? "mode strategic" : "mode tactical"), CommandReply::success());
        // Applies the starting mode before the line under test is queued, so the two requests do
        // not share a frame.
        agent.frame();
        EXPECT_EQ(run(agent, c.line), CommandReply::success()) << c.line;
        agent.frame();
        EXPECT_EQ(agent.world().resource<GameClock>().mode, c.mode) << c.line;
    }
}

// `step` only records a job with a target tick. No frame runs after the command, so the test looks
// at the job and not at the clock.
TEST(AgentCommands, StepCountsAndRefusals) {
    struct Case {
        const char* line;
        const char* reply;
        // How far the job's target lies beyond the game tick at the time of the command.
        std::uint64_t ticks;
    };
    for (const Case& c : {Case{"step", "stepping 1 game ticks", 1}, Case{"step 7", "stepping 7 game ticks", 7}}) {
        AgentApp agent(true, true);
        agent.frame();
        // Read before the command, as the target counts from here: from tick 1, `step 7` must aim
        // at tick 8.
        const std::uint64_t tick = agent.world().resource<quillon_core::game_clock::GameTime>().tick;
        EXPECT_EQ(run(agent, c.line), info({c.reply})) << c.line;
        ASSERT_TRUE(agent.jobs().step.has_value());
        EXPECT_EQ(agent.jobs().step->target_tick, tick + c.ticks) << c.line;
        // A running step is neither extended nor replaced; the target checked next is still the
        // first one.
        EXPECT_EQ(run(agent, "step 2"), CommandReply::error("a step is already running"));
        EXPECT_EQ(agent.jobs().step->target_tick, tick + c.ticks);
    }
    // No ticks or fewer: refused as a count that is no number is, and nothing steps.
    for (const char* line : {"step 0", "step -1", "step -5"}) {
        // A new app for each line, so that a job left by one case cannot make the next one fail
        // with the message about a running step.
        AgentApp agent(true, true);
        agent.frame();
        // Skips the five characters of "step ", leaving the count as typed, which the error
        // quotes: "step -5" gives "-5".
        const std::string count = std::string(line).substr(5);
        EXPECT_EQ(run(agent, line),
                  CommandReply::error("expected Int of at least 1 for <ticks>, got \"" + count + "\""))
            << line;
        EXPECT_FALSE(agent.jobs().step.has_value()) << line;
    }
    // Text that is no integer gets the plain type error, without the lower bound that "step 0" is
    // told about.
    AgentApp nan(true, true);
    EXPECT_EQ(run(nan, "step nan").lines.front().text, "expected Int for <ticks>, got \"nan\"");
    AgentApp no_time(true, true);
    // The clock stays and only the game time goes, which gives a message of its own, different
    // from the one for a world without a clock.
    no_time.world().remove_resource<quillon_core::game_clock::GameTime>();
    EXPECT_EQ(run(no_time, "step"), CommandReply::error("no game time in this world"));
}

// Covers the listing commands against a registry with one known type, then the refusals for
// unknown names and surplus words, and last the replies once the registry is gone.
TEST(AgentCommands, InspectionCommandsAnswerWithTheInspectorsListings) {
    AgentApp agent;
    auto& registry = agent.world().resource_mut<InspectRegistry>();
    registry.register_component<Score>("Score", [](const Score& s) {
        return std::vector<InspectField>{{"value", std::to_string(s.value), FieldKind::Int}};
    });
    // Registered with a write function, which is what marks the field "(editable)" in the resource
    // listing; the component above has none. The function itself changes nothing, as no value is
    // written here.
    registry.register_resource<Score>(
        "Score",
        [](const Score& s) {
            return std::vector<InspectField>{{"value", std::to_string(s.value), FieldKind::Int}};
        },
        [](Score&, std::string_view, std::string_view) -> quillon_debug::inspect::WriteResult { return {}; });
    // The resource holds 12 and the component 3, so a reply that read the wrong one is noticed.
    agent.world().insert_resource(Score{12});
    const auto scored = agent.world().spawn(Score{3});
    // A second entity without `Score`: `entities Score` must still count 1.
    agent.world().spawn(Tag{});
    // Commands address an entity by its whole bit pattern written in decimal, not by its index
    // alone.
    const std::string number = std::to_string(scored.to_bits());

    EXPECT_EQ(run(agent, "resources"), info({"Score"}));
    EXPECT_EQ(run(agent, "show resource Score"), info({"value = 12 (editable)"}));
    EXPECT_EQ(run(agent, "show " + number), info({"Score:", "  value = 3"}));
    // A leading plus sign is accepted in the entity number, and a component name after it narrows
    // the listing to that component.
    EXPECT_EQ(run(agent, "show +" + number + " Score"), info({"Score:", "  value = 3"}));
    EXPECT_EQ(run(agent, "entities Score"), info({number + ": Score", "1 entities (1 shown)"}));
    EXPECT_EQ(run(agent, "entities Nothing"), CommandReply::error("unknown component 'Nothing'; known: Score"));
    // The keyword is matched with its letter case, so `Resource` is tried as an entity number and
    // fails.
    EXPECT_EQ(run(agent, "show Resource"),
              CommandReply::error("'Resource' is neither 'resource' nor an entity number"));
    EXPECT_EQ(run(agent, "show 0"), CommandReply::error("no entity 0"));
    EXPECT_EQ(run(agent, "show resource"), CommandReply::error("usage: show resource <name>"));
    EXPECT_EQ(run(agent, "show resource Other"), CommandReply::error("no inspectable resource 'Other'; known: Score"));
    // A word after the name is an argument too many, not part of the name.
    EXPECT_EQ(run(agent, "entities Score extra"),
              CommandReply::error("unexpected argument 'extra'; usage: entities [component]"));
    // Surplus words are reported together as one argument, "two more", rather than just the first
    // of them.
    EXPECT_EQ(run(agent, "entities Score two more"),
              CommandReply::error("unexpected argument 'two more'; usage: entities [component]"));
    EXPECT_EQ(run(agent, "show resource Score extra"),
              CommandReply::error("unexpected argument 'extra'; usage: show <entity|resource> [name]"));
    EXPECT_EQ(run(agent, "show " + number + " Score extra"),
              CommandReply::error("unexpected argument 'extra'; usage: show <entity|resource> [name]"));

    // From here on the replies must name the missing registry, even for `Score`, which was known a
    // moment ago.
    agent.world().remove_resource<InspectRegistry>();
    EXPECT_EQ(run(agent, "resources"), CommandReply::error("no inspector registry in this world"));
    EXPECT_EQ(run(agent, "show resource Score"), CommandReply::error("no inspector registry in this world"));
    EXPECT_EQ(run(agent, "entities Score"),
              CommandReply::error("unknown component 'Score': no inspector registry in this world"));
}

// A key command without an action is a tap: the press is pushed at once and the release waits for
// the next frame. This lets the game see the key held for a frame.
TEST(AgentCommands, KeysPressNowAndTapsReleaseNextFrame) {
    AgentApp agent;
    agent.frame();
    EXPECT_EQ(run(agent, "input.key space"), CommandReply::success());
    EXPECT_EQ(run(agent, "input.key space"), CommandReply::success());  // two taps in one frame
    EXPECT_EQ(run(agent, "input.key d down"), CommandReply::success());
    EXPECT_EQ(run(agent, "input.key 7 up"), CommandReply::success());
    // Events keep the order of the commands. The short names `d` and `7` stand for `KeyD` and
    // `Digit7`, and `up` pushes its release right away.
    EXPECT_EQ(frame_events(agent), (Events{KeyInput{Key::Space, true}, KeyInput{Key::Space, true},
                                           KeyInput{Key::KeyD, true}, KeyInput{Key::Digit7, false}}));
    agent.frame();
    // Two taps owe two releases, with no merging. `KeyD` was pressed with `down`, so it stays held
    // and nothing releases it here.
    EXPECT_EQ(frame_events(agent), (Events{KeyInput{Key::Space, false}, KeyInput{Key::Space, false}}));
    // `space` and `d` were accepted in lower case above, but the long name `keyd` is not.
    EXPECT_EQ(run(agent, "input.key keyd"), CommandReply::error("unknown key 'keyd'; use names like KeyD, Space, F1"));
    EXPECT_EQ(run(agent, "input.key \"\""), CommandReply::error("unknown key ''; use names like KeyD, Space, F1"));
}

// A click is a pointer move, then a press, with the release following one frame later. The other
// pointer, wheel and text commands push their events in the current frame.
TEST(AgentCommands, PointerButtonsWheelAndText) {
    AgentApp agent;
    agent.frame();
    EXPECT_EQ(run(agent, "input.click 100 50"), CommandReply::success());
    EXPECT_EQ(frame_events(agent),
              (Events{PointerMoved{100, 50}, MouseButtonInput{.pressed = true, .button = MouseButton::left()}}));
    agent.frame();  // the release is delivered; the commands below join it in this frame
    EXPECT_EQ(frame_events(agent), (Events{MouseButtonInput{.pressed = false, .button = MouseButton::left()}}));

    EXPECT_EQ(run(agent, "input.click 1.5 2 right"), CommandReply::success());
    EXPECT_EQ(run(agent, "input.button middle up"), CommandReply::success());
    EXPECT_EQ(run(agent, "input.button back"), CommandReply::success());
    // 4.25, like 1.5 above, is exact in binary floating point, so the events can be compared for
    // equality.
    EXPECT_EQ(run(agent, "input.move 3 4.25"), CommandReply::success());
    EXPECT_EQ(run(agent, "input.wheel 0 -1"), CommandReply::success());
    // The text runs to the end of the line, space included. The four bytes at the end are one
    // UTF-8 character and must arrive as a single event, U+1F600.
    EXPECT_EQ(run(agent, "input.text hi \xf0\x9f\x98\x80"), CommandReply::success());
    // The list starts with the left button's release, which came with this frame; the commands'
    // events are added behind it.
    EXPECT_EQ(frame_events(agent),
              (Events{MouseButtonInput{.pressed = false, .button = MouseButton::left()}, PointerMoved{1.5f, 2},
                      MouseButtonInput{.pressed = true, .button = MouseButton::right()},
                      MouseButtonInput{.pressed = false, .button = MouseButton::middle()},
                      MouseButtonInput{.pressed = true, .button = MouseButton::back()}, PointerMoved{3, 4.25f},
                      WheelScrolled{0, -1}, TextEntered{U'h'}, TextEntered{U'i'}, TextEntered{U' '},
                      TextEntered{U'\U0001F600'}}));
    // The right click and the default action of `input.button back` each owe a release, delivered
    // in the order of the presses. `middle up` was itself a release and owes nothing.
    agent.frame();
    EXPECT_EQ(frame_events(agent), (Events{MouseButtonInput{.pressed = false, .button = MouseButton::right()},
                                           MouseButtonInput{.pressed = false, .button = MouseButton::back()}}));
    EXPECT_EQ(run(agent, "input.button thumb").lines.front().text,
              "expected one of left|right|middle|back|forward for <button>, got \"thumb\"");
}

// Calls the handlers directly with no arguments, which the console would have refused beforehand.
// Each must notice the gap itself instead of reading an argument that is not there.
TEST(AgentCommands, HandlersAnswerMissingArgumentsWithTheirUsage) {
    // The console checks arguments first; the handlers still answer alone.
    const quillon_debug::console::CommandArgs none;
    AgentApp agent;
    const std::vector<std::pair<std::string, std::string>> usages = {
        {"input.key", "usage: input.key <name> [down|up|tap]"},
        {"input.text", "usage: input.text <text>"},
        {"input.button", "usage: input.button <name> [down|up|click]"},
        {"input.move", "usage: input.move <x> <y>"},
        {"input.click", "usage: input.click <x> <y> [button]"},
        {"input.wheel", "usage: input.wheel <x> <y>"},
        {"show", "usage: show <entity|resource> [name]"},
        {"screenshot", "usage: screenshot <path>"},
        {"ui.activate", "usage: ui.activate <name>"},
        {"ui.focus", "usage: ui.focus <name>"},
    };
    // Counts the matches, because a command missing from the table would otherwise be skipped
    // silently and the test would pass without having checked it.
    std::size_t checked = 0;
    for (const AgentCommand& entry : agent_commands()) {
        for (const auto& [name, usage] : usages) {
            if (entry.command.name != name) continue;
            EXPECT_EQ(entry.handler(agent.world(), none), CommandReply::error(usage)) << name;
            ++checked;
        }
    }
    EXPECT_EQ(checked, usages.size());
    // A handler that answers with its usage must not have pushed any input first.
    EXPECT_TRUE(frame_events(agent).empty());
}

// A screenshot command queues a job and requests a frame capture. The reply says only that the
// capture is queued, since the result is reported later by an event.
TEST(AgentCommands, QuitAndScreenshot) {
    AgentApp agent;
    agent.frame();
    // The path is the rest of the line, so a space needs no quotes.
    EXPECT_EQ(run(agent, "screenshot out/a b.png"),
              info({"capture of out/a b.png queued; a 'screenshot' event reports the result"}));
    EXPECT_EQ(run(agent, "screenshot shot.png"),
              info({"capture of shot.png queued; a 'screenshot' event reports the result"}));
    ASSERT_EQ(agent.jobs().screenshots.size(), 2u);
    // Ids start at 1 and rise by one with each job. `requested_frame` is 1 because one frame has
    // run.
    EXPECT_EQ(agent.jobs().screenshots[0], (ScreenshotJob{.path = "out/a b.png", .id = 1, .requested_frame = 1}));
    EXPECT_EQ(agent.jobs().screenshots[1].id, 2u);
    EXPECT_TRUE(agent.world().resource<quillon_render::FrameCapture>().requested);
    EXPECT_EQ(run(agent, "screenshot \"\""), CommandReply::error("screenshot path is empty"));
    EXPECT_EQ(run(agent, "screenshot ."), CommandReply::error("screenshot path '.' is a directory"));
    // The empty path and the directory were refused before anything was queued, so the two earlier
    // jobs remain alone.
    EXPECT_EQ(agent.jobs().screenshots.size(), 2u);

    EXPECT_FALSE(agent.app().exit_requested());
    // Only sets the request, which the app reports at once; no frame has to run in between.
    EXPECT_EQ(run(agent, "quit"), CommandReply::success());
    EXPECT_TRUE(agent.app().exit_requested());
}

CommandReply failure(std::string text) { return CommandReply::error(std::move(text)); }

// Fills in the fields that the trees below have in common. The others, such as `value`, `checked`
// or `modal`, keep their defaults until a test sets them.
UiSemanticNode ui_node(std::string id, std::optional<std::string> label, UiRole role, bool actionable,
                       std::vector<UiSemanticNode> children = {}) {
    UiSemanticNode node;
    node.id = std::move(id);
    node.label = std::move(label);
    node.role = role;
    node.actionable = actionable;
    node.children = std::move(children);
    return node;
}

// Installs a UI that always answers with `tree` and records requests instead of acting on them.
// The tree is copied into the callback, so changing the caller's copy later has no effect; call
// this again to replace it. The list is shared with the callback, so the test sees requests made
// after this returns.
std::shared_ptr<std::vector<UiRequest>> install_ui(AgentApp& agent, std::optional<UiSemantics> tree) {
    auto requests = std::make_shared<std::vector<UiRequest>>();
    agent.world().insert_resource(UiAccess{
        .semantics = [tree](const quillon_ecs::World&) { return tree; },
        .request = [requests](quillon_ecs::World&, const UiRequest& request) { requests->push_back(request); },
    });
    return requests;
}

// Two different gaps: first no `UiAccess` at all, then one that has no tree to give yet. Each has
// its own message.
TEST(AgentUiCommands, WithoutUiAccessOrSemantics) {
    AgentApp agent;
    for (std::string_view line : {"ui.tree", "ui.activate Play", "ui.focus Play", "ui.dismiss"}) {
        EXPECT_EQ(run(agent, line), failure("the game installed no UiAccess")) << line;
    }
    auto requests = install_ui(agent, std::nullopt);
    for (std::string_view line : {"ui.tree", "ui.activate Play", "ui.focus Play"}) {
        EXPECT_EQ(run(agent, line), failure("the UI produced no semantics yet")) << line;
    }
    // Dismissing names no node, so it needs no tree and goes through.
    EXPECT_EQ(run(agent, "ui.dismiss"), CommandReply::success());
    // Holds the dismissal alone: focus and activation were refused without sending a request.
    EXPECT_EQ(*requests, (std::vector<UiRequest>{UiRequest::Dismiss{}}));
}

// Each level of the tree indents by two spaces, and a node prints the states it has, after its
// role, label and id.
TEST(AgentUiCommands, TheTreePrintsOneLinePerNode) {
    AgentApp agent;
    install_ui(agent, UiSemantics{});
    EXPECT_EQ(run(agent, "ui.tree"), info({"(empty)"}));
    // A focused id is enough for the tree not to count as empty, even with no roots and no node of
    // that id.
    install_ui(agent, UiSemantics{.roots = {}, .focused = "menu/0"});
    EXPECT_EQ(run(agent, "ui.tree"), info({"focused: menu/0"}));

    // The label contains quotes to show that they are printed as they are, without escaping.
    UiSemanticNode slider = ui_node("menu/1", "Volume \"max\"", UiRole::Slider, true);
    slider.value = UiNodeValue{.current = 0.25};
    // Without a label the quotes are left out altogether, so the line reads "Switch [menu/2]" and
    // not an empty pair of quotes.
    UiSemanticNode sound = ui_node("menu/2", std::nullopt, UiRole::Switch, false);
    // An explicit false is printed as "checked=false", whereas the nodes that never set `checked`
    // print nothing about it.
    sound.checked = false;
    sound.disabled = true;
    UiSemanticNode name = ui_node("menu/3", std::nullopt, UiRole::TextBox, false);
    name.readonly = true;
    UiSemanticNode typed = ui_node("menu/4", "Your name", UiRole::TextBox, false);
    typed.text = "Ada \"A\"";
    UiSemanticNode tab = ui_node("menu/5", "Options", UiRole::Tab, true);
    tab.selected = true;
    // The children are copied into the dialog here, so their fields have to be complete before
    // this line.
    UiSemanticNode dialog = ui_node("menu", "Menu", UiRole::Dialog, false,
                                    {ui_node("menu/0", "Play", UiRole::Button, true), slider, sound, name, typed, tab});
    dialog.modal = true;
    install_ui(agent, UiSemantics{.roots = {dialog}, .focused = "menu/0"});
    EXPECT_EQ(run(agent, "ui.tree"), info({
                                         "- Dialog \"Menu\" [menu] modal",
                                         "  - Button \"Play\" [menu/0] actionable",
                                         "  - Slider \"Volume \"max\"\" [menu/1] actionable value=0.25",
                                         "  - Switch [menu/2] disabled checked=false",
                                         "  - TextBox [menu/3] readonly",
                                         "  - TextBox \"Your name\" [menu/4] text=\"Ada \"A\"\"",
                                         "  - Tab \"Options\" [menu/5] actionable selected=true",
                                         "focused: menu/0",
                                     }));
}

// Numbers take the shortest form that reads well: 1.0 loses its fraction and large values are
// written out in full digits. NaN and infinity have fixed spellings.
TEST(AgentUiCommands, NumbersPrintShortAndWithoutExponent) {
    EXPECT_EQ(format_ui_number(1.0), "1");
    EXPECT_EQ(format_ui_number(0.25), "0.25");
    EXPECT_EQ(format_ui_number(1e21), "1000000000000000000000");
    EXPECT_EQ(format_ui_number(-0.1), "-0.1");
    EXPECT_EQ(format_ui_number(std::nan("")), "NaN");
    EXPECT_EQ(format_ui_number(-std::numeric_limits<double>::infinity()), "-inf");
}

// A name may be a node's id, its label or the last part of its id. The two nodes labelled "Go"
// show what happens when a label is not unique.
TEST(AgentUiCommands, FocusAndActivateActOnTheNodeANameNames) {
    AgentApp agent;
    UiSemantics tree;
    tree.roots.push_back(
        ui_node("a", "A", UiRole::Region, false,
                {ui_node("a/0", "Go", UiRole::Text, false), ui_node("a/1", "Go", UiRole::Button, true)}));
    auto requests = install_ui(agent, tree);
    // The first match in tree order wins, so this focuses the text `a/0`; focusing does not
    // require an actionable node.
    EXPECT_EQ(run(agent, "ui.focus Go"), CommandReply::success());
    // The same name is refused here, although a button with that label follows the text. Use the
    // id to reach it.
    EXPECT_EQ(run(agent, "ui.activate Go"), failure("no actionable UI node 'Go'; candidates: Go"));
    EXPECT_EQ(run(agent, "ui.focus a/1"), CommandReply::success());
    // `1` reaches `a/1` by the last part of its id.
    EXPECT_EQ(run(agent, "ui.activate 1"), CommandReply::success());
    EXPECT_EQ(run(agent, "ui.focus b/1"), failure("no UI node 'b/1'"));
    // Three requests for five commands: the two refused ones must not reach the UI. Each request
    // carries the full id, whatever name was typed.
    EXPECT_EQ(*requests,
              (std::vector<UiRequest>{UiRequest::Focus{"a/0"}, UiRequest::Focus{"a/1"}, UiRequest::Activate{"a/1"}}));
}

}  // namespace
