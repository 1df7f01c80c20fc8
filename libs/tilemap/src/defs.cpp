/*
 * Turns the RON text of a tile map definition into a map::TileMap component, and links spawned
 * maps back to the definition they came from. The schemas fill a TileMapDef, then assemble checks
 * its values, decodes the cells of each layer and creates the layers. build_tile_map runs these
 * steps in order and finishes with the check for leftover text and the tileset reference. Errors
 * travel as return values: plain strings inside, wrapped with the entry into a Diagnostic by
 * build_tile_map.
 */
#include "quillon_tilemap/defs.hpp"

#include "quillon_tilemap/set.hpp"

#include <quillon_base/log.hpp>
#include <quillon_collision/definitions.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_ron/reader.hpp>
#include <quillon_ron/schema.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quillon_tilemap::map {

// Has to stay in the enum's namespace: argument-dependent lookup reaches it through the template
// argument of Tag. The spellings are lower case, unlike those orientation_name returns.
constexpr auto ron_schema(quillon_ron::Tag<TileOrientation>) {
    using namespace quillon_ron;
    return enumeration<TileOrientation>("TileOrientation", unit<TileOrientation::Orthogonal>("orthogonal"),
                                        unit<TileOrientation::Isometric>("isometric"),
                                        unit<TileOrientation::Hexagonal>("hexagonal"));
}

}  // namespace quillon_tilemap::map

