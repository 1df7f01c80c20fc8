/*
 * Runs the demo's game logic on each tick and places it in the app's schedules. A random draw
 * feeds a running checksum and nudges some of the sprites, while the scene, control and sound
 * ticks follow as one ordered chain. The chain ends with the check that can stop the run at a tick
 * limit. That check and the scenario's completion hook share one RunStatus, through which the run
 * reports that it is done or why it failed.
 */
#include "quillon_demo/logic.hpp"

#include "log_targets.hpp"

#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/camera_scene.hpp"
#include "quillon_demo/collision_scene.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/demo_sprites.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/pathfind_scene.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_switch.hpp"
#include "quillon_demo/scripting.hpp"
#include "quillon_demo/sprites_scene.hpp"
#include "quillon_demo/text.hpp"
#include "quillon_demo/time_controls.hpp"
#include "quillon_demo/tweens_scene.hpp"

#include <quillon/agent/scenario_runner.hpp>
#include <quillon/agent/stdin_reader.hpp>
#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_script/host.hpp>

#include <bit>

namespace quillon_demo {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_ecs::system;

namespace {}  // namespace

// Takes exactly one draw from the simulation's random stream per call. A further draw here would
// shift the values that later users of the same stream get, and so change the checksums of a given
// seed.
void simulate(quillon_ecs::World& world) {
    const std::uint64_t draw = world.resource_mut<quillon_core::rng::SimulationRng>().next_u64();
    DemoState& state = world.resource_mut<DemoState>();
    // The rotation makes the order of the draws count, which a plain xor would not. From a
    // checksum of 1, draws 0 then 5 give 128 and then 16389; draws 5 then 0 give 133 and then
    // 17024.
    state.checksum = std::rotl(state.checksum, 7) ^ draw;
    const std::uint64_t checksum = state.checksum;

    const auto& time = world.resource<quillon_core::game_clock::GameTime>();
    const float step = static_cast<float>(time.last_step);
    // The lowest bit of the draw picks one direction for all the sprites moved in this call. The
    // distance scales with the game step: a last_step of 0.018 gives 0.00005 to either side.
    const float dx = (draw & 1u) != 0 ? step / 360.0f : -step / 360.0f;
    // Only the demo sprites drift: the controlled row and the marker grid. Every other
    // sprite has its own motion (physics, collision movers, paths, tweens, the camera
    // scene's player) or stands (walls, maps, pins); rigid bodies are the physics' even
    // in the row.
    using quillon_core::transform::Transform2d;
    quillon_ecs::QueryState<quillon_ecs::Mut<Transform2d>, quillon_ecs::Opt<const quillon::content::FromDef>,
                            quillon_ecs::Opt<const controls::Controlled>,
                            quillon_ecs::With<quillon_render::assets::SpriteVisual>,
                            quillon_ecs::Without<quillon_physics::RigidBody>>
        sprites;
    sprites.for_each(world, [dx](quillon_ecs::Mut<Transform2d> transform, const quillon::content::FromDef* from,
                                 const controls::Controlled* controlled) {
        // Either condition is enough. The null test on from must come first, because a sprite
        // without a FromDef is still visited by the query.
        if (controlled != nullptr || (from != nullptr && from->key == MARKER_KEY))
            transform.write().translation.x += dx;
    });

    if (time.tick % 120 == 0) {
        quillon::log::info(DEMO_LOG, "Game tick {} ({}s): checksum={:016x}", time.tick, time.seconds, checksum);
    }
}

// The limit is captured by value and the status by shared ownership, so the system can outlive the
// DemoGame it was made from. Without a limit it does nothing.
quillon_ecs::SystemFn stop_at_tick_limit(std::optional<std::uint64_t> tick_limit, std::shared_ptr<RunStatus> status) {
    return [tick_limit, status = std::move(status)](quillon_ecs::World& world) {
        if (!tick_limit) return;
        // Counts simulation ticks, not the game ticks that simulate logs. A limit of 120 lets tick
        // 119 pass and acts from tick 120 on.
        if (world.resource<quillon_core::time::SimulationTime>().tick < *tick_limit) return;
        // Set before the exit is requested, so code that reacts to the request finds the run
        // already marked as done.
        status->done.store(true);
        world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    };
}

// A pass sets done; a failure leaves done untouched and stores the outcome's message instead, so
// the two endings can be told apart.
std::function<void(const quillon::agent::ScenarioOutcome&)> completion_hook(std::shared_ptr<RunStatus> status) {
    return [status = std::move(status)](const quillon::agent::ScenarioOutcome& outcome) {
        if (outcome.passed) {
            status->done.store(true);
            return;
        }
        // The message is not written in one atomic step, so code that reads failure while the hook
        // may run must hold this mutex too.
        const std::lock_guard lock(status->failure_mutex);
        status->failure = outcome.message;
    };
}

void add_logic_systems(quillon_core::app::App& app, const DemoGame& game) {
    // The checksum's draw comes before the scripts of the same tick.
    app.add_game_system(system("quillon_demo::simulate", simulate)
                            .before(quillon_script::host::ScriptSet::Scripts)
                            .ambiguous_with_all(),
                        quillon_core::cadence::GameCadence::EveryTick{});
    // The chain fixes the order from top to bottom. The tick limit comes last, so the tick that
    // reaches it still runs the other systems of the chain.
    app.add_systems(
        CoreSchedule::FixedUpdate,
        quillon_ecs::chain(
            system("quillon_demo::controls::tick", controls::tick),
            system("quillon_demo::time_controls::tick", time_controls::tick),
            system("quillon_demo::text::tick", text::tick), system("quillon_demo::ui::tick", ui::tick),
            system("quillon_demo::scenes::tick", scenes::tick),
            system("quillon_demo::scripting::tick", scripting::tick), system("quillon_demo::saves::tick", saves::tick),
            system("quillon_demo::audio::tick", audio::tick), system("quillon_demo::sprites::tick", sprites::tick),
            system("quillon_demo::camera::tick", camera::tick), system("quillon_demo::tweens::tick", tweens::tick),
            system("stop_at_tick_limit", stop_at_tick_limit(game.tick_limit, game.status)))
            .in_set(SimulationSet::Logic)
            .ambiguous_with_all());
    // Kept out of the chain above because it needs its own place, after the tile maps and before
    // movement.
    app.add_systems(CoreSchedule::FixedUpdate, system("quillon_demo::pathfind::tick", pathfind::tick)
                                                   .after(SimulationSet::Tilemap)
                                                   .before(SimulationSet::Movement)
                                                   .ambiguous_with_all());
    // After the grids are rebuilt (a load leaves them empty), before the requests are answered.
    app.add_systems(CoreSchedule::FixedStart,
                    system("quillon_demo::pathfind::resume_requests", pathfind::resume_requests)
                        .after(quillon_ecs::SystemName{"init_nav_grids"})
                        .before(quillon_ecs::SystemName{"poll_paths"})
                        .ambiguous_with_all());
    app.add_systems(CoreSchedule::FixedUpdate, system("quillon_demo::collision::tick", collision::tick)
                                                   .in_set(SimulationSet::PostPhysics)
                                                   .ambiguous_with_all());
}

void wire_agent(quillon_core::app::App& app, const DemoGame& game) {
    auto& bridge = app.world().resource_mut<quillon::agent::AgentBridge>();
    if (game.console_stdio) quillon::agent::spawn_agent_stdin(bridge);
    // The hook is set before the scenario starts, so that even an outcome reported at once reaches
    // the status.
    bridge.on_finished = completion_hook(game.status);
    if (game.scenario) quillon::agent::start_scenario(bridge, *game.scenario);
}

}  // namespace quillon_demo
