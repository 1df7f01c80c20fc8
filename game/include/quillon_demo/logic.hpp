#pragma once
// The demo's game logic that belongs to the program itself: the simulation checksum that
// makes two runs with the same seed comparable, the tick limit of a run, the agent's
// completion hook and the registration of the demo's systems.
//
// `simulate` runs once per game tick: it folds one draw of the simulation generator into
// `DemoState::checksum` (rotate left by 7, XOR the draw) and drifts the demo sprites (the
// controlled row and the marker grid) sideways.

#include "quillon_demo/demo_game.hpp"

#include <quillon/agent/resources.hpp>
#include <quillon_core/app.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quillon_demo {

/// The demo's run state (resource), inserted with both fields 0 before the first frame.
struct DemoState {
    static constexpr std::string_view type_path = "quillon_demo::DemoState";
    /// The fold of every draw `simulate` took, one per game tick.
    std::uint64_t checksum = 0;
    /// Frames presented so far (windowed runs).
    std::uint64_t rendered_frames = 0;
    friend bool operator==(const DemoState&, const DemoState&) = default;
};

/// The checksum after one more draw: `checksum` rotated left by 7 bits, XOR `draw`.
constexpr std::uint64_t fold_checksum(std::uint64_t checksum, std::uint64_t draw) {
    return ((checksum << 7) | (checksum >> 57)) ^ draw;
}

/// The game-tick system `quillon_demo::simulate`: draws from `SimulationRng`, folds the
/// draw into `DemoState`, moves every demo sprite (`Transform2d` and `SpriteVisual`, and
/// `Controlled` or spawned from `MARKER_KEY`) that is no rigid body by ±last_step/360 in x
/// (plus for an odd draw) and every 120 game ticks logs "Game tick {} ({}s):
/// checksum={:016x}". Other sprites (walls, movers, followers, coins, pins) stay.
void simulate(quillon_ecs::World& world);

/// The fixed-step system `stop_at_tick_limit`: once the simulation tick count has reached
/// `tick_limit`, sets `done` and requests exit, on every later step too. Without a limit
/// it does nothing.
quillon_ecs::SystemFn stop_at_tick_limit(std::optional<std::uint64_t> tick_limit, std::shared_ptr<RunStatus> status);

/// The agent's completion hook: a passed scenario sets `done`; a failed one stores its
/// message in `failure` (replacing an earlier one) and leaves `done` alone.
std::function<void(const quillon::agent::ScenarioOutcome&)> completion_hook(std::shared_ptr<RunStatus> status);

/// The demo's two logic registrations: `simulate` into `GameTick` on every tick, and into
/// `FixedUpdate` the `Logic` chain (controls, time controls, `stop_at_tick_limit`).
void add_logic_systems(quillon_core::app::App& app, const DemoGame& game);

/// The agent wiring: standard-input mode with `console_stdio`, the completion hook and the
/// scenario of `game`, when it has one. Requires `AgentBridge`.
void wire_agent(quillon_core::app::App& app, const DemoGame& game);

}  // namespace quillon_demo