namespace quillon_tilemap::defs {

using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::registry::report_ref_error;
using quillon_defs::registry::report_ron_error;

// No field is required. Both 'cells' and 'data' get through the schema together; layer_cells is
// what rejects the pair.
constexpr auto ron_schema(quillon_ron::Tag<TileLayerDef>) {
    using namespace quillon_ron;
    return record<TileLayerDef>(
        "TileLayerDef", field<&TileLayerDef::name>("name", with_default),
        field<&TileLayerDef::cells>("cells", with_default), field<&TileLayerDef::data>("data", with_default),
        field<&TileLayerDef::visible>("visible", with_default), field<&TileLayerDef::opacity>("opacity", with_default),
        field<&TileLayerDef::render_layer>("render_layer", with_default),
        field<&TileLayerDef::collision>("collision", with_default),
        field<&TileLayerDef::collision_layers>("collision_layers", with_default),
        field<&TileLayerDef::walkable_empty>("walkable_empty", with_default));
}

// Just 'tileset', 'tile' and 'size' must be written. The schema sets no ranges, so zeros reach
// assemble and are refused there.
constexpr auto ron_schema(quillon_ron::Tag<TileMapDef>) {
    using namespace quillon_ron;
    return record<TileMapDef>(
        "TileMapDef", field<&TileMapDef::tileset>("tileset"),
        field<&TileMapDef::orientation>("orientation", with_default), field<&TileMapDef::tile>("tile"),
        field<&TileMapDef::size>("size"), field<&TileMapDef::chunk>("chunk", with_default),
        field<&TileMapDef::layers>("layers", with_default), field<&TileMapDef::source>("source", with_default));
}

namespace {

std::string pair_text(const std::array<std::uint32_t, 2>& pair) { return fmt::format("[{}, {}]", pair[0], pair[1]); }

// Does not depend on the locale, and takes negative char values, which std::isspace does not
// allow.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the caller's text, which must outlive it. Text made of blanks alone comes
// back empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// An unsigned decimal of 32 bits with an optional leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // Drops a single sign: "+7" gives 7, "++7" fails on the digit test, and a lone "+" is caught
    // as empty.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits alone left, what can still fail is the range: 4294967295 parses, 4294967296 does
    // not.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The layer's cells from its definition, or the build's message.
quillon::Expected<std::vector<std::uint16_t>, std::string> layer_cells(const TileLayerDef& layer,
                                                                       std::uint64_t expected) {
    // Presence decides, not content: 'data' holding an empty text still takes this branch and is
    // held to the expected count.
    if (layer.data) {
        if (!layer.cells.empty())
            return quillon::unexpected(std::string("TileMap layer: 'cells' and 'data' are exclusive"));
        auto cells = read_layer_data(*layer.data, expected);
        if (!cells) return quillon::unexpected("TileMap: " + cells.error());
        return cells;
    }
    // A layer with neither form is valid and starts out blank, since 0 marks a cell without a
    // tile.
    if (layer.cells.empty()) return std::vector<std::uint16_t>(expected, 0);
    if (layer.cells.size() != expected) {
        return quillon::unexpected(
            fmt::format("TileMap layer: expected {} cells, got {}", expected, layer.cells.size()));
    }
    return layer.cells;
}

// The map described by `def`, or the build's first message.
quillon::Expected<map::TileMap, std::string> assemble(TileMapDef def) {
    if (def.tile[0] == 0 || def.tile[1] == 0 || def.size[0] == 0 || def.size[1] == 0) {
        return quillon::unexpected(
            fmt::format("TileMap: tile and size must be nonzero, got {}/{}", pair_text(def.tile), pair_text(def.size)));
    }
    if (def.chunk == 0) return quillon::unexpected(std::string("TileMap: chunk must be nonzero"));
    // Widened before the multiplication: 65536 by 65536 would wrap to 0 in 32 bits and slip under
    // the limit below.
    const std::uint64_t expected = std::uint64_t{def.size[0]} * def.size[1];
    if (expected > map::MAX_MAP_CELLS) {
        return quillon::unexpected(
            fmt::format("TileMap: size {} has more than {} cells", pair_text(def.size), map::MAX_MAP_CELLS));
    }
    map::TileMap built;
    built.tileset = std::move(def.tileset);
    built.orientation = def.orientation;
    built.tile = def.tile;
    built.size = def.size;
    built.chunk = def.chunk;
    built.source = std::move(def.source);
    // Divides by chunk, so it must come after the zero check and after size and chunk are set. A
    // 100 by 50 map with chunk 32 has 4 * 2 = 8 chunks.
    const std::uint32_t chunk_count = built.chunk_count();
    built.layers.reserve(def.layers.size());
    for (TileLayerDef& layer : def.layers) {
        auto cells = layer_cells(layer, expected);
        if (!cells) return quillon::unexpected(std::move(cells).error());
        // Negative zero passes; NaN fails both comparisons.
        if (!(layer.opacity >= 0.0f && layer.opacity <= 1.0f)) {
            return quillon::unexpected(fmt::format("TileMap layer '{}': opacity must be within 0..=1", layer.name));
        }
        // Moves the name out, so it has to follow the opacity message, which still prints it. The
        // values are positional and must keep the order used in TileLayer::settings().
        map::TileLayerSettings settings{std::move(layer.name), layer.collision_layers, layer.opacity,
                                        layer.render_layer,    layer.visible,          layer.collision,
                                        layer.walkable_empty};
        built.layers.push_back(map::TileLayer::create(std::move(settings), std::move(*cells), chunk_count));
    }
    return built;
}

}  // namespace

// Applies the schema without the value checks of assemble, so a caller can get a definition that
// build_tile_map would refuse.
quillon::Expected<TileMapDef, quillon_ron::Error> read_tile_map_def(std::string_view text) {
    return quillon_ron::read<TileMapDef>(text);
}

// Splits at commas and ignores blank pieces, so line breaks and a trailing comma do no harm: "1,
// 2,\n3,,4," gives the four cells 1, 2, 3, 4. The count is compared once the whole text is read.
quillon::Expected<std::vector<std::uint16_t>, std::string> read_layer_data(std::string_view data,
                                                                           std::uint64_t expected) {
    std::vector<std::uint16_t> cells;
    // Every cell takes at least one character and a comma: never reserve beyond what the
    // text can hold.
    cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, data.size() / 2 + 1)));
    // Counts pieces from zero, blank ones included: in "1,,x" the message names entry 2.
    std::size_t entry = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = data.find(',', start);
        const std::string_view piece =
            trim(data.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) {
            const std::optional<std::uint32_t> number = parse_u32(piece);
            if (!number)
                return quillon::unexpected(fmt::format("layer data: entry {} '{}' is not a number", entry, piece));
            // Tested before the narrowing cast, which would turn 65536 into 0, an empty cell.
            if (*number > 0xFFFF) return quillon::unexpected(fmt::format("layer data: gid {} exceeds u16", *number));
            cells.push_back(static_cast<std::uint16_t>(*number));
        }
        // Leaves after the last piece has been handled. If the text ends in a comma, start equals
        // data.size() on the next round, where substr still gives an empty view.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
        ++entry;
    }
    if (cells.size() != expected) {
        return quillon::unexpected(fmt::format("layer data: expected {} cells, got {}", expected, cells.size()));
    }
    return cells;
}

