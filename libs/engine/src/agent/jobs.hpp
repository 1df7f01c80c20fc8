#pragma once
// Work that agent commands and scenario steps start in one frame and the agent frame
// finishes in a later one, and the game clock requests they share.
//
// Starting: `submit_clock_request` (checked and queued by the clock, applied in the
// frame's game-tick pass), `start_step_job` (N game ticks at the clock's slowest speed,
// then the pause state of before), `queue_screenshot` (the next captured frame into a
// PNG file). Finishing, in the agent frame's order: `deliver_delayed_inputs`,
// `advance_screenshots`, `finish_step_job`; each reports its end as an agent event.

#include "quillon/agent/resources.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_ecs/world.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::agent {

/// The failure without a `GameClock`.
inline constexpr std::string_view NO_GAME_CLOCK = "no game clock in this world";
/// The failure of a step without a `GameTime`.
inline constexpr std::string_view NO_GAME_TIME = "no game time in this world";
/// The speed cap owner of a running step.
inline constexpr std::string_view STEP_CAP_OWNER = "agent.step";
/// Frames a screenshot waits for a captured frame before it fails.
inline constexpr std::uint64_t SCREENSHOT_WAIT_FRAMES = 240;

/// Hands `request` to the world's `GameClock`: `NO_GAME_CLOCK` without one, the clock's
/// refusal text when it refuses; a refused multiplier adds the ones the mode offers
/// ("unsupported game clock multiplier; Strategic mode offers 1, 2, 4").
quillon::Expected<void, std::string> submit_clock_request(quillon_ecs::World& world,
                                                          quillon_core::game_clock::ClockRequest request);

/// Starts a step of `ticks` game ticks (0 counts as 1): refused with "a step is already
/// running", `NO_GAME_CLOCK` or `NO_GAME_TIME`. Otherwise the target is the game tick plus
/// the count (saturating), the clock is capped at its minimum multiplier under the owner
/// "agent.step" and resumed (a refusal is the clock's text and leaves no job), and the job
/// remembers whether the clock was paused.
quillon::Expected<void, std::string> start_step_job(quillon_ecs::World& world, std::uint64_t ticks);

/// Queues a screenshot of the next captured frame into `path`: the path is checked first
/// (`check_screenshot_path`; its refusal queues nothing), then the capture number is
/// raised and returned, the job is queued with the frame counter, and `FrameCapture` is
/// asked for a capture.
quillon::Expected<std::uint64_t, std::string> queue_screenshot(quillon_ecs::World& world, std::string_view path);

/// Pushes into `Input`, in order, the delayed inputs due by the current frame counter,
/// stopping at the first entry due later.
void deliver_delayed_inputs(quillon_ecs::World& world);

/// Serves the screenshot queue front to back: a captured frame is written for the front
/// job (event "screenshot" with `"path":...,"ok":true`, or `"ok":false,"error":...`);
/// without one, the capture is asked for again, unless more than 240 frames have passed
/// since the front job's request, which then fails with "no captured frame within 240
/// frames for {path}". Each end is stored in `AgentJobs::screenshot_outcome`.
void advance_screenshots(quillon_ecs::World& world);

/// Ends the step job once the game tick reaches its target: the "agent.step" cap is
/// released, the clock paused again if it was paused before, and the event "step" with
/// `"target":...,"resumed":...` written. Without `GameTime` the job waits.
void finish_step_job(quillon_ecs::World& world);

}  // namespace quillon::agent
