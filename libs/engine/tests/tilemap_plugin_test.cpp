// The tile map plugin: the tile sets, the two systems of the fixed step, the drawing pass of
// every frame, the definition types and the codec; and a map drawn, collided with and
// changed through the engine's whole plugin list.
#include "quillon/plugins/tilemap_plugin.hpp"

#include "test_app.hpp"

#include "loaded_defs.hpp"

#include "quillon/content.hpp"
#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/saves.hpp"

#include <quillon_collision/components.hpp>
#include <quillon_collision/definitions.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/colliders.hpp>
#include <quillon_tilemap/defs.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/set.hpp>

#include "quillon_test/temp_tree.hpp"

#include <quillon_ecs/query.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::TilemapPlugin;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_ecs::Entity;
using namespace quillon_tilemap;

using quillon::testing::make_app;

using quillon::testing::position;

// SavePlugin comes after TilemapPlugin, and the codec is looked up in the Saves registry, so the
// test follows it from the queue to its destination.
TEST(TilemapPlugin, BuildsTheTileSetsTheSystemsTheTypesAndTheCodec) {
    EXPECT_EQ(TilemapPlugin{}.name(), "quillon::plugins::TilemapPlugin");
    App app = make_app();
    // Puts a filled resource in place first, so that the check below can tell replacing from
    // inserting only when absent.
    set::TileSets held;
    held.sets.emplace(quillon_defs::DefId{1}, set::LoadedTileSet{});
    app.world().insert_resource(std::move(held));
    ASSERT_TRUE(app.add_plugins(TilemapPlugin{}, quillon::plugins::SavePlugin{}));
    EXPECT_TRUE(app.world().resource<set::TileSets>().sets.empty()) << "replaced by an empty set";
    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    // position returns names.size() for a missing name. This line proves that sync_tile_colliders
    // is there; the next then proves drain_tile_events is too, since a missing one could not come
    // out smaller.
    ASSERT_LT(position(names, "sync_tile_colliders"), names.size());
    EXPECT_LT(position(names, "drain_tile_events"), position(names, "sync_tile_colliders"));
    const auto& registry = app.world().resource<DefComponents>().registry;
    ASSERT_NE(registry.find("TileSet"), nullptr);
    EXPECT_EQ(registry.find("TileSet")->type_path, "quillon_tilemap::set::TileSet");
    ASSERT_NE(registry.find("TileMap"), nullptr);
    EXPECT_EQ(registry.find("TileMap")->type_path, "quillon_tilemap::map::TileMap");
    EXPECT_NE(app.world().resource<quillon::saves::Saves>().registry.find_component("tilemap:map"), nullptr);
}

TEST(TilemapPlugin, ATakenNameEndsTheBuildAndQueuesNoCodec) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    // An unrelated type takes the name: the clash is about the name, not about the type behind it.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_collision::Sensor>(registry, "TileMap"));
    auto built = app.add_plugins(TilemapPlugin{});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->display(), "component name 'TileMap' is empty or already registered");
    // TileSet is registered before TileMap, and a failed build rolls nothing back: the first type
    // and the TileSets resource stay in the app.
    EXPECT_NE(registry.find("TileSet"), nullptr);
    EXPECT_TRUE(app.world().contains_resource<set::TileSets>());
    const auto* codecs = app.world().get_resource<quillon_save::codecs::SaveCodecs>();
    EXPECT_TRUE(codecs == nullptr || codecs->pending().empty());
}

