/*
 * Registers the save codecs for path following and navigation grids. A NavGrid has its own pair of
 * functions, which store its layer and connectivity but not its cost graph.
 */
#include "quillon_pathfinding/save.hpp"

#include "quillon_pathfinding/follow.hpp"
#include "quillon_pathfinding/tilemap.hpp"

#include <quillon_save/core_serde.hpp>
#include <quillon_save/payload_codec.hpp>

namespace quillon_pathfinding::save {

namespace {

using quillon_pathfinding::tilemap::NavGrid;

quillon_save::codecs::EncodeResult encode_nav_grid(const quillon_ecs::World& world, quillon_ecs::Entity entity) {
    const NavGrid* grid = world.get<NavGrid>(entity);
    // No component is not an error: the result holds an empty optional.
    if (grid == nullptr) return std::optional<quillon::Bytes>();
    quillon_save::PayloadWriter out;
    out.write_varint(grid->layer);
    out.write_varint(static_cast<std::uint8_t>(grid->connectivity));
    return std::optional<quillon::Bytes>(out.take());
}

// Reads the fields in the order encode_nav_grid wrote them. The inserted grid has a 0x0 graph,
// which init_nav_grids rebuilds from the map.
quillon_save::codecs::DecodeResult decode_nav_grid(quillon_ecs::World& world, quillon_ecs::Entity entity,
                                                   quillon_save::ByteView payload, const quillon_save::LoadContext&) {
    quillon_save::PayloadReader in(payload);
    const std::uint32_t layer = in.read_u32();
    const std::uint32_t connectivity = in.read_variant_index(2);
    // Checked before the cast, so that a failed read does not become a Connectivity value.
    if (!in.ok()) return quillon::unexpected(in.error()->text());
    world.insert(entity, NavGrid::from_def({layer, static_cast<graph::Connectivity>(connectivity)}));
    return {};
}

}  // namespace

void register_pathfinding_saves(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<follow::PathFollow>(registry, "path:follow", 1, {});
    quillon_save::codecs::register_component_codec<NavGrid>(registry, "path:nav_grid", 1, {}, encode_nav_grid,
                                                            decode_nav_grid);
}

}  // namespace quillon_pathfinding::save
