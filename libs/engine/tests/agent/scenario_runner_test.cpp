// The scenario runner over frames: the events in their order, waits examined at once,
// the time limit, every step's failure text, and the verdict.
#include "quillon/agent/scenario_runner.hpp"

#include "agent/output.hpp"
#include "agent_fixture.hpp"
#include "quillon/agent/ui_access.hpp"

#include <quillon_debug/inspect.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_test/temp_tree.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon::agent::fixture::AgentApp;
using quillon_debug::inspect::FieldKind;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::InspectRegistry;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::InputEvent;
using quillon_input::state::KeyInput;
using Lines = std::vector<std::string>;

// The values are plain texts so that a test can choose exactly what the inspector reports, odd
// digits and spaces included. Steps find the type by the name given at registration, "Meter", not
// by type_path.
struct Meter {
    static constexpr std::string_view type_path = "test::Meter";
    std::string level;
    std::string mode;
};

// Doubled braces are fmt's escape for literal ones, so index 0 gives
// {"type":"event","event":"step_done","index":0}.
std::string step_done(int index) { return fmt::format(R"({{"type":"event","event":"step_done","index":{}}})", index); }
// On a failure, index is the step that was running; on a pass it is the number of steps, one past
// the last. The detail goes through json_quote because some messages hold quotes themselves, such
// as unknown command "nope".
std::string verdict(std::string_view name, bool passed, int index, std::string_view detail) {
    return fmt::format(R"({{"type":"event","event":"scenario","name":{},"state":"{}","index":{},"detail":{}}})",
                       json_quote(name), passed ? "passed" : "failed", index, json_quote(detail));
}

/// Starts `steps` as the scenario "t" with the time limit `timeout`.
void start(AgentApp& agent, std::vector<ScenarioStep> steps, std::uint64_t timeout = 0) {
    // This only hands the scenario to the bridge; the steps run in the agent.frame() calls that
    // follow. With the default timeout of 0, a run may wait through the 50 idle frames of the UI
    // test without failing.
    start_scenario(agent.bridge(), Scenario{.name = "t", .timeout_ticks = timeout, .steps = std::move(steps)});
}

/// A UiAccess whose tree the test changes through the returned pointer.
std::shared_ptr<std::optional<UiSemantics>> install_ui(AgentApp& agent) {
    // The callback and the test share ownership, so the tree outlives whichever lets go first. It
    // starts as nullopt, meaning no tree yet, and each call returns a copy of the current value,
    // so an assignment through the pointer shows at the next poll.
    auto tree = std::make_shared<std::optional<UiSemantics>>();
    // The request callback does nothing, so Activate and Dismiss can succeed without changing the
    // tree that later steps look at.
    agent.world().insert_resource(UiAccess{
        .semantics = [tree](const quillon_ecs::World&) { return *tree; },
        .request = [](quillon_ecs::World&, const UiRequest&) {},
    });
    return tree;
}

// UI steps find the node by its label, not by its id. It is marked actionable because the same
// tree also serves an Activate step.
UiSemantics tree_with(std::string label) {
    UiSemanticNode node;
    node.id = "w/0";
    node.label = std::move(label);
    node.actionable = true;
    return UiSemantics{.roots = {node}, .focused = std::nullopt};
}

TEST(ScenarioRunner, AWaitThenAKeyPassesOneFrameAfterTheStart) {
    AgentApp agent;
    ScenarioOutcome seen;
    int calls = 0;
    agent.bridge().on_finished = [&](const ScenarioOutcome& outcome) {
        seen = outcome;
        ++calls;
    };
    // The wait starts in the first frame and ends in the second. The key step then runs in that
    // same second frame, without a frame of its own.
    start(agent, {step::WaitFrames{1}, step::Key{"Space"}});
    agent.frame();
    EXPECT_TRUE(agent.take_lines().empty());
    EXPECT_FALSE(agent.app().exit_requested());
    // The capture starts after the quiet first frame, so its lines come from the finishing frame
    // alone.
    quillon_test::LogCapture log;
    agent.frame();
    // Standard output holds JSON lines only: the verdict's plain line goes to the log.
    EXPECT_EQ(agent.take_lines(),
              (Lines{step_done(0), step_done(1), verdict("t", true, 2, "scenario 't' passed (2 steps)")}));
    EXPECT_EQ(log.lines, (Lines{"INFO quillon::agent scenario 't' passed (2 steps)"}));
    EXPECT_TRUE(agent.app().exit_requested());
    // Only the press is in this frame's events; a release here would mean the key went down and up
    // within one frame.
    EXPECT_EQ(agent.world().resource<Input>().frame_events(), (std::vector<InputEvent>{KeyInput{Key::Space, true}}));
    ASSERT_EQ(agent.jobs().delayed_inputs.size(), 1u);  // the release waits for the next frame
    const ScenarioOutcome expected{.passed = true, .message = "scenario 't' passed (2 steps)"};
    EXPECT_EQ(agent.bridge().outcome, expected);
    EXPECT_EQ(seen, expected);
    // The counter catches a callback that fires twice, which the stored outcome alone would not
    // show.
    EXPECT_EQ(calls, 1);
    // The finished run is cleared while the outcome stays readable, so a caller must look at the
    // outcome, not the run, for the result.
    EXPECT_FALSE(agent.bridge().run.has_value());
}