// A 4 × 1 map of 16-unit tiles, chunk 2, on a collision layer; tile 1 is solid.
struct Level {
    App app = make_app();
    Entity map;
    // With whole_engine false, only the tile map plugin runs and the test supplies the RenderScene
    // itself; it has to exist before the lines below fetch it. With true, the scene comes from the
    // engine's plugins.
    explicit Level(bool whole_engine) {
        if (whole_engine) {
            EXPECT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
        } else {
            EXPECT_TRUE(app.add_plugins(TilemapPlugin{}));
            app.world().insert_resource(quillon_render::RenderScene{});
        }
        auto& scene = app.world().resource_mut<quillon_render::RenderScene>();
        // 32 × 32 pixels of four bytes each, all 255. With 16-pixel tiles the texture holds 2 × 2
        // tiles.
        scene.assets.atlas.register_texture("tiles", 32, 32, quillon::Bytes(32 * 32 * 4, 255)).value();
        set::TileSet tileset;
        tileset.texture = "tiles";
        tileset.tile = {16, 16};
        tileset.tiles[1].solid = true;
        // Entered by hand under id 0, the id the map's tileset reference names below, so no
        // content has to be loaded.
        app.world().resource_mut<set::TileSets>().sets.emplace(quillon_defs::DefId{0},
                                                               set::LoadedTileSet{tileset, 2, 32});
        map::TileMap tiles;
        tiles.tileset = quillon_defs::DefRef{quillon_defs::DefId{0}, "demo:tiles"};
        tiles.tile = {16, 16};
        tiles.size = {4, 1};
        tiles.chunk = 2;
        // With chunks of two cells, chunk 0 holds cells 0 and 1, both the solid tile 1. Chunk 1
        // holds an empty cell and tile 2, which is not solid. So chunk 0 starts with a collider
        // and chunk 1 without, and chunk 1 still has one tile to draw.
        tiles.layers.push_back(map::TileLayer::create({.collision = true}, {1, 1, 0, 2}, 2));
        map = app.world().spawn(std::move(tiles), quillon_core::transform::Transform2d{});
    }
    // Looks the component up on every call, so tests need not keep a reference across a step. The
    // map entity must still be alive and hold its TileMap.
    map::TileMap& tile_map() { return *app.world().get_mut<map::TileMap>(map); }
    // Advances time by exactly one fixed step, then presents a frame.
    void fixed_step() {
        app.step(app.config().fixed_step);
        app.render_frame();
    }
};

// Resource the observer writes to: one entry per TileChanged event, holding how many colliders
// chunk 1 had at that moment.
struct Seen {
    static constexpr std::string_view type_path = "quillon::plugins::TilemapPluginSeen";
    std::vector<std::size_t> colliders_at_event;
};

TEST(TilemapPlugin, AChangeIsAnnouncedBeforeTheCollidersAreRebuilt) {
    Level level(false);
    level.app.world().insert_resource(Seen{});
    // Reads the map from inside the event, which is the only point where the order of announcing
    // and rebuilding shows; after the step both are done.
    level.app.world().add_observer<map::TileChanged>(
        "seen", [](quillon_ecs::World& w, const quillon_ecs::Trigger<map::TileChanged>& t) {
            const auto& chunk = w.get<map::TileMap>(t.event.map)->layers[0].chunk_colliders[1];
            w.resource_mut<Seen>().colliders_at_event.push_back(chunk.size());
        });
    // The first step builds the starting colliders. The two solid cells of chunk 0 share a single
    // one.
    level.fixed_step();
    ASSERT_EQ(level.tile_map().layers[0].chunk_colliders[0].size(), 1u);
    EXPECT_TRUE(level.tile_map().layers[0].chunk_colliders[1].empty());
    // Cell 2 of layer 0 becomes solid; 2 / 2 puts it in chunk 1, which had no collider. The event
    // is seen during the next fixed step. The single 0 expected in Seen also shows that the
    // initial build announced nothing.
    level.tile_map().set_tile(0, 2, 0, 1);
    level.fixed_step();
    EXPECT_EQ(level.app.world().resource<Seen>().colliders_at_event, std::vector<std::size_t>{0})
        << "the observer ran before the chunk got its collider";
    EXPECT_EQ(level.tile_map().layers[0].chunk_colliders[1].size(), 1u);
}

