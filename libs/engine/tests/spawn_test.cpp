// `spawn_def`: definitions spawned by key, marked and given save identities.
#include "quillon/spawn.hpp"

#include "test_app.hpp"

#include "loaded_defs.hpp"
#include "mods_tree.hpp"

#include "quillon/content.hpp"
#include "quillon/content_install.hpp"
#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_core/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_save/ids.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::content::FromDef;
using quillon::content::spawn_def;
using quillon_core::app::App;
using quillon_core::transform::Transform2d;

using quillon::testing::engine_app;

// Counts by visiting every match of a query that asks for the entity alone, so no component is
// needed to be counted. Tests compare the result before and after a call, because the engine
// plugins may have entities of their own.
std::size_t entity_count(quillon_ecs::World& world) {
    std::size_t count = 0;
    quillon_ecs::QueryState<quillon_ecs::Entity> query;
    query.for_each(world, [&](quillon_ecs::Entity) { ++count; });
    return count;
}

TEST(SpawnDef, FailsWithoutLoadedDefsAndForAnUnknownKey) {
    App app = engine_app();
    quillon_ecs::World& world = app.world();
    const std::size_t before = entity_count(world);
    // The app has the engine plugins but no content yet, so the call fails on the missing
    // definitions before the key matters.
    EXPECT_EQ(spawn_def(world, "demo:a").error().to_string(),
              "[mod <runtime>] <spawn>:1:1: no loaded defs: call load_content/install_content before spawn_def");
    // One definition without components, found under the key demo:a; the set is now loaded and
    // only the key can be wrong.
    quillon::testing::install_defs(app, {{"a", {}}});
    EXPECT_EQ(spawn_def(world, "demo:gone").error().to_string(),
              "[mod <runtime>] <spawn>:1:1: no def 'demo:gone' in the loaded set");
    // Checked once for both failures: neither call may leave a partly built entity behind.
    EXPECT_EQ(entity_count(world), before);
}

TEST(SpawnDef, MarksOnlyTheRootAndGivesEverySpawnedEntityASaveId) {
    quillon::testing::ModsTree tree;
    tree.add_mod("core");
    // The same child is listed twice, and each listing spawns its own entity: one cart and two
    // wheels make the three entities counted below.
    tree.write_def("core", "cart",
                   "components: {\"Transform2d\": (x: 5, y: 6)}, children: [\"core:wheel\", \"core:wheel\"]");
    tree.write_def("core", "wheel", "components: {}");
    App app = engine_app();
    quillon_ecs::World& world = app.world();
    auto content = quillon::content::load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    ASSERT_TRUE(quillon::content::install_content(app, std::move(*content)));

    const std::size_t before = entity_count(world);
    const auto root = spawn_def(world, "core:cart");
    ASSERT_TRUE(root) << root.error().to_string();
    EXPECT_EQ(entity_count(world), before + 3);
    EXPECT_EQ(*world.get<FromDef>(*root), FromDef{"core:cart"});
    EXPECT_EQ(world.get<Transform2d>(*root)->translation, (quillon_core::transform::Vec2{5.0f, 6.0f}));
    // The query visits only entities that carry a SaveId, and FromDef is counted among those.
    // Three ids and one mark mean the wheels are saved as entities but do not pass for spawned
    // roots.
    std::size_t marked = 0;
    std::size_t with_ids = 0;
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_save::SaveId> ids;
    ids.for_each(world, [&](quillon_ecs::Entity entity, const quillon_save::SaveId&) {
        ++with_ids;
        if (world.has<FromDef>(entity)) ++marked;
    });
    EXPECT_EQ(with_ids, 3u);
    EXPECT_EQ(marked, 1u);

    // The caller's transform wins over the one in the definition: the cart lands at (1, 2), not at
    // (5, 6).
    Transform2d placed_at;
    placed_at.translation = {1.0f, 2.0f};
    const auto placed = spawn_def(world, "core:cart", placed_at);
    ASSERT_TRUE(placed);
    EXPECT_EQ(world.get<Transform2d>(*placed)->translation, (quillon_core::transform::Vec2{1.0f, 2.0f}));
    // The wheel defines no transform and none is passed, so none may be added by default.
    const auto bare = spawn_def(world, "core:wheel");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(world.has<Transform2d>(*bare));
}

}  // namespace
