/*
 * Sets up input for an app: the input state and pointer capture resources, the systems that
 * advance the state, and the definition types for actions and bindings. The same `Input` resource
 * is updated on two clocks, once at the start of a frame and once at the start of a fixed step.
 */
#include "quillon/plugins/input_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_input/mapping/definitions.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::FrameStartSet;
using quillon_ecs::World;
using quillon_input::state::Input;

quillon_core::plugin::BuildResult InputPlugin::build(quillon_core::app::App& app) {
    World& world = app.world();
    // An `Input` that was put in the world before this plugin, for instance one that already holds
    // bindings, is kept.
    world.insert_resource_if_absent(Input{});
    world.insert_resource_if_absent(quillon_input::PointerCapture{});
    app.add_systems(CoreSchedule::FrameStart, quillon_ecs::system(std::string(SYSTEM_NAME), [](World& w) {
                                                  w.resource_mut<Input>().update_frame();
                                              }).in_set(FrameStartSet::Early));
    app.add_systems(CoreSchedule::FixedStart, quillon_ecs::system(std::string(SYSTEM_NAME), [](World& w) {
                        w.resource_mut<Input>().update_fixed();
                    }));

    using namespace quillon_defs::registry;
    ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    auto registered = register_def_type<quillon_input::mapping::ActionDef>(components, "ActionDef");
    // Runs after a successful first registration, so `registered` holds the first error. The
    // systems and resources above are already in place when an error is returned.
    if (registered) registered = register_def_type<quillon_input::mapping::BindingDef>(components, "BindingDef");
    if (!registered) return quillon::unexpected(quillon::make_error<RegistryError>(std::move(registered).error()));
    return {};
}

}  // namespace quillon::plugins
