#pragma once
// Building the loaded tile sets: every definition that carries a "TileSet" component, in
// definition order, becomes an entry of `TileSets` with its texture in the render assets'
// atlas and its column count taken from the texture's atlas region.

#include "quillon_tilemap/set.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_render/assets.hpp>
#include <quillon_vfs/source.hpp>

#include <string>

namespace quillon_tilemap::set {

/// Builds each definition's "TileSet" component (its diagnostic's text is the error),
/// refuses a zero tile width or height ("TileSet '{}': tile must be nonzero", before the
/// texture is touched), takes the texture registered under the `texture` name or loads
/// the image file of that path through `files`, rebuilds the atlas once, then stores
/// {set, columns, region height} per definition. The first failure is returned and
/// nothing is built; textures registered before it stay registered. The world is not
/// touched: the caller installs the result as the `TileSets` resource.
quillon::Expected<TileSets, std::string> build_tile_set(const quillon_defs::database::DefDatabase& database,
                                                        quillon_render::assets::RenderAssets& assets,
                                                        const quillon_vfs::AssetSource& files);

}  // namespace quillon_tilemap::set
