#pragma once
// Scenario files: an unattended, scripted run of the game as one RON record.
//
//     Scenario(
//         name: "smoke",
//         timeout_ticks: 600,          // simulation ticks; 0 or left out: no limit
//         steps: [
//             WaitFrames(frames: 2),
//             Console(line: "pause"),
//             Click(x: 480.0, y: 270.0, button: Some("left")),
//             Wheel(x: 0.0, y: -1.0),
//             ExpectUi(name: "Pause", exists: true),
//             Resume,
//             Speed(multiplier: 2),
//             WaitTicks(ticks: 30),
//             Screenshot(path: "out/smoke.png"),
//         ],
//     )
//
// The record name in front is optional; every field of the record may be left out. Steps
// are the 25 kinds below, written by their exact names: a kind without fields is its bare
// name, the others take their fields in any order. Reading refuses the whole file at the
// first fault (unknown kind or field, repeated or missing field, wrong type, an integer
// out of its range), with the RON reader's message and position. What the steps do is
// the scenario runner's (scenario_runner.hpp).

#include <quillon_base/expected.hpp>
#include <quillon_ron/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon::agent {

/// The step kinds of a scenario, each with its fields in their declared order.
namespace step {
/// Wait `ticks` simulation ticks.
struct WaitTicks {
    std::uint64_t ticks = 0;
    friend bool operator==(const WaitTicks&, const WaitTicks&) = default;
};
/// Wait `ticks` game ticks.
struct WaitGameTicks {
    std::uint64_t ticks = 0;
    friend bool operator==(const WaitGameTicks&, const WaitGameTicks&) = default;
};
/// Wait `frames` application frames.
struct WaitFrames {
    std::uint64_t frames = 0;
    friend bool operator==(const WaitFrames&, const WaitFrames&) = default;
};
/// Wait for a UI node labelled `name`; fail after `timeout_ticks` simulation ticks (0: no limit).
struct WaitUi {
    std::string name;
    std::uint64_t timeout_ticks = 0;
    friend bool operator==(const WaitUi&, const WaitUi&) = default;
};
/// Run one console line.
struct Console {
    std::string line;
    friend bool operator==(const Console&, const Console&) = default;
};
/// Press a key and release it next frame.
struct Key {
    std::string key;
    friend bool operator==(const Key&, const Key&) = default;
};
/// Press a key.
struct KeyDown {
    std::string key;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
/// Release a key.
struct KeyUp {
    std::string key;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
/// Press a mouse button and release it next frame.
struct Button {
    std::string button;
    friend bool operator==(const Button&, const Button&) = default;
};
/// Press a mouse button.
struct ButtonDown {
    std::string button;
    friend bool operator==(const ButtonDown&, const ButtonDown&) = default;
};
/// Release a mouse button.
struct ButtonUp {
    std::string button;
    friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};
/// Move the pointer to physical pixels.
struct Move {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Move&, const Move&) = default;
};
/// Move the pointer and click `button` (the left one when left out).
struct Click {
    double x = 0.0;
    double y = 0.0;
    std::optional<std::string> button;
    friend bool operator==(const Click&, const Click&) = default;
};
/// Turn the wheel by lines.
struct Wheel {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};
/// Type `text`, one event per character.
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
/// Activate the actionable UI node labelled `name`.
struct Activate {
    std::string name;
    friend bool operator==(const Activate&, const Activate&) = default;
};
/// Dismiss the topmost closable UI layer.
struct Dismiss {
    friend bool operator==(const Dismiss&, const Dismiss&) = default;
};
/// Pause the game clock.
struct Pause {
    friend bool operator==(const Pause&, const Pause&) = default;
};
/// Resume the game clock.
struct Resume {
    friend bool operator==(const Resume&, const Resume&) = default;
};
/// Select a game clock multiplier.
struct Speed {
    std::uint32_t multiplier = 0;
    friend bool operator==(const Speed&, const Speed&) = default;
};
/// Switch the game clock mode: "tactical" or "strategic".
struct Mode {
    std::string mode;
    friend bool operator==(const Mode&, const Mode&) = default;
};
/// Step `ticks` game ticks (at least one) and wait for the step's end.
struct StepTicks {
    std::uint64_t ticks = 0;
    friend bool operator==(const StepTicks&, const StepTicks&) = default;
};
/// Capture the next frame into the PNG file `path` and wait for it.
struct Screenshot {
    std::string path;
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
/// Check that the inspected resource `name` has `field` equal to `eq`.
struct ExpectResource {
    std::string name;
    std::string field;
    std::string eq;
    friend bool operator==(const ExpectResource&, const ExpectResource&) = default;
};
/// Check whether a UI node labelled `name` exists.
struct ExpectUi {
    std::string name;
    bool exists = false;
    friend bool operator==(const ExpectUi&, const ExpectUi&) = default;
};
}  // namespace step

/// One step of a scenario; the alternative's index is its position among the 25 kinds.
using ScenarioStep =
    std::variant<step::WaitTicks, step::WaitGameTicks, step::WaitFrames, step::WaitUi, step::Console, step::Key,
                 step::KeyDown, step::KeyUp, step::Button, step::ButtonDown, step::ButtonUp, step::Move, step::Click,
                 step::Wheel, step::Text, step::Activate, step::Dismiss, step::Pause, step::Resume, step::Speed,
                 step::Mode, step::StepTicks, step::Screenshot, step::ExpectResource, step::ExpectUi>;

/// The kind's name as a scenario file writes it ("WaitTicks", ..., "ExpectUi").
std::string_view step_kind_name(const ScenarioStep& step);

/// A scenario file's record.
struct Scenario {
    /// The name the reports use.
    std::string name;
    /// The limit of the whole run in simulation ticks; 0: none.
    std::uint64_t timeout_ticks = 0;
    /// The steps, run in order.
    std::vector<ScenarioStep> steps;
    friend bool operator==(const Scenario&, const Scenario&) = default;
};

/// The largest scenario file read (16 MiB); a larger one fails the start with the file
/// and the limit.
inline constexpr std::uint64_t MAX_SCENARIO_FILE_BYTES = std::uint64_t{16} << 20;

/// Reads the whole text of a scenario file (RON with the reader's default options: no
/// extension unless the file enables one, nesting up to 128 levels). The error's
/// `to_string()` is "line:column: message".
quillon::Expected<Scenario, quillon_ron::Error> read_scenario(std::string_view text);

}  // namespace quillon::agent
