/*
 * Describes how tile sets are written in RON and reads them from text or from a definition's
 * component entry. Each schema ties field names in the text to members, and the tile set's schema
 * draws on those for tile properties and autotile groups. Reading checks the form of the text,
 * while a zero tile size is caught later, in build_tile_set.
 */
#include "quillon_tilemap/set_defs.hpp"

#include "id_map.hpp"

#include <quillon_ron/schema.hpp>

namespace quillon_tilemap::set {

constexpr auto ron_schema(quillon_ron::Tag<TileFrame>) {
    using namespace quillon_ron;
    return record<TileFrame>("TileFrame", field<&TileFrame::gid>("gid"), field<&TileFrame::ticks>("ticks"));
}

// Each field here takes its default when left out, so a tile needs to name only what differs.
constexpr auto ron_schema(quillon_ron::Tag<TileProps>) {
    using namespace quillon_ron;
    return record<TileProps>(
        "TileProps", field<&TileProps::solid>("solid", with_default),
        field<&TileProps::walkable>("walkable", with_default), field<&TileProps::move_cost>("move_cost", with_default),
        field<&TileProps::tags>("tags", with_default), field<&TileProps::frames>("frames", with_default),
        field<&TileProps::autotile>("autotile", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Neighborhood>) {
    using namespace quillon_ron;
    return enumeration<Neighborhood>("Neighborhood", unit<Neighborhood::Four>("four"),
                                     unit<Neighborhood::Eight>("eight"));
}

constexpr auto ron_schema(quillon_ron::Tag<AutotileDef>) {
    using namespace quillon_ron;
    // The rules map an 8-bit neighbour mask to a 16-bit tile id, the pair AutotileDef::resolve
    // looks up. The text says "default" where the member is default_tile, as the bare word is
    // reserved in C++.
    return record<AutotileDef>(
        "AutotileDef", field<&AutotileDef::members>("members"),
        field<&AutotileDef::neighborhood>("neighborhood", with_default),
        field<&AutotileDef::edge_fill>("edge_fill", with_default), field<&AutotileDef::solid>("solid", with_default),
        field_with<&AutotileDef::rules, detail::read_id_map<std::uint8_t, std::uint16_t>>("rules", false),
        field<&AutotileDef::default_tile>("default"));
}

constexpr auto ron_schema(quillon_ron::Tag<TileSet>) {
    using namespace quillon_ron;
    // The keys of `tiles` are 16-bit tile ids, read by the same id map reader as the autotile
    // rules.
    return record<TileSet>("TileSet", field<&TileSet::texture>("texture"), field<&TileSet::tile>("tile"),
                           field<&TileSet::margin>("margin", with_default),
                           field<&TileSet::spacing>("spacing", with_default),
                           field_with<&TileSet::tiles, detail::read_id_map<std::uint16_t, TileProps>>("tiles", false),
                           field<&TileSet::autotiles>("autotiles", with_default));
}

quillon::Expected<TileSet, quillon_ron::Error> parse_tile_set(std::string_view text) {
    return quillon_ron::read<TileSet>(text);
}

void read_tile_props(quillon_ron::Reader& reader, TileProps& out) { quillon_ron::read_value(reader, out); }

}  // namespace quillon_tilemap::set

namespace quillon_defs::registry {

// The entry's own text is all that is needed, so the reference context stays unused. A read error
// is passed on unchanged.
FactoryResult DefFactory<quillon_tilemap::set::TileSet>::build(const ComponentEntry& entry, const RefContext&) {
    auto tileset = read_component_text<quillon_tilemap::set::TileSet>(entry);
    if (!tileset) return quillon::unexpected(std::move(tileset).error());
    return BuiltComponent(std::move(*tileset));
}

}  // namespace quillon_defs::registry