TEST(ScenarioRunner, StepsThatFinishAtOnceRunInOneFrame) {
    AgentApp agent;
    // Zero waits, an empty console line and an empty text all count as done at once, so none of
    // them holds back the next step.
    start(agent, {step::WaitTicks{0}, step::WaitFrames{0}, step::Console{"echo one"}, step::Console{""},
                  step::Console{"input.text ab"}, step::Text{""}});
    agent.frame();
    EXPECT_EQ(agent.take_lines(), (Lines{step_done(0), step_done(1), step_done(2), step_done(3), step_done(4),
                                         step_done(5), verdict("t", true, 6, "scenario 't' passed (6 steps)")}));
    // The two events match the two characters of "input.text ab"; Text{""} adds none.
    EXPECT_EQ(agent.world().resource<Input>().frame_events().size(), 2u);
}

TEST(ScenarioRunner, WaitsForSimulationTicks) {
    AgentApp agent;
    start(agent, {step::WaitTicks{3}});
    agent.frame();  // sim tick 1: the target is 4
    // Ticks 2 and 3 are still below the target, so these frames must write nothing.
    for (int frame = 2; frame <= 3; ++frame) {
        agent.frame();
        EXPECT_TRUE(agent.take_lines().empty()) << frame;
    }
    agent.frame();  // sim tick 4
    // Only the first line is compared, because the verdict follows in the same frame.
    EXPECT_EQ(agent.take_lines().front(), step_done(0));
}

TEST(ScenarioRunner, EndsWithTheTimeLimitAndWithoutSteps) {
    AgentApp limited;
    // The run starts at tick 1 and fails only once more than 10 ticks have passed: tick 11 is 10
    // ticks on and still allowed, tick 12 is 11 and ends it. The message has no "step 0:" prefix,
    // since the limit belongs to the whole scenario.
    start(limited, {step::WaitTicks{1000}}, 10);
    for (int frame = 1; frame <= 11; ++frame) limited.frame();  // sim ticks 1 to 11: within the limit
    EXPECT_TRUE(limited.take_lines().empty());
    limited.frame();  // sim tick 12: 11 ticks since the start
    EXPECT_EQ(limited.take_lines(), (Lines{verdict("t", false, 0, "scenario timeout (10 sim ticks)")}));
    EXPECT_TRUE(limited.app().exit_requested());

    AgentApp empty;
    // A scenario without steps fails rather than passing for lack of anything to check, and it too
    // asks the app to end with a verdict at index 0.
    start(empty, {});
    empty.frame();
    EXPECT_EQ(empty.take_lines(), (Lines{verdict("t", false, 0, "scenario has no steps")}));
    EXPECT_EQ(empty.bridge().outcome, (ScenarioOutcome{.passed = false, .message = "scenario has no steps"}));
}

