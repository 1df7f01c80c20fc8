#pragma once
// What the 3D camera shows: the marker of the entities that may supply the active camera
// ("ActiveCamera3d", written `()` or `ActiveCamera3d`) and the render-layer mask of a
// camera or of a drawn entity or light ("RenderLayers3d", a bare unsigned integer such as
// `3`, `0x3` or `0b11`). An entity without a mask lies on layer 0 only (mask 1); it is
// drawn when its mask shares a bit with the camera's.

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_render::mesh3d::ecs {

/// Marks an entity whose `Camera3d` (or `Camera3dDef`) may be the active 3D camera; of
/// several, the first in entity order is used.
struct ActiveCamera3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::ActiveCamera3d";
    friend bool operator==(const ActiveCamera3d&, const ActiveCamera3d&) = default;
};

/// Bit n set: the entity lies on (the camera sees) layer n.
struct RenderLayers3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::RenderLayers3d";
    std::uint32_t mask = 1;
    friend bool operator==(const RenderLayers3d&, const RenderLayers3d&) = default;
};

/// The mask of an entity: its `RenderLayers3d`, or 1 without one.
inline std::uint32_t layer_mask(const RenderLayers3d* layers) { return layers ? layers->mask : 1u; }

constexpr auto ron_schema(quillon_ron::Tag<ActiveCamera3d>) {
    return quillon_ron::unit_struct<ActiveCamera3d>("ActiveCamera3d");
}
/// One unsigned 32-bit integer, no name and no parentheses.
inline void ron_read(quillon_ron::Reader& reader, RenderLayers3d& out) { out.mask = reader.read_int<std::uint32_t>(); }

}  // namespace quillon_render::mesh3d::ecs

/// Reads the text.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::ecs::ActiveCamera3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::ecs::RenderLayers3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
