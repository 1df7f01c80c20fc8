#pragma once
// Small maps and tile sets for the tile map tests.

#include "quillon_tilemap/defs.hpp"
#include "quillon_tilemap/map.hpp"
#include "quillon_tilemap/set.hpp"
#include "quillon_tilemap/set_defs.hpp"

#include "quillon_test/memory_source.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_defs/database_records.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_tilemap::testing {

/// The tile set every fixture map names.
inline constexpr quillon_defs::DefId TILESET_ID{3};

/// A map of `width` × `height` cells of `tile` × `tile` units with chunk `chunk`, whose
/// tile set reference is resolved to `TILESET_ID`, with one layer per cell list (each of
/// width × height entries, or empty for all zeros).
inline map::TileMap make_map(std::uint32_t width, std::uint32_t height, std::uint32_t chunk,
                             std::vector<std::vector<std::uint16_t>> layers = {{}}, std::uint32_t tile = 16,
                             map::TileOrientation orientation = map::TileOrientation::Orthogonal) {
    map::TileMap m;
    m.tileset = quillon_defs::DefRef{TILESET_ID, "demo:tiles"};
    m.orientation = orientation;
    m.tile = {tile, tile};
    m.size = {width, height};
    m.chunk = chunk;
    for (auto& cells : layers) {
        if (cells.empty()) cells.assign(std::size_t{width} * height, 0);
        m.layers.push_back(map::TileLayer::create({}, std::move(cells), m.chunk_count()));
    }
    return m;
}

/// Cells from rows of text: '.' is 0, a digit d is tile d, a letter is 10 + its offset
/// from 'a'.
inline std::vector<std::uint16_t> cells_of(std::initializer_list<std::string_view> rows) {
    std::vector<std::uint16_t> cells;
    for (std::string_view row : rows) {
        for (char c : row) {
            if (c == '.')
                cells.push_back(0);
            else if (c >= '0' && c <= '9')
                cells.push_back(static_cast<std::uint16_t>(c - '0'));
            else
                cells.push_back(static_cast<std::uint16_t>(10 + (c - 'a')));
        }
    }
    return cells;
}

/// `TileSets` holding `set` under `TILESET_ID`.
inline set::TileSets tilesets_with(set::TileSet tileset, std::uint32_t columns = 8, std::uint32_t region_height = 128) {
    set::TileSets sets;
    sets.sets.emplace(TILESET_ID, set::LoadedTileSet{std::move(tileset), columns, region_height});
    return sets;
}

/// A tile set whose listed tiles are solid.
inline set::TileSet solid_tiles(std::initializer_list<std::uint16_t> solid) {
    set::TileSet tileset;
    tileset.texture = "tiles";
    tileset.tile = {16, 16};
    for (std::uint16_t id : solid) tileset.tiles[id].solid = true;
    return tileset;
}

/// A component entry of `name` holding `text`, at line 4, column 9 of "defs/level.ron"
/// of the mod "demo".
inline quillon_defs::database::ComponentEntry entry(std::string text, std::string_view name = "TileMap") {
    quillon_defs::database::ComponentEntry e;
    e.text = std::move(text);
    e.location = {"demo", "defs/level.ron", "components." + std::string(name), 4, 9};
    return e;
}

/// Adds the definition file of `id` (mod "demo") with one component per (name, text).
inline void add_def(quillon_test::MemorySource& files, std::string_view id,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> components) {
    std::string text = "(\n  id: \"" + std::string(id) + "\",\n  components: {\n";
    for (const auto& [name, value] : components)
        text += "    \"" + std::string(name) + "\": " + std::string(value) + ",\n";
    text += "  },\n)\n";
    files.add_text("demo/defs/" + std::string(id.substr(id.find(':') + 1)) + ".ron", text);
}

/// The database of the definitions in `files` ("demo/defs"), with "TileSet" and "TileMap"
/// registered.
inline quillon_defs::database::DefDatabase build_database(const quillon_test::MemorySource& files) {
    quillon_defs::registry::ComponentRegistry registry;
    EXPECT_TRUE(quillon_defs::registry::register_def_type<set::TileSet>(registry, "TileSet"));
    EXPECT_TRUE(quillon_defs::registry::register_def_type<map::TileMap>(registry, "TileMap"));
    const std::vector<quillon_defs::database::ModFolder> folders{{"demo", "demo/defs"}};
    auto db = quillon_defs::database::build_def_database(files, folders, {}, std::move(registry));
    if (!db) {
        for (const auto& d : db.error()) ADD_FAILURE() << d.to_string();
        return {};
    }
    return std::move(db).value();
}

}  // namespace quillon_tilemap::testing
