// The pathfinding codecs: payload bytes, refusals and the grid rebuilt after a load.
#include "quillon_pathfinding/save.hpp"

#include "quillon_pathfinding/follow.hpp"
#include "quillon_pathfinding/tilemap.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_save/payload_codec.hpp>

#include <gtest/gtest.h>

namespace quillon_pathfinding::save {
namespace {

using quillon::Bytes;
using quillon_ecs::Entity;
using quillon_ecs::World;
using tilemap::NavGrid;

// Holds a registry filled by register_pathfinding_saves. The lookup result is dereferenced
// unchecked, so codec must be given a registered name.
struct Codecs {
    quillon_save::codecs::SaveRegistry registry;
    Codecs() { register_pathfinding_saves(registry); }
    const quillon_save::codecs::ComponentCodec& codec(std::string_view name) { return *registry.find_component(name); }
};

TEST(PathfindingCodecs, RegistersFollowThenNavGrid) {
    Codecs c;
    ASSERT_EQ(c.registry.components.size(), 2u);
    EXPECT_EQ(c.registry.components[0].name, "path:follow");
    EXPECT_EQ(c.registry.components[1].name, "path:nav_grid");
    EXPECT_EQ(c.registry.components[1].version, 1u);
    // Registering the same codecs a second time panics instead of replacing them.
    EXPECT_THROW(register_pathfinding_saves(c.registry), quillon::Panic);
}

TEST(PathfindingCodecs, PathFollowBytes) {
    Codecs c;
    World world;
    const Entity walker = world.spawn(follow::PathFollow{{{1.5f, -2}, {3, 4}}, 2.5f, 1});
    // The layout is the point count (02), x and y of each point as little-endian 32-bit floats,
    // the speed, then the cursor (01). For example 1.5 is 0x3FC00000, stored as 00 00 C0 3F. That
    // makes 1 + 16 + 4 + 1 = 22 bytes.
    const Bytes expected{0x02, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
                         0x40, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x20, 0x40, 0x01};
    const auto payload = c.codec("path:follow").encode(world, walker).value();
    EXPECT_EQ(payload, std::optional<Bytes>(expected));
    EXPECT_EQ(c.codec("path:follow").assign_ids(world), std::vector<Entity>{walker});

    // Decoding attaches the component to an entity that had none, and a round trip must restore
    // every field.
    const Entity loaded = world.spawn();
    ASSERT_TRUE(c.codec("path:follow").decode(world, loaded, expected, {}));
    EXPECT_EQ(*world.get<follow::PathFollow>(loaded), *world.get<follow::PathFollow>(walker));
    // This codec insists on consuming the whole payload, unlike the nav grid codec below, which
    // accepts extra bytes.
    Bytes longer = expected;
    longer.push_back(0);
    EXPECT_EQ(c.codec("path:follow").decode(world, loaded, longer, {}).error(), "1 trailing bytes");
    // The count promises three points, which need 24 bytes, but four follow.
    EXPECT_EQ(c.codec("path:follow").decode(world, loaded, Bytes{0x03, 0, 0, 0, 0}, {}).error(),
              quillon_save::END_OF_INPUT_TEXT)
        << "a point list longer than the bytes that follow";
}

// The payload is a number from the definition followed by one connectivity byte, 00 for Four and
// 01 for Eight. The number is written in groups of seven bits, lowest first, with the high bit
// marking that more follow: 300 = 2 * 128 + 44 becomes AC 02.
TEST(PathfindingCodecs, NavGridBytes) {
    Codecs c;
    World world;
    const Entity grid = world.spawn(NavGrid::from_def({3, graph::Connectivity::Eight}));
    const Entity far = world.spawn(NavGrid::from_def({300, graph::Connectivity::Four}));
    const Entity none = world.spawn();
    EXPECT_EQ(c.codec("path:nav_grid").encode(world, grid).value(), std::optional<Bytes>(Bytes{0x03, 0x01}));
    EXPECT_EQ(c.codec("path:nav_grid").encode(world, far).value(), std::optional<Bytes>(Bytes{0xAC, 0x02, 0x00}));
    // An entity without the component is not an error: encoding succeeds with no payload.
    EXPECT_EQ(c.codec("path:nav_grid").encode(world, none).value(), std::nullopt);

    // 02 is no known connectivity, so decoding is refused, and the check below shows that the
    // entity gains no half-read component.
    EXPECT_EQ(c.codec("path:nav_grid").decode(world, none, Bytes{0x00, 0x02}, {}).error(),
              quillon_save::READER_CUSTOM_TEXT);
    EXPECT_FALSE(world.has<NavGrid>(none));
    EXPECT_EQ(c.codec("path:nav_grid").decode(world, none, Bytes{0x00}, {}).error(), quillon_save::END_OF_INPUT_TEXT);
    ASSERT_TRUE(c.codec("path:nav_grid").decode(world, none, Bytes{0x00, 0x00, 0xFF}, {})) << "extra bytes load";
    EXPECT_EQ(*world.get<NavGrid>(none), NavGrid::from_def({0, graph::Connectivity::Four}));
}

// The payload carries the definition and not the graph, so a loaded grid depends on the TileMap
// beside it and on a later init_nav_grids run.
TEST(PathfindingCodecs, ALoadedGridIsRebuiltFromItsMap) {
    Codecs c;
    World world;
    quillon_tilemap::map::TileMap map;
    map.tile = {16, 16};
    map.size = {3, 1};
    map.chunk = 4;
    map.layers.push_back(quillon_tilemap::map::TileLayer::create({.walkable_empty = true}, {1, 0, 1}, 1));
    world.insert_resource(quillon_tilemap::set::TileSets{});
    const Entity saved = world.spawn(map, NavGrid::from_def({}));
    // Builds the saved entity's graph first, to have something to compare the loaded one with.
    tilemap::init_nav_grids(world);
    const auto payload = c.codec("path:nav_grid").encode(world, saved).value();
    // Gets the same map but no NavGrid; that comes from the decoded payload.
    const Entity loaded = world.spawn(map);
    ASSERT_TRUE(c.codec("path:nav_grid").decode(world, loaded, *payload, {}));
    EXPECT_EQ(world.get<NavGrid>(loaded)->graph.node_count(), 0u) << "empty until the next rebuild";
    // Moves the world to a later change tick, so the second rebuild does not share a tick with the
    // first one and the load.
    world.increment_change_tick();
    tilemap::init_nav_grids(world);
    EXPECT_EQ(world.get<NavGrid>(loaded)->graph, world.get<NavGrid>(saved)->graph);
}

}  // namespace
}  // namespace quillon_pathfinding::save