TEST(ScenarioRunner, EveryFailingStepEndsTheRunWithItsText) {
    struct Case {
        ScenarioStep step;
        std::string message;
    };
    // The order of checks shows in the texts. "Tactical" is refused as a mode name before the
    // clock is looked up, while "tactical" is a known name and so reaches the missing clock. Names
    // are case-sensitive: "keyd" is refused where KeyD is suggested. Without a UiAccess, Activate
    // and Dismiss say so, but ExpectUi just reports the node as not present.
    const std::vector<Case> cases = {
        {step::WaitGameTicks{1}, "no game clock in this world"},
        {step::Console{"nope"}, "console 'nope': unknown command \"nope\"; type help for the list"},
        {step::Console{"input.move 1"}, "console 'input.move 1': missing argument <y>; usage: input.move <x> <y>"},
        {step::Key{"no such key"}, "unknown key 'no such key'; use names like KeyD, Space, F1"},
        {step::KeyDown{"keyd"}, "unknown key 'keyd'; use names like KeyD, Space, F1"},
        {step::KeyUp{""}, "unknown key ''; use names like KeyD, Space, F1"},
        {step::Button{"thumb"}, "unknown mouse button 'thumb'"},
        {step::ButtonDown{""}, "unknown mouse button ''"},
        {step::ButtonUp{"x1"}, "unknown mouse button 'x1'"},
        {step::Click{10.0, 20.0, "thumb"}, "unknown mouse button 'thumb'"},
        {step::Activate{"Go"}, "the game installed no UiAccess"},
        {step::Dismiss{}, "the game installed no UiAccess"},
        {step::Pause{}, "no game clock in this world"},
        {step::Resume{}, "no game clock in this world"},
        {step::Speed{2}, "no game clock in this world"},
        {step::Mode{"Tactical"}, "unknown clock mode 'Tactical'"},
        {step::Mode{"tactical"}, "no game clock in this world"},
        {step::StepTicks{1}, "no game clock in this world"},
        {step::Screenshot{""}, "screenshot path is empty"},
        {step::ExpectResource{"Meter", "level", "2"}, "no resource 'Meter'"},
        {step::ExpectUi{"Go", true}, "UI node 'Go' is not present"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh app, because a finished run leaves its outcome behind and has
        // asked the app to exit.
        AgentApp agent;
        // The zero wait before the case puts the failure at index 1, which tells a real step index
        // from a default 0. The Pause after it must never run: the exact line list has no place
        // for output from a third step.
        start(agent, {step::WaitTicks{0}, c.step, step::Pause{}});
        agent.frame();
        const std::string failure = "step 1: " + c.message;
        EXPECT_EQ(agent.take_lines(), (Lines{step_done(0), verdict("t", false, 1, failure)})) << step_kind_name(c.step);
        EXPECT_EQ(agent.bridge().outcome, (ScenarioOutcome{.passed = false, .message = failure}));
    }
}

TEST(ScenarioRunner, InputStepsPressNowAndReleaseNextFrame) {
    AgentApp agent;
    // The closing WaitFrames{1} keeps the run open into the second frame, where the releases
    // arrive.
    start(agent, {step::Click{10.0, 20.0, "RMB"}, step::Button{"MMB"}, step::Move{1.0, 2.0}, step::Wheel{0.5f, -1.0f},
                  step::KeyDown{"a"}, step::KeyUp{"a"}, step::Text{"h\xc3\xa9"}, step::WaitFrames{1}});
    agent.frame();
    using namespace quillon_input::state;
    using quillon_input::mapping::MouseButton;
    // A click moves the pointer before it presses. Text gives one event per code point, not per
    // byte, so the three bytes of "h\xc3\xa9" become two events. KeyDown and KeyUp are separate
    // steps and may both fall in one frame.
    EXPECT_EQ(agent.world().resource<Input>().frame_events(),
              (std::vector<InputEvent>{PointerMoved{10, 20},
                                       MouseButtonInput{.pressed = true, .button = MouseButton::right()},
                                       MouseButtonInput{.pressed = true, .button = MouseButton::middle()},
                                       PointerMoved{1, 2}, WheelScrolled{0.5f, -1}, KeyInput{Key::KeyA, true},
                                       KeyInput{Key::KeyA, false}, TextEntered{U'h'}, TextEntered{U'\u00e9'}}));
    agent.frame();
    // The releases come in the order of the presses. The key has none here, since its own KeyUp
    // step already released it.
    EXPECT_EQ(agent.world().resource<Input>().frame_events(),
              (std::vector<InputEvent>{MouseButtonInput{.pressed = false, .button = MouseButton::right()},
                                       MouseButtonInput{.pressed = false, .button = MouseButton::middle()}}));
}

TEST(ScenarioRunner, WaitsForUiNodesWithADeadline) {
    // Present at the deadline poll: done, since presence is tested first.
    for (const bool appears : {false, true}) {
        AgentApp agent;
        auto tree = install_ui(agent);
        // ExpectUi with false passes when the node is absent, so "Other" must not be in the tree.
        start(agent, {step::WaitUi{"Start", 3}, step::ExpectUi{"Start", true}, step::ExpectUi{"Other", false}});
        agent.frame();  // sim tick 1: the deadline is tick 4
        agent.frame();
        agent.frame();
        EXPECT_TRUE(agent.take_lines().empty());
        // The tree changes just before the frame of tick 4, which is 1 + 3. If the runner tested
        // the deadline first, this case would fail even though the node is there.
        if (appears) *tree = tree_with("Start");
        agent.frame();  // sim tick 4
        if (appears) {
            EXPECT_EQ(agent.take_lines(), (Lines{step_done(0), step_done(1), step_done(2),
                                                 verdict("t", true, 3, "scenario 't' passed (3 steps)")}));
        } else {
            EXPECT_EQ(agent.take_lines(), (Lines{verdict("t", false, 0, "step 0: UI node 'Start' did not appear")}));
        }
    }
    // Without a deadline it waits for as long as it takes; a node there at the start is done at once.
    AgentApp agent;
    auto tree = install_ui(agent);
    // The second wait has a deadline of one tick but never needs it, because the node is already
    // there when the step begins. All four steps therefore finish in the one frame after the tree
    // appears.
    start(agent, {step::WaitUi{"Start", 0}, step::WaitUi{"Start", 1}, step::Activate{"Start"}, step::Dismiss{}});
    for (int frame = 0; frame < 50; ++frame) agent.frame();
    EXPECT_TRUE(agent.take_lines().empty());
    *tree = tree_with("Start");
    agent.frame();
    EXPECT_EQ(agent.take_lines().size(), 5u);  // four steps done and the verdict
    EXPECT_EQ(agent.bridge().outcome->passed, true);
}

TEST(ScenarioRunner, ChecksInspectedResources) {
    struct Case {
        ScenarioStep step;
        std::string failure;  // empty: passes
    };
    // Numbers match with a small tolerance, so "2.0000000001" passes for "2", and texts match
    // after trimming, so " on " passes for "on". The mismatch message still quotes the value as
    // the inspector gave it, not a rounded one.
    const std::vector<Case> cases = {
        {step::ExpectResource{"Meter", "level", "2"}, ""},
        {step::ExpectResource{"Meter", "mode", "on"}, ""},
        {step::ExpectResource{"Meter", "level", "3"}, "Meter.level is '2.0000000001', expected '3'"},
        {step::ExpectResource{"Meter", "speed", "1"}, "resource 'Meter' has no field 'speed'; fields: level, mode"},
        {step::ExpectResource{"Gauge", "level", "1"}, "no resource 'Gauge'"},
    };
    for (const Case& c : cases) {
        AgentApp agent;
        // The callback turns the resource into named texts. Its order, level then mode, is the
        // order in which the unknown-field message lists them.
        agent.world().resource_mut<InspectRegistry>().register_resource<Meter>("Meter", [](const Meter& m) {
            return std::vector<InspectField>{{"level", m.level, FieldKind::Float}, {"mode", m.mode, FieldKind::Text}};
        });
        agent.world().insert_resource(Meter{"2.0000000001", " on "});
        start(agent, {c.step});
        agent.frame();
        const auto& outcome = agent.bridge().outcome;
        // The check must stop the test here, since the lines below read through the optional.
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->passed, c.failure.empty()) << outcome->message;
        if (!c.failure.empty()) {
            EXPECT_EQ(outcome->message, "step 0: " + c.failure);
        }
    }
    AgentApp no_registry;
    // The fixture brings its own registry, so it has to be taken out to reach this message. A
    // missing registry is reported as such and not as a missing resource.
    no_registry.world().remove_resource<InspectRegistry>();
    start(no_registry, {step::ExpectResource{"Meter", "level", "2"}});
    no_registry.frame();
    EXPECT_EQ(no_registry.bridge().outcome->message, "step 0: no inspector registry in this world");
}

