#pragma once
// The headless run: a game without window, GPU or event loop, for tests, scripted
// scenarios and automation. It builds the `App` as the windowed run does and then drives
// its frame in a plain loop in which every frame pretends that exactly one fixed step of
// real time has passed, with no waiting between frames (but for a paused run that waits
// for its automation agent's next line). The finished `App` is returned
// for the caller to inspect (the run itself prints nothing).
//
//     HeadlessConfig config{.ticks = 120, .seed = 7};
//     auto app = quillon::runtime::run_headless(std::make_unique<MyGame>(), config);
//     if (app) report(app->world().resource<SimulationTime>().tick);

#include "quillon/runtime.hpp"

#include "quillon_core/time.hpp"

#include <cstdint>
#include <memory>

namespace quillon::runtime {

/// Frames in a row without a simulation tick after which a headless run fails.
inline constexpr std::uint32_t HEADLESS_STALL_FRAMES = 600;

/// Configuration of a headless run.
struct HeadlessConfig {
    /// Fixed step, maximum frame delta, steps per frame and clock scaling of the `App`;
    /// its seed is replaced by `seed`.
    quillon_core::time::SimulationConfig simulation = {};
    /// The run ends once the simulation tick count reaches this; 0 runs no frame.
    std::uint64_t ticks = 0;
    /// Seed of the simulation random generator.
    std::uint64_t seed = 0;
    /// Whether a run whose tick count stops is failed. A run driven by the automation agent
    /// or a scenario turns it off: there a paused clock is a normal state, and the agent or
    /// the scenario's own timeout ends the run.
    bool stop_on_stall = true;
};

/// Builds the `App` with `build_game_app` (the configuration's `simulation` with `seed`
/// in place of its seed; a build failure is returned unchanged), then runs frames until
/// exit is requested or the tick count reaches `ticks`, both tested at the start of each
/// frame. A frame is `App::step` with one fixed step of real time (start-up on the first
/// frame, fixed steps, `Update`, game ticks) followed by `App::render_frame`. With
/// `stop_on_stall`, when `HEADLESS_STALL_FRAMES` frames in a row leave the tick count
/// unchanged, the `App` is released and the run fails with `RunError::Stalled` ("headless
/// run stalled: sim tick {tick} of {ticks}"). After a frame that left the tick count
/// unchanged, `agent::wait_for_agent_input` waits up to one fixed step (at most a second)
/// for the agent's next line when that is all the run can go on with. A world without
/// `SimulationTime` panics naming it.
GameSetup::BuildResult run_headless(std::unique_ptr<GameSetup> game, const HeadlessConfig& config);

}  // namespace quillon::runtime
