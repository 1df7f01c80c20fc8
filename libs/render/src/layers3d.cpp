/*
 * Builds two components from definition entries, ActiveCamera3d and RenderLayers3d, by handing
 * each entry to the shared read_and_box helper under the component's own type; neither build uses
 * its RefContext, so nothing is resolved against other definitions here.
 */
#include "quillon_render/layers3d.hpp"

#include "factory_support.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::ecs::ActiveCamera3d>::build(const ComponentEntry& entry,
                                                                             const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::ecs::ActiveCamera3d>(entry);
}

FactoryResult DefFactory<quillon_render::mesh3d::ecs::RenderLayers3d>::build(const ComponentEntry& entry,
                                                                             const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::ecs::RenderLayers3d>(entry);
}

}  // namespace quillon_defs::registry
