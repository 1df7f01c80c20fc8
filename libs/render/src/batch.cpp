#include "quillon_render/batch.hpp"

#include "factory_support.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::batch::Camera2d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::batch::Camera2d>(entry);
}

}  // namespace quillon_defs::registry
