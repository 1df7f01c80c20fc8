#include "quillon_render/material3d.hpp"

#include "factory_support.hpp"

namespace quillon_render::mesh3d {

void read_alpha_mask(quillon_ron::Reader& reader, Alpha3d& out) {
    float cutoff = 0.0f;
    // The cutoff is reported at "alpha_mode.Mask", without the element index of the tuple:
    // its segment is set aside while the number is read and put back for the tuple's close.
    const bool read = reader.read_newtype([&] {
        reader.pop_path();
        cutoff = reader.read_f32();
        if (reader.ok()) reader.push_index(0);
    });
    if (read) out = AlphaMask{cutoff};
}

}  // namespace quillon_render::mesh3d

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::Material3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::Material3d>(entry);
}

}  // namespace quillon_defs::registry
