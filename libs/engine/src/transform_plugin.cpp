/*
 * Schedules the passing of transforms and visibility through the entity hierarchy, as one chained
 * pair in the fixed step's `Propagate` set.
 */
#include "quillon/plugins/transform_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/hierarchy.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_ecs::chain;
using quillon_ecs::system;

quillon_core::plugin::BuildResult TransformPlugin::build(quillon_core::app::App& app) {
    // The chain fixes the order: transforms first, then visibility.
    app.add_systems(CoreSchedule::FixedUpdate,
                    chain(system("propagate_transforms2d", quillon_core::hierarchy::propagate_transforms2d),
                          system("propagate_visibility2d", quillon_core::hierarchy::propagate_visibility2d))
                        .in_set(SimulationSet::Propagate));
    return {};
}

}  // namespace quillon::plugins
