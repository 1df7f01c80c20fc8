#include "quillon_render/material3d.hpp"

#include "factory_support.hpp"

namespace quillon_render::mesh3d {

void read_alpha_mask(quillon_ron::Reader& reader, Alpha3d& out) {
    float cutoff = 0.0f;
    if (reader.read_newtype([&] { cutoff = reader.read_f32(); })) out = AlphaMask{cutoff};
}

}  // namespace quillon_render::mesh3d

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::Material3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::Material3d>(entry);
}

}  // namespace quillon_defs::registry