// The order of checks decides which error is reported: syntax and schema first, then the values,
// then text after the record, then the tileset reference. A definition with a zero size and
// trailing text reports the size.
quillon::Expected<map::TileMap, Diagnostic> build_tile_map(const quillon_defs::database::ComponentEntry& entry,
                                                           const quillon_defs::RefContext& context) {
    quillon_ron::Reader reader(entry.text);
    TileMapDef def;
    quillon_ron::read_value(reader, def);
    if (!reader.ok()) return quillon::unexpected(report_ron_error(entry, reader.error()));
    // The build's own messages stand where the reader stopped, after the record.
    const std::size_t after = reader.offset();
    auto built = assemble(std::move(def));
    if (!built) {
        // Puts the message into the reader at the saved offset, so that it is reported through the
        // same path as a syntax error.
        reader.fail_at(after, quillon_ron::Error::custom(std::move(built).error()));
        return quillon::unexpected(report_ron_error(entry, reader.error()));
    }
    if (!reader.end()) return quillon::unexpected(report_ron_error(entry, reader.error()));
    if (auto resolved = quillon_defs::read_def_ref<set::TileSet>(built->tileset, context, "tileset"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return std::move(*built);
}

// Leaves a map that already has a base_def alone, so a second run over the same entities changes
// nothing for them. Entities without a tile map and indexes past the definition list are skipped
// too.
void record_tile_map_base_defs(quillon_ecs::World& world, const quillon_defs::database::DefDatabase& database,
                               std::span<const SpawnedDef> spawned) {
    for (const auto& [id, entity] : spawned) {
        const map::TileMap* map = world.get<map::TileMap>(entity);
        if (map == nullptr || map->base_def || id.index >= database.defs.size()) continue;
        const std::string& key = database.defs[id.index].id;
        // Starts with the key alone; resolve looks it up among the database ids. A failure is
        // logged and costs just this entity its link.
        quillon_defs::DefRef base{std::nullopt, key};
        if (!base.resolve(database.index.ids, "base_def")) {
            quillon::log::warn("quillon_tilemap::defs", "tile map on {}: def '{}' failed to resolve", entity, key);
            continue;
        }
        // No null check is needed: the component was found above and nothing since then has
        // removed it.
        world.get_mut<map::TileMap>(entity)->base_def = std::move(base);
    }
}

}  // namespace quillon_tilemap::defs

namespace quillon_defs::registry {

// Adapts build_tile_map to the registry: the map is moved into a BuiltComponent, and a diagnostic
// passes through unchanged.
FactoryResult DefFactory<quillon_tilemap::map::TileMap>::build(const ComponentEntry& entry, const RefContext& context) {
    auto map = quillon_tilemap::defs::build_tile_map(entry, context);
    if (!map) return quillon::unexpected(std::move(map).error());
    return BuiltComponent(std::move(*map));
}

}  // namespace quillon_defs::registry
