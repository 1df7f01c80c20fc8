#include "quillon_ecs/component_view.hpp"

#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/component_column.hpp"

#include "test_types.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

template <typename Kind>
class ComponentViewTest : public ::testing::Test {};
TYPED_TEST_SUITE(ComponentViewTest, StorageKinds);

// A view made before its type was ever used answers exactly as the world does through
// everything that moves values: new archetypes, columns growing, rows moving, despawns,
// slot reuse, reserved identifiers.
TYPED_TEST(ComponentViewTest, AnswersAsTheWorldThroughEveryStructuralChange) {
    using Value = Stored<TypeParam::value>;
    World world;
    ComponentView<const Value> view(world);
    ComponentView<Value> writer(world);
    std::vector<Entity> seen{Entity(), world.reserve_entity()};
    const auto agree = [&](const char* step) {
        for (const Entity e : seen) {
            ASSERT_EQ(view.get(e), world.get<Value>(e)) << step << " " << to_string(e);
            ASSERT_EQ(std::as_const(writer).get(e), world.get<Value>(e)) << step << " " << to_string(e);
        }
    };
    agree("before the type is known");
    for (int i = 0; i < 30000; ++i) {
        // Enough entities that columns grow many times, in three archetypes, and past the
        // size from which a column's runs are placed apart in its block.
        seen.push_back(i % 3 == 0 ? world.spawn(Value{i}) : world.spawn(Value{i}, Health{i}));
        if (i % 3 == 2) seen.push_back(world.spawn(Health{i}));
    }
    agree("after the spawns");
    for (std::size_t i = 2; i < seen.size(); i += 4) world.insert(seen[i], Position{});
    for (std::size_t i = 3; i < seen.size(); i += 5) world.remove<Value>(seen[i]);
    for (std::size_t i = 4; i < seen.size(); i += 7) world.insert(seen[i], Value{-1});
    agree("after inserts and removals");
    for (std::size_t i = 5; i < seen.size(); i += 6) world.despawn(seen[i]);
    for (int i = 0; i < 40; ++i) seen.push_back(world.spawn(Value{1000 + i}, Velocity{}));
    agree("after despawns and reuse of their slots");

    // Reserved entities spawned column by column, into a new archetype whose columns take
    // every value at once (a sparse-set type cannot be spawned so: it is inserted after).
    std::vector<Entity> reserved;
    for (int i = 0; i < 100; ++i) reserved.push_back(world.reserve_entity());
    auto velocities = ComponentColumn::of<Velocity>();
    auto values = ComponentColumn::of<Value>();
    for (int i = 0; i < 100; ++i) {
        velocities.emplace_back<Velocity>().x = static_cast<float>(i);
        values.template emplace_back<Value>().value = 2000 + i;
    }
    std::vector<ComponentColumn*> columns{&velocities};
    const bool table = TypeParam::value == ComponentStorage::Table;
    if (table) columns.push_back(&values);
    ASSERT_TRUE(BulkLoader(world).spawn_reserved_columns(reserved, columns));
    if (!table) {
        for (int i = 0; i < 100; ++i) world.insert(reserved[static_cast<std::size_t>(i)], Value{2000 + i});
    }
    seen.insert(seen.end(), reserved.begin(), reserved.end());
    agree("after a column spawn");
    EXPECT_EQ(view.get(reserved.back())->value, 2099);
}

TYPED_TEST(ComponentViewTest, WritesStampTheChangedTickAsGetMutDoes) {
    using Value = Stored<TypeParam::value>;
    World world;
    const Entity holder = world.spawn(Value{1});
    const Entity other = world.spawn(Health{});
    ComponentView<Value> view(world);
    world.increment_change_tick();
    const Tick now = world.change_tick();
    ASSERT_NE(world.component_ticks<Value>(holder)->changed, now);
    view.get_mut(holder)->value = 2;
    EXPECT_EQ(world.get<Value>(holder)->value, 2);
    EXPECT_EQ(world.component_ticks<Value>(holder)->changed, now);
    EXPECT_NE(world.component_ticks<Value>(holder)->added, now);
    EXPECT_EQ(view.get_mut(other), nullptr);
    world.despawn(holder);
    EXPECT_EQ(view.get_mut(holder), nullptr);
}

}  // namespace
}  // namespace quillon_ecs
