// Scenario files: every step kind read, the defaults, and each refusal with its message.
#include "quillon/agent/scenario.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon::agent::read_scenario;

// The text mixes the notations a scenario file may use, and the result is compared as values, so
// each spelling has to lead to the same step as its plain form.
TEST(Scenario, ReadsEveryStepKind) {
    // Fields may come in any order, as in Click(y: ..., x: ...), and comments may stand before and
    // after the record. Numbers may be hexadecimal or grouped: 0x10 reads as 16 and 1_000 as 1000.
    // The tick count 4294967296 is 2^32, one more than 32 bits can hold.
    const auto scenario = read_scenario(R"(
        // A comment before the record.
        Scenario(
            steps: [
                WaitTicks(ticks: 4294967296), WaitGameTicks(ticks: 0x10), WaitFrames(frames: 1_000),
                WaitUi(name: "Start", timeout_ticks: 20), WaitUi(name: "Later"),
                Console(line: "pause"), Key(key: "Space"), KeyDown(key: "a"), KeyUp(key: "a"),
                Button(button: "left"), ButtonDown(button: "RMB"), ButtonUp(button: "RMB"),
                Move(x: 1.5, y: -2), Click(y: 270.0, x: 480.0, button: Some("right")), Click(x: 1, y: 2),
                Click(x: 1, y: 2, button: None), Wheel(x: 0.0, y: -1.0), Text(text: r"a\b"),
                Activate(name: "Go"), Dismiss, Pause, Resume, Speed(multiplier: 4294967295),
                Mode(mode: "tactical"), StepTicks(ticks: 3), Screenshot(path: "out/a.png"),
                ExpectResource(name: "DemoState", field: "score", eq: "12"), ExpectUi(name: "Go", exists: false),
            ],
            timeout_ticks: 600,
            name: "smoke",
        ) /* and one after */
    )");
    ASSERT_TRUE(scenario.has_value()) << scenario.error().to_string();
    EXPECT_EQ(scenario->name, "smoke");
    EXPECT_EQ(scenario->timeout_ticks, 600u);
    // A button left out and a button of None both read as nullopt, and a WaitUi without
    // timeout_ticks gets 0, which means no deadline. The raw string r"a\b" keeps its backslash as
    // a character.
    const std::vector<ScenarioStep> expected = {
        step::WaitTicks{4294967296},
        step::WaitGameTicks{16},
        step::WaitFrames{1000},
        step::WaitUi{"Start", 20},
        step::WaitUi{"Later", 0},
        step::Console{"pause"},
        step::Key{"Space"},
        step::KeyDown{"a"},
        step::KeyUp{"a"},
        step::Button{"left"},
        step::ButtonDown{"RMB"},
        step::ButtonUp{"RMB"},
        step::Move{1.5, -2.0},
        step::Click{480.0, 270.0, "right"},
        step::Click{1.0, 2.0, std::nullopt},
        step::Click{1.0, 2.0, std::nullopt},
        step::Wheel{0.0f, -1.0f},
        step::Text{"a\\b"},
        step::Activate{"Go"},
        step::Dismiss{},
        step::Pause{},
        step::Resume{},
        step::Speed{4294967295u},
        step::Mode{"tactical"},
        step::StepTicks{3},
        step::Screenshot{"out/a.png"},
        step::ExpectResource{"DemoState", "score", "12"},
        step::ExpectUi{"Go", false},
    };
    EXPECT_EQ(scenario->steps, expected);
    // Every kind appears, in the order of the enumeration.
    std::vector<std::string_view> kinds;
    for (const ScenarioStep& s : scenario->steps) {
        // Only neighbouring repeats are merged. The 28 steps hold one extra WaitUi and two extra
        // Clicks, which leaves 25 kinds; a kind that came back later in the list would be counted
        // again. A new step kind needs an entry in the text, in the expected list and in this
        // count.
        if (kinds.empty() || kinds.back() != step_kind_name(s)) kinds.push_back(step_kind_name(s));
    }
    EXPECT_EQ(kinds.size(), 25u);
    EXPECT_EQ(kinds.front(), "WaitTicks");
    EXPECT_EQ(kinds.back(), "ExpectUi");
}