TEST(ScenarioRunner, ValuesMatchAsNumbersOrAsTrimmedTexts) {
    struct Case {
        std::string actual;
        std::string expected;
        bool equal;
    };
    // The tolerance lies between 1e-11, which passes, and 0.001, which does not. "nan" and "inf"
    // do not even equal themselves: identical texts are no fallback once both sides read as
    // numbers. A side that is no number, as in "1" against "one", leads to a comparison of the
    // trimmed texts.
    const std::vector<Case> cases = {
        {"1.0", "1", true},    {"1.00000000001", "1", true},
        {"2.001", "2", false}, {"-0", "0", true},
        {"1e3", "1000", true}, {"+5", "5", true},
        {" on ", "on", true},  {"on", "off", false},
        {" 1", "1", true},     {"nan", "nan", false},
        {"inf", "inf", false}, {"NaN", "NaN", false},
        {"", "", true},        {"abc", "abc ", true},
        {"1", "one", false},   {"\xe2\x80\x83x", "x", true},  // an em space is white space
    };
    for (const Case& c : cases) {
        // The quotes in the failure text make leading and trailing spaces visible.
        EXPECT_EQ(values_equal(c.actual, c.expected), c.equal) << "'" << c.actual << "' vs '" << c.expected << "'";
    }
}

