/*
 * Registers the engine's basic definition types in the component registry shared through
 * `DefComponents`. The registrations run as a chain that stops at the first failure, which becomes
 * the plugin's build error.
 */
#include "quillon/plugins/defs_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_defs/data.hpp>
#include <quillon_defs/expression.hpp>
#include <quillon_defs/scene.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_defs/values/transform_forms.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult DefsPlugin::build(quillon_core::app::App& app) {
    using namespace quillon_defs;
    registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    // Each registration runs only when every one before it succeeded.
    quillon::Expected<void, std::string> done;
    // A default `done` counts as success, so the first step runs. If, say, the third fails, the
    // later lambdas are not called and its message is still in `done` at the end.
    auto step = [&](auto&& registration) {
        if (done) done = registration();
    };
    step([&] { return registry::register_def_type<quillon_core::transform::Transform2d>(components, "Transform2d"); });
    step([&] { return registry::register_def_type<quillon_core::transform::Visibility>(components, "Visibility"); });
    step([&] { return registry::register_def_type<values::CurveDef>(components, "CurveDef"); });
    step([&] { return registry::register_def_type<expression::FormulaDef>(components, "FormulaDef"); });
    // Comes after the registration of `FormulaDef`, so the graph is declared only for a type the
    // registry has accepted.
    step([&] {
        return registry::declare_graph<expression::FormulaDef>(components, "formulas", expression::formula_graph_edges);
    });
    step([&] { return registry::register_def_type<data::WeightedTableDef>(components, "WeightedTableDef"); });
    step([&] { return registry::register_def_type<scene::SceneDef>(components, "SceneDef"); });
    if (!done) return quillon::unexpected(quillon::make_error<registry::RegistryError>(std::move(done).error()));
    return {};
}

}  // namespace quillon::plugins
