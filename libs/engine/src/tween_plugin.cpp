/*
 * Adds the reduced-motion resource and the two systems that advance tweens: one with the
 * simulation's movement in the fixed step, one early in the per-frame update.
 */
#include "quillon/plugins/tween_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/tween_systems.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_core::app::UpdateSet;
using quillon_ecs::system;

quillon_core::plugin::BuildResult TweenPlugin::build(quillon_core::app::App& app) {
    // Inserted only if absent, so a `ReducedMotion` setting made before this plugin is built
    // survives.
    app.world().insert_resource_if_absent(quillon_render::tween::ReducedMotion{});
    app.add_systems(CoreSchedule::FixedUpdate, system("advance_tweens", quillon_render::tween::advance_tweens)
                                                   .in_set(SimulationSet::Movement)
                                                   .ambiguous_with_all());
    app.add_systems(CoreSchedule::Update, system("advance_visual_tweens", quillon_render::tween::advance_visual_tweens)
                                              .in_set(UpdateSet::Early)
                                              .ambiguous_with_all());
    return {};
}

}  // namespace quillon::plugins
