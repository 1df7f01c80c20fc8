// One dirty chunk of a 256 × 256 map (chunk 16: 256 chunks), cells of a walled pattern
// with open rooms so that each chunk merges into several rectangles.
//
// BM_DirtyChunkColliders: one `set_tile` toggles a cell, then `sync_tile_colliders`: the
// flags of all 256 chunks are visited, one chunk's colliders are despawned and rebuilt, and
// the sweep visits every collider entity of the map.
// BM_DirtyChunkDrawing: one `set_tile`, then `render_tile_maps`: one chunk's 256 records
// are rebuilt, the other 255 chunks cost a flag test.
// BM_FullColliderBuild and BM_FullDraw: every chunk dirty, for comparison.

#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/colliders.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/render.hpp>
#include <quillon_tilemap/set.hpp>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using namespace quillon_tilemap;

constexpr std::uint32_t SIDE = 256;

struct Level {
    World world;
    Entity map;

    Level() {
        quillon_render::RenderScene scene;
        scene.assets.atlas.register_texture("tiles", 64, 64, quillon::Bytes(64 * 64 * 4, 255)).value();
        world.insert_resource(std::move(scene));
        world.insert_resource(quillon_core::time::SimulationTime{});
        set::TileSet tileset;
        tileset.texture = "tiles";
        tileset.tile = {16, 16};
        tileset.tiles[1].solid = true;
        set::TileSets sets;
        sets.sets.emplace(quillon_defs::DefId{0}, set::LoadedTileSet{tileset, 4, 64});
        world.insert_resource(std::move(sets));
        std::vector<std::uint16_t> cells(std::size_t{SIDE} * SIDE, 2);
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                // Walls every 6 cells with doors, and pillars.
                const bool wall =
                    (x % 6 == 0 && y % 9 != 4) || (y % 6 == 0 && x % 9 != 4) || (x % 3 == 1 && y % 3 == 1);
                if (wall) cells[std::size_t{y} * SIDE + x] = 1;
            }
        }
        map::TileMap tiles;
        tiles.tileset = quillon_defs::DefRef{quillon_defs::DefId{0}, "bench:tiles"};
        tiles.tile = {16, 16};
        tiles.size = {SIDE, SIDE};
        tiles.chunk = 16;
        tiles.layers.push_back(map::TileLayer::create({.collision = true}, std::move(cells), tiles.chunk_count()));
        map = world.spawn(std::move(tiles), quillon_core::transform::Transform2d{});
        colliders::sync_tile_colliders(world);
        render::render_tile_maps(world);
    }
    map::TileMap& tile_map() { return *world.get_mut<map::TileMap>(map); }
    void toggle(std::uint64_t i) {
        map::TileMap& m = tile_map();
        const std::uint32_t x = 130 + static_cast<std::uint32_t>(i % 3);
        m.set_tile(0, x, 131, m.tile_at(0, x, 131) == 1 ? 2 : 1);
    }
    void mark_all() {
        for (map::TileLayer& layer : tile_map().layers) layer.mark_all_dirty();
    }
};

void BM_DirtyChunkColliders(benchmark::State& state) {
    Level level;
    std::uint64_t i = 0;
    for (auto _ : state) {
        level.toggle(i++);
        colliders::sync_tile_colliders(level.world);
    }
    state.counters["colliders"] = static_cast<double>(level.world.entity_count() - 1);
}
BENCHMARK(BM_DirtyChunkColliders);

void BM_DirtyChunkDrawing(benchmark::State& state) {
    Level level;
    std::uint64_t i = 0;
    for (auto _ : state) {
        level.toggle(i++);
        render::render_tile_maps(level.world);
    }
}
BENCHMARK(BM_DirtyChunkDrawing);

void BM_FullColliderBuild(benchmark::State& state) {
    Level level;
    for (auto _ : state) {
        level.mark_all();
        colliders::sync_tile_colliders(level.world);
    }
}
BENCHMARK(BM_FullColliderBuild)->Unit(benchmark::kMillisecond);

void BM_FullDraw(benchmark::State& state) {
    Level level;
    for (auto _ : state) {
        level.mark_all();
        render::render_tile_maps(level.world);
    }
}
BENCHMARK(BM_FullDraw)->Unit(benchmark::kMillisecond);

}  // namespace
