/*
 * Reads a 3D billboard component from its definition entry and boxes it; the context goes unused,
 * so no references are resolved here.
 */
#include "quillon_render/billboard.hpp"

#include "factory_support.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::billboard::Billboard3d>::build(const ComponentEntry& entry,
                                                                        const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::billboard::Billboard3d>(entry);
}

}  // namespace quillon_defs::registry