TEST(ScenarioRunner, AScreenshotStepWaitsForItsOwnCapture) {
    quillon_test::TempDir dir;
    AgentApp agent;
    const std::string mine = (dir / "mine.png").string();
    const std::string other = (dir / "other.png").string();
    // Two captures are asked for in one frame, the console's first. The console step is done once
    // its command is accepted, without waiting for the file, so the screenshot step must not take
    // the first finished capture for its own.
    start(agent, {step::Console{"screenshot " + other}, step::Screenshot{mine}});
    agent.frame();
    EXPECT_EQ(agent.take_lines(), (Lines{step_done(0)}));
    // This takes the renderer's part by leaving a 1x1 RGBA image, four bytes, in FrameCapture. One
    // image serves one request, so it is called before each frame that should finish a capture.
    auto capture = [&] {
        agent.world().resource_mut<quillon_render::FrameCapture>().image =
            quillon_render::CaptureImage{.pixels = quillon::Bytes(4, 255), .width = 1, .height = 1};
    };
    capture();
    agent.frame();  // serves the console's capture, whose outcome the step drops
    EXPECT_EQ(agent.take_lines(),
              (Lines{R"({"type":"event","event":"screenshot","path":)" + json_quote(other) + R"(,"ok":true})"}));
    EXPECT_FALSE(agent.jobs().screenshot_outcome.has_value());
    capture();
    // The file's own event line comes before the step's, so a reader of the output learns the path
    // and result before the step counts as done.
    agent.frame();
    EXPECT_EQ(agent.take_lines(),
              (Lines{R"({"type":"event","event":"screenshot","path":)" + json_quote(mine) + R"(,"ok":true})",
                     step_done(1), verdict("t", true, 2, "scenario 't' passed (2 steps)")}));
    EXPECT_TRUE(std::filesystem::exists(mine));
}

TEST(ScenarioRunner, StepTicksWaitsForTheStepJob) {
    // The second flag gives the world a game clock: Pause passes here, while a default AgentApp
    // answers "no game clock in this world".
    AgentApp agent(true, true);
    // StepTicks{0} finishes without stepping, so the two step events counted below both come from
    // StepTicks{2}.
    start(agent, {step::Pause{}, step::WaitFrames{1}, step::StepTicks{0}, step::StepTicks{2}});
    int frames = 0;
    // The cap of 50 frames turns a step that never finishes into a failed assertion instead of an
    // endless loop.
    while (!agent.bridge().outcome && frames < 50) {
        agent.frame();
        ++frames;
    }
    ASSERT_TRUE(agent.bridge().outcome.has_value());
    EXPECT_TRUE(agent.bridge().outcome->passed) << agent.bridge().outcome->message;
    const Lines lines = agent.take_lines();
    const auto steps = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        // The closing quote and comma belong to the pattern, because without them it would also
        // count every "step_done" line.
        return l.find(R"("event":"step",)") != std::string::npos;
    });
    EXPECT_EQ(steps, 2);
}

TEST(ScenarioRunner, WithoutStandardInputModeOnlyTheVerdictLineIsWritten) {
    AgentApp agent(false);
    start(agent, {step::WaitTicks{0}, step::Mode{"Tactical"}});
    agent.frame();
    // In this mode the verdict is plain text rather than JSON, and step 0 leaves no line although
    // it passed.
    EXPECT_EQ(agent.take_lines(), (Lines{"scenario 't' failed: step 1: unknown clock mode 'Tactical'"}));
    EXPECT_TRUE(agent.app().exit_requested());
}

TEST(ScenarioRunner, StartingAnotherScenarioReplacesTheRun) {
    AgentApp agent;
    start(agent, {step::WaitFrames{100}});
    agent.frame();
    // The helper always uses the name "t", so the second scenario is started directly to tell the
    // two verdicts apart.
    start_scenario(agent.bridge(), Scenario{.name = "second", .timeout_ticks = 0, .steps = {step::WaitTicks{0}}});
    // The new run begins at its own step 0 and passes in this frame. The replaced one gets no
    // verdict, neither passed nor failed, so nothing may wait for one.
    agent.frame();
    EXPECT_EQ(agent.take_lines(),
              (Lines{step_done(0), verdict("second", true, 1, "scenario 'second' passed (1 steps)")}));
}

}  // namespace
