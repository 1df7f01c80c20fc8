#pragma once
// The input smoke test (`--input-smoke-test`): a script stepped once per presented frame
// that feeds input through `Input::push_event`, exactly as the window layer does, and
// checks through the game's resources that it arrived: a key moves the player action, a
// left-button drag confines the pointer and leaves a selection (the drag's window pixels
// seen through the controls' view) whose border the GPU drew,
// the wheel zooms, the time controls pause, switch mode and speed, and the menu releases
// the pointer. It passes by quitting through the global quit action.

#include <quillon_ecs/fwd.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo::input_smoke {

/// Presented frames after which the test fails in whatever phase it is.
inline constexpr std::uint64_t SMOKE_TIMEOUT_FRAMES = 600;

/// The success line.
inline constexpr std::string_view SMOKE_PASSED =
    "Input smoke: actions, zoom, selection GPU pixel, native capture/release, clock pause/resume/tactical speed and "
    "menu passed; exiting through global quit action";

/// The script's state.
struct SmokeState {
    /// Game tick count when the pause was observed.
    std::uint64_t paused_tick = 0;
    /// Presented-frame count when the pause was observed.
    std::uint64_t paused_frames = 0;
    /// Phases run 0, 9, 1, 2, ..., 8; 8 is final.
    std::uint8_t phase = 0;
    /// The window has been asked once to take the focus.
    bool focus_requested = false;
    /// The selection the drag must leave: its two window pixels as the controls see them
    /// at the press and at the release (through the stage below the top bar).
    std::optional<std::array<float, 2>> expected_start{};
    std::optional<std::array<float, 2>> expected_current{};
    friend bool operator==(const SmokeState&, const SmokeState&) = default;
};

/// What a step reports.
struct SmokeStep {
    /// The test failed with this message.
    std::optional<std::string> failure;
    /// The test passed in this step (the success line has been written to `out`).
    bool passed = false;
};

/// One step at presented-frame count `frames`. Reads `WindowState` (optional: a focused
/// 960 by 540 window is assumed without it), `PointerCapture`, `Input`, `Controls`,
/// `GameClock`, `GameTime` and `FrameCapture`; pushes events into `Input`.
SmokeStep input_smoke_step(SmokeState& state, quillon_ecs::World& world, std::uint64_t frames, std::FILE* out);

}  // namespace quillon_demo::input_smoke
