/*
 * Collects the tile sets of the definitions together with their textures, rebuilds the atlas once,
 * and then reads each texture's region to work out its columns. The regions are read only after
 * the rebuild, which is why the sets wait in a list between the two loops. The first error ends
 * the build and is returned as text.
 */
#include "quillon_tilemap/set_build.hpp"

#include <quillon_render/texture_files.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace quillon_tilemap::set {

quillon::Expected<TileSets, std::string> build_tile_set(const quillon_defs::database::DefDatabase& database,
                                                        quillon_render::assets::RenderAssets& assets,
                                                        const quillon_vfs::AssetSource& files) {
    struct Kept {
        quillon_defs::DefId id;
        TileSet set;
        quillon_render::atlas::TextureHandle texture;
    };
    std::vector<Kept> kept;
    for (const quillon_defs::database::DefRecord& record : database.defs) {
        auto built = quillon_defs::database::resolve_def_component<TileSet>(database, record.def_id, "TileSet");
        if (!built) return quillon::unexpected(built.error().to_string());
        // A definition without a TileSet component is passed over, not an error.
        if (!built->has_value()) continue;
        TileSet& tileset = **built;
        // Without spacing, a zero width would make tile_columns divide by zero.
        if (tileset.tile[0] == 0 || tileset.tile[1] == 0) {
            return quillon::unexpected(fmt::format("TileSet '{}': tile must be nonzero", record.id));
        }
        // A texture the assets already hold is reused; only a missing one is loaded into the
        // atlas.
        std::optional<quillon_render::atlas::TextureHandle> texture = assets.texture_handle(tileset.texture);
        if (!texture) {
            auto loaded = quillon_render::atlas::texture_handle_or_load(assets.atlas, files, tileset.texture);
            if (!loaded) return quillon::unexpected(loaded.error().display());
            texture = *loaded;
        }
        kept.push_back({record.def_id, std::move(tileset), *texture});
    }
    if (auto rebuilt = quillon_render::atlas::rebuild_atlas(assets.atlas); !rebuilt) {
        return quillon::unexpected(rebuilt.error().display());
    }
    TileSets loaded;
    for (Kept& entry : kept) {
        auto region = assets.atlas.atlas_region(entry.texture);
        if (!region) return quillon::unexpected(region.error().display());
        const std::uint32_t columns = tile_columns(entry.set, region->width);
        // The region's height is kept because tile_source_rect refuses tiles whose rows reach
        // below it.
        loaded.sets.insert_or_assign(entry.id, LoadedTileSet{std::move(entry.set), columns, region->height});
    }
    return loaded;
}

}  // namespace quillon_tilemap::set
