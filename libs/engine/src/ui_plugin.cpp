/*
 * Prepares the world for the user interface: the screen stack, the model, the event and driver
 * resources, the frame driver that runs them, and the UI definition types. Only the type
 * registration can make the build fail, with a registry error.
 */
#include "quillon/plugins/ui_plugin.hpp"

#include "quillon/drive/ui.hpp"
#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_ui/def/factories.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/screens.hpp>

namespace quillon::plugins {

namespace {

// Keeps an existing resource untouched; otherwise inserts a value-initialised `R`, which must
// therefore be constructible from empty braces.
template <typename R>
void insert_if_absent(quillon_ecs::World& world) {
    if (!world.contains_resource<R>()) world.insert_resource(R{});
}

}  // namespace

quillon_core::plugin::BuildResult UiPlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    insert_if_absent<quillon_ui::screens::ScreenStack>(world);
    insert_if_absent<quillon_ui::model::UiModel>(world);
    insert_if_absent<drive::ui::UiEvents>(world);
    insert_if_absent<drive::ui::UiDriver>(world);
    app.add_frame_driver(drive::ui::drive_ui);
    auto registered = quillon_ui::def::register_ui_def_types(DefComponents::get_or_create(app).registry);
    if (!registered) {
        return quillon::unexpected(
            quillon::make_error<quillon_defs::registry::RegistryError>(std::move(registered).error()));
    }
    return {};
}

}  // namespace quillon::plugins
