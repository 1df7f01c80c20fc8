/*
 * Adds a system to the main set of each frame's start that calls `pump_ws_hub` on the world, per
 * frame and not per fixed step.
 */
#include "quillon/plugins/net_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_net/hub.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult NetPlugin::build(quillon_core::app::App& app) {
    app.add_systems(quillon_core::app::CoreSchedule::FrameStart,
                    quillon_ecs::system("pump_ws_hub", [](quillon_ecs::World& world) {
                        quillon::ws::pump_ws_hub(world);
                    }).in_set(quillon_core::app::FrameStartSet::Main));
    return {};
}

}  // namespace quillon::plugins
