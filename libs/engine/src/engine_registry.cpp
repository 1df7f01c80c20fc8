/*
 * Learns which definition components the engine's plugins register by building a temporary app
 * with them and taking the filled registry out of its world.
 */
#include "quillon/engine_registry.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_core/app.hpp>

#include <string>

namespace quillon::content {

quillon::Expected<quillon_defs::registry::ComponentRegistry, quillon::BoxedError> collect_engine_registry() {
    auto app = quillon_core::app::App::create(quillon_core::time::SimulationConfig{});
    if (!app) return quillon::unexpected(quillon::make_error<quillon::MessageError>(std::string(app.error())));
    if (auto built = app->add_plugins(plugins::engine_plugins()); !built) {
        return quillon::unexpected(std::move(built).error());
    }
    // Taken out of the world, not referenced, because `app` dies at the end of this function. A
    // world without the resource gives an empty registry, not an error.
    auto components = app->world().remove_resource<plugins::DefComponents>();
    if (!components) return quillon_defs::registry::ComponentRegistry{};
    return std::move(components->registry);
}

}  // namespace quillon::content