TEST(TilemapPlugin, TheDrawingPassRunsInEveryPresentedFrame) {
    Level level(false);
    level.app.render_frame();  // no fixed step has run
    const auto& draws = level.app.world().resource<quillon_render::RenderScene>().tile_maps;
    ASSERT_EQ(draws.size(), 1u);
    // Cells 1, 1 give two drawn tiles. In the other chunk the 0 draws nothing, which leaves only
    // tile 2.
    EXPECT_EQ(draws[0].chunks[0].tiles.size(), 2u);
    EXPECT_EQ(draws[0].chunks[1].tiles.size(), 1u);
}

TEST(TilemapPlugin, TileCollidersMeetTheCollisionWorldThroughTheEngine) {
    Level level(true);
    // A circle of radius 2 around (8, 8), well inside the first tile, which spans 0 to 16 on both
    // axes.
    const Entity probe =
        level.app.world().spawn(quillon_core::transform::Transform2d{{8, 8}, 0, {1, 1}},
                                quillon_collision::Collider{quillon_collision::shape::Circle{2}, {0, 0}, 0});
    // The first step creates the chunk's collider as an entity of its own; the second runs with
    // that entity present from its start.
    level.fixed_step();
    level.fixed_step();
    const auto& collisions = level.app.world().resource<quillon_collision::world::CollisionWorld>();
    const Entity collider = level.tile_map().layers[0].chunk_colliders[0].at(0);
    EXPECT_NE(collisions.contact(probe, collider), nullptr) << "the probe stands inside the first chunk's collider";
    // Chunk 0 is two 16-unit tiles wide, from 0 to 32, and its collider sits at the centre, x =
    // 16.
    EXPECT_EQ(level.app.world().get<quillon_core::transform::GlobalTransform2d>(collider)->tx, 16.0f);
}

// A map spawned from its definition, changed, saved to a slot and loaded back: its cells are
// the definition's with the saved changes, not the later ones.
TEST(TilemapPlugin, AMapSavedAsChangesLoadsBackFromItsDefinition) {
    quillon_test::TempDir dir;
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    quillon_ecs::World& world = app.world();
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(dir.path()));
    quillon::testing::install_defs(
        app,
        {{"tiles", {{"TileSet", R"((texture: "tiles.png", tile: (16, 16)))"}}},
         {"level",
          {{"TileMap", R"((tileset: "demo:tiles", tile: (16, 16), size: (3, 1), layers: [(cells: [1, 2, 3])]))"}}}});
    const auto& db = *world.resource<quillon::content::Defs>().database;
    const quillon_defs::DefId level = *db.find("demo:level");
    // Spawned straight from the database instead of through spawn_def, so the test itself has to
    // pair the entity with its definition and record that as the map's base below.
    const Entity map = db.spawn_root(level, world).value();
    const std::vector<quillon_tilemap::defs::SpawnedDef> spawned{{level, map}};
    quillon_tilemap::defs::record_tile_map_base_defs(world, db, spawned);
    // Made before the save, so it belongs to the slot: cell 1 goes from 2 to 9.
    world.get_mut<map::TileMap>(map)->set_tile(0, 1, 0, 9);
    ASSERT_TRUE(quillon::saves::save_world_to_slot(world, "tiles"));
    world.get_mut<map::TileMap>(map)->set_tile(0, 0, 0, 7);  // after the save

    auto loaded = quillon::saves::load_world_from_slot(world, "tiles");
    ASSERT_TRUE(loaded) << loaded.error().display();
    // Collects the cells of every map in the world instead of asking the old entity, which the
    // load may have replaced. Comparing the whole list also catches a load that leaves the old map
    // beside the new one.
    std::vector<std::vector<std::uint16_t>> cells;
    quillon_ecs::QueryState<const map::TileMap>().for_each(world, [&](const map::TileMap& m) {
        EXPECT_FALSE(m.needs_rebuild);
        cells.push_back(m.layers[0].cells);
    });
    // The definition's 1, 2, 3 with the saved 9 in the middle; the 7 written after the save is
    // gone.
    EXPECT_EQ(cells, (std::vector<std::vector<std::uint16_t>>{{1, 9, 3}}));
}

}  // namespace