TEST(Scenario, EveryFieldOfTheRecordMayBeLeftOut) {
    // The record's name is optional too, and a trailing comma, loose spaces and a closing comment
    // are accepted.
    for (const char* text : {"()", "Scenario()", "  Scenario ( ) // done", "(steps: [],)"}) {
        const auto scenario = read_scenario(text);
        ASSERT_TRUE(scenario.has_value()) << text << ": " << scenario.error().to_string();
        EXPECT_EQ(*scenario, Scenario{}) << text;
    }
    // The implicit_some extension lets a bare "middle" stand for Some("middle"). Without that
    // first line the same spelling is refused with "Expected option", as the table of refusals
    // shows.
    const auto implicit = read_scenario(R"(#![enable(implicit_some)]
        (steps: [Click(x: 1.0, y: 2.0, button: "middle")]))");
    ASSERT_TRUE(implicit.has_value()) << implicit.error().to_string();
    EXPECT_EQ(implicit->steps, (std::vector<ScenarioStep>{step::Click{1.0, 2.0, "middle"}}));
}

TEST(Scenario, RefusesTheWholeFileWithTheReadersMessage) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Positions are line and column, both counted from 1. In (name: "a", name: "b") the second
    // name starts at column 13, and that is where the duplicate is reported. A missing field is
    // reported at the closing parenthesis, since only there is it known to be missing: column 33
    // for WaitUi(timeout_ticks: 3). Variant names are case-sensitive, so pause is not Pause. The
    // multiplier stops at 32 bits, so it refuses the 4294967296 that a tick count accepts.
    const std::vector<Case> cases = {
        {"Test()", "1:1: Expected struct `Scenario` but found `Test`"},
        {"(name: \"a\", name: \"b\")", "1:13: Unexpected duplicate field named `name` in `Scenario`"},
        {"(title: \"a\")",
         "1:2: Unexpected field named `title` in `Scenario`, expected one of `name`, `timeout_ticks`, or `steps` "
         "instead"},
        {"(steps: [pause])",
         "1:10: Unexpected variant named `pause` in enum `ScenarioStep`, expected one of `WaitTicks`, "
         "`WaitGameTicks`, `WaitFrames`, `WaitUi`, `Console`, `Key`, `KeyDown`, `KeyUp`, `Button`, `ButtonDown`, "
         "`ButtonUp`, `Move`, `Click`, `Wheel`, `Text`, `Activate`, `Dismiss`, `Pause`, `Resume`, `Speed`, `Mode`, "
         "`StepTicks`, `Screenshot`, `ExpectResource`, or `ExpectUi` instead"},
        {"(steps: [WaitUi(timeout_ticks: 3)])", "1:33: Unexpected missing field named `name` in `WaitUi`"},
        {"(steps: [Click(x: 1.0, button: None)])", "1:36: Unexpected missing field named `y` in `Click`"},
        {"(steps: [ExpectUi(name: \"Go\")])", "1:29: Unexpected missing field named `exists` in `ExpectUi`"},
        {"(steps: [Key(key: \"a\", kind: \"tap\")])",
         "1:24: Unexpected field named `kind` in `Key`, expected `key` instead"},
        {"(steps: [Key(key: \"a\", key: \"b\")])", "1:24: Unexpected duplicate field named `key` in `Key`"},
        {"(steps: [Speed(multiplier: 4294967296)])", "1:28: Integer is out of bounds"},
        {"(steps: [WaitTicks(ticks: -1)])", "1:27: Integer is out of bounds"},
        {"(steps: [ExpectUi(name: \"Go\", exists: 1)])", "1:39: Expected boolean"},
        {"(steps: [Click(x: 1.0, y: 2.0, button: \"left\")])", "1:40: Expected option"},
        {"() trailing", "1:4: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        const auto scenario = read_scenario(c.text);
        // The refusal is confirmed first, because the error can be read only when there is no
        // value.
        ASSERT_FALSE(scenario.has_value()) << c.text;
        EXPECT_EQ(scenario.error().to_string(), c.error) << c.text;
    }
}

}  // namespace
