#include "quillon_render/billboard.hpp"

#include "factory_support.hpp"

namespace quillon_render::billboard {

void read_billboard_position(quillon_ron::Reader& reader, mesh3d::Vec3& out) {
    reader.read_tuple(
        3, "a sequence of 3 f32 values", [&](std::size_t i) { out[i] = reader.read_f32(); }, "Vec3", true);
}

}  // namespace quillon_render::billboard

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::billboard::Billboard3d>::build(const ComponentEntry& entry,
                                                                        const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::billboard::Billboard3d>(entry);
}

}  // namespace quillon_defs::registry
