#pragma once
// Tile map drawing: once per presented frame, `render_tile_maps` turns every drawable map
// layer into one entry of the render scene's tile-map list (`RenderScene::tile_maps`),
// with one chunk of sprite draw records per map chunk. It is incremental: a chunk is
// rebuilt only when it is marked in `render_dirty` (or its scene entry is new); otherwise
// only its animated tiles are redrawn, from the chunk's `animated_cells`. Animated tiles
// are timed by the simulation tick, so they advance with the fixed step.
//
// A map is drawn when it is visible (`InheritedVisibility`, else `Visibility` not
// `Hidden`), has a world matrix (`GlobalTransform2d`, else its `Transform2d`), a loaded
// tile set and that set's texture; a layer when it is visible, has cells and an opacity
// above 0. Entries of maps or layers not drawn in a frame leave the scene in that frame.
// A map whose `GlobalTransform2d` changed since the last pass has every chunk of every
// layer marked dirty for drawing and for colliders.

#include "quillon_tilemap/map.hpp"
#include "quillon_tilemap/set.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/tick.hpp>
#include <quillon_render/atlas.hpp>
#include <quillon_render/batch.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::render {

/// What the records of one map layer share: the texture, the world matrix, the quad size
/// (the map's tile times the matrix's axis scales, the width negative for a mirroring
/// matrix), the rotation atan2(−c, d), the opacity and the draw layer.
struct LayerPen {
    quillon_render::atlas::TextureHandle texture;
    /// The map's world matrix: local (px, py) lands at (a px + c py + tx, b px + d py + ty).
    quillon_core::transform::GlobalTransform2d matrix;
    std::array<float, 2> size{0.0f, 0.0f};
    float rotation = 0.0f;
    float opacity = 1.0f;
    std::int32_t render_layer = 0;

    static LayerPen create(quillon_render::atlas::TextureHandle texture,
                           const quillon_core::transform::GlobalTransform2d& matrix, const map::TileGeometry& geometry,
                           float opacity, std::int32_t render_layer);
};

/// The draw record of `tile` at cell (x, y): nothing when the tile has no source rectangle
/// (`tile_source_rect`) or the cell no centre. It is centred on the mapped cell centre and
/// drawn with the pen's size, rotation and tint (1, 1, 1, opacity).
std::optional<quillon_render::batch::SpriteDraw> tile_draw_record(const set::LoadedTileSet& tileset,
                                                                  const map::TileGeometry& geometry,
                                                                  const LayerPen& pen, std::uint16_t tile,
                                                                  std::uint32_t x, std::uint32_t y);

/// The cached query of the drawing pass and the change tick of its last pass.
struct TilemapScan {
    static constexpr std::string_view type_path = "quillon_tilemap::render::TilemapScan";
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<map::TileMap>,
                            quillon_ecs::Opt<quillon_ecs::Ticks<quillon_core::transform::GlobalTransform2d>>,
                            quillon_ecs::Opt<const quillon_core::transform::GlobalTransform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::Transform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::InheritedVisibility>,
                            quillon_ecs::Opt<const quillon_core::transform::Visibility>>
        maps;
    /// The change tick of the previous pass; none before the first.
    std::optional<quillon_ecs::Tick> last_run;
};

/// The drawing pass (the tile map plugin's frame driver). Does nothing without `TileSets`
/// or `RenderScene`; stops the program without `SimulationTime`.
void render_tile_maps(quillon_ecs::World& world);

}  // namespace quillon_tilemap::render
