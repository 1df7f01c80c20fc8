/*
 * Turns the text of a mesh or model visual component into a built component whose definition
 * references are resolved. The two DefFactory specialisations at the end both enter build_visual,
 * which reads the text, calls the resolve_visual_refs overload for the type and wraps the result.
 * Both overloads go through resolve_pair, so meshes and models treat their optional material
 * alike. No state is kept between calls, and the first error ends the build.
 */
#include "quillon_render/mesh3d_visuals.hpp"

#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"

namespace quillon_render::mesh3d::ecs {
namespace {

// Resolves `first` as a Target, then the material if one is set. A failure in `first` returns
// before the material is looked at, so one error is reported at a time. `path` is the field name
// passed along for the first reference; an absent material counts as success.
template <typename Target>
quillon::Expected<void, quillon_defs::RefError> resolve_pair(quillon_defs::DefRef& first, std::string_view path,
                                                             std::optional<quillon_defs::DefRef>& material,
                                                             const quillon_defs::RefContext& context) {
    if (auto done = quillon_defs::read_def_ref<Target>(first, context, path); !done) return done;
    if (material) return quillon_defs::read_def_ref<Material3d>(*material, context, "material");
    return {};
}

template <typename Visual>
quillon_defs::registry::FactoryResult build_visual(const quillon_defs::registry::ComponentEntry& entry,
                                                   const quillon_defs::RefContext& context) {
    auto visual = quillon_defs::registry::read_component_text<Visual>(entry);
    if (!visual) return quillon::unexpected(std::move(visual).error());
    // The overload is chosen by the type of `*visual`. Its error is reported against `entry`,
    // which resolve_visual_refs is not given.
    if (auto resolved = resolve_visual_refs(*visual, context); !resolved) {
        return quillon::unexpected(quillon_defs::registry::report_ref_error(entry, resolved.error()));
    }
    return quillon_defs::registry::BuiltComponent(std::move(visual).value());
}

}  // namespace

quillon::Expected<void, quillon_defs::RefError> resolve_visual_refs(Mesh3dVisual& visual,
                                                                    const quillon_defs::RefContext& context) {
    return resolve_pair<defs::Mesh3dDef>(visual.mesh, "mesh", visual.material, context);
}

quillon::Expected<void, quillon_defs::RefError> resolve_visual_refs(ModelVisual& visual,
                                                                    const quillon_defs::RefContext& context) {
    return resolve_pair<defs::ModelDef>(visual.model, "model", visual.material, context);
}

}  // namespace quillon_render::mesh3d::ecs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::ecs::Mesh3dVisual>::build(const ComponentEntry& entry,
                                                                           const RefContext& context) {
    return quillon_render::mesh3d::ecs::build_visual<quillon_render::mesh3d::ecs::Mesh3dVisual>(entry, context);
}

FactoryResult DefFactory<quillon_render::mesh3d::ecs::ModelVisual>::build(const ComponentEntry& entry,
                                                                          const RefContext& context) {
    return quillon_render::mesh3d::ecs::build_visual<quillon_render::mesh3d::ecs::ModelVisual>(entry, context);
}

}  // namespace quillon_defs::registry
