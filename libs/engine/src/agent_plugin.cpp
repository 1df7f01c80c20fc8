/*
 * Puts two agent resources in the world, runs the agent frame system in the early part of
 * `Update`, and registers the agent commands with the developer console.
 */
#include "quillon/plugins/agent_plugin.hpp"

#include "agent/commands.hpp"
#include "agent/frame.hpp"
#include "quillon/agent/resources.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_debug/console.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult AgentPlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    world.insert_resource(agent::AgentBridge{});
    world.insert_resource(agent::AgentJobs{});
    app.add_systems(quillon_core::app::CoreSchedule::Update,
                    quillon_ecs::system(std::string(agent::AGENT_FRAME_SYSTEM), agent::run_agent_frame)
                        .in_set(quillon_core::app::UpdateSet::Early));
    // A console that is already in the world keeps its contents; inserting when absent also
    // guarantees that the mutable access below finds one.
    world.insert_resource_if_absent(quillon_debug::console::DevConsole{});
    auto& console = world.resource_mut<quillon_debug::console::DevConsole>();
    // A failed registration is logged and the build still succeeds.
    if (auto registered = agent::register_agent_commands(console); !registered) {
        quillon::log::warn("quillon::plugins", "agent commands not registered: {}", registered.error().message());
    }
    return {};
}

}  // namespace quillon::plugins
