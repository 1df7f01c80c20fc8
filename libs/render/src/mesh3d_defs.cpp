/*
 * Reads mesh and model definitions, converting authored sRGB colours to linear on the way in.
 */
#include "quillon_render/mesh3d_defs.hpp"

#include "factory_support.hpp"

#include <quillon_core/color.hpp>

namespace quillon_render::mesh3d::defs {

// Reads into a temporary, so out keeps its earlier value when the reader has failed.
void read_srgb_color(quillon_ron::Reader& reader, Rgba& out) {
    Rgba srgb{};
    quillon_ron::read_value(reader, srgb);
    if (reader.ok()) out = quillon_core::color::srgb_to_linear_rgba(srgb);
}

// When begin_option returns false, out is cleared. Otherwise the colour is assigned only after
// end_option succeeds, so a bad value or a missing close leaves out as it was.
void read_optional_srgb_color(quillon_ron::Reader& reader, std::optional<Rgba>& out) {
    if (!reader.begin_option()) {
        out.reset();
        return;
    }
    Rgba color{};
    read_srgb_color(reader, color);
    if (reader.end_option()) out = color;
}

}  // namespace quillon_render::mesh3d::defs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::defs::Mesh3dDef>::build(const ComponentEntry& entry,
                                                                         const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::defs::Mesh3dDef>(entry);
}

FactoryResult DefFactory<quillon_render::mesh3d::defs::ModelDef>::build(const ComponentEntry& entry,
                                                                        const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::defs::ModelDef>(entry);
}

}  // namespace quillon_defs::registry
