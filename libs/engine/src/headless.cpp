#include "quillon/headless.hpp"

#include "agent/frame.hpp"

#include <algorithm>
#include <chrono>

namespace quillon::runtime {

GameSetup::BuildResult run_headless(std::unique_ptr<GameSetup> game, const HeadlessConfig& config) {
    quillon_core::time::SimulationConfig simulation = config.simulation;
    simulation.seed = config.seed;
    GameSetup::BuildResult built = build_game_app(std::move(game), simulation);
    if (!built) return built;
    quillon_core::app::App& app = *built;

    const auto tick = [&app] { return app.world().resource<quillon_core::time::SimulationTime>().tick; };
    std::uint32_t stalled_frames = 0;
    // One fixed step, at most a second.
    const auto frame_nanos = std::min<quillon_core::u128>(simulation.fixed_step.as_nanos(), 1'000'000'000);
    while (!app.exit_requested()) {
        const std::uint64_t start_tick = tick();
        if (start_tick >= config.ticks) break;
        app.step(simulation.fixed_step);
        app.render_frame();
        // Counted before the next exit test: a last frame that both requests exit and
        // completes the stall still fails the run.
        const std::uint64_t end_tick = tick();
        stalled_frames = end_tick == start_tick ? stalled_frames + 1 : 0;
        // A paused run that only an agent's next line can move waits for it, up to a frame.
        if (end_tick == start_tick) {
            agent::wait_for_agent_input(app.world(), std::chrono::nanoseconds(static_cast<std::int64_t>(frame_nanos)));
        }
        if (config.stop_on_stall && stalled_frames == HEADLESS_STALL_FRAMES) {
            return quillon::unexpected(RunError(RunError::Stalled{.tick = end_tick, .target = config.ticks}));
        }
    }
    return built;
}

}  // namespace quillon::runtime
