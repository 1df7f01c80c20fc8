/*
 * Builds the registry components Label3d and UiAnchor3d by passing each entry to the shared
 * read_and_box helper with the target type, leaving the reference context unused.
 */
#include "quillon_render/label3d.hpp"

#include "factory_support.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::label3d::Label3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::label3d::Label3d>(entry);
}

FactoryResult DefFactory<quillon_render::label3d::UiAnchor3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::label3d::UiAnchor3d>(entry);
}

}  // namespace quillon_defs::registry
