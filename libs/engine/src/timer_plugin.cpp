/*
 * Adds the timer resource and the two systems that advance timers, one in the fixed simulation
 * step and one in the per-frame update.
 */
#include "quillon/plugins/timer_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/timers.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_core::app::UpdateSet;
using quillon_ecs::system;

quillon_core::plugin::BuildResult TimerPlugin::build(quillon_core::app::App& app) {
    // A `Timers` resource that is already in the world is kept, along with its timers.
    app.world().insert_resource_if_absent(quillon_core::timers::Timers{});
    // Declared ambiguous with all systems, so sharing data with an unordered system is accepted
    // here.
    app.add_systems(CoreSchedule::FixedUpdate, system("advance_timers", quillon_core::timers::advance_timers)
                                                   .in_set(SimulationSet::PreLogic)
                                                   .ambiguous_with_all());
    app.add_systems(CoreSchedule::Update, system("advance_visual_timers", quillon_core::timers::advance_visual_timers)
                                              .in_set(UpdateSet::Early)
                                              .ambiguous_with_all());
    return {};
}

}  // namespace quillon::plugins
