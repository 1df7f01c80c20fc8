/*
 * Reads lighting and fog components, and the fixed-length vectors and quaternions inside
 * definitions, through the shared RON reader.
 */
#include "quillon_render/lighting3d.hpp"

#include "factory_support.hpp"

namespace quillon_render::mesh3d {

// Elements go straight into out as they are read, with no temporary, so out may be partly
// overwritten when a later element fails; read_quat works the same way.
void read_vec3(quillon_ron::Reader& reader, Vec3& out) {
    reader.read_tuple(
        3, "a sequence of 3 f32 values", [&](std::size_t i) { out[i] = reader.read_f32(); }, "Vec3", true);
}

void read_quat(quillon_ron::Reader& reader, std::array<float, 4>& out) {
    reader.read_tuple(
        4, "a sequence of 4 f32 values", [&](std::size_t i) { out[i] = reader.read_f32(); }, "Quat", true);
}

}  // namespace quillon_render::mesh3d

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::Lighting3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::Lighting3d>(entry);
}

FactoryResult DefFactory<quillon_render::mesh3d::Fog3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::Fog3d>(entry);
}

}  // namespace quillon_defs::registry
