#include "quillon_ecs/component_column.hpp"

#include "quillon_ecs/component_batch.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

struct Label {
    static constexpr std::string_view type_path = "test::Label";
    std::string text;  // long texts live outside the object: a byte copy would break them
};

struct Marker {
    static constexpr std::string_view type_path = "test::Marker";
    static constexpr ComponentStorage storage = ComponentStorage::SparseSet;
    int value = 0;
};

std::string label_of(int i) { return "label " + std::to_string(i) + std::string(40, '.'); }

// What a world holds, entity by entity in storage order.
struct Row {
    Entity entity;
    std::vector<ComponentId> components;
    friend bool operator==(const Row&, const Row&) = default;
};
std::vector<Row> rows(const World& world) {
    std::vector<Row> out;
    world.for_each_entity([&](Entity entity, std::span<const ComponentId> ids) {
        out.push_back(Row{entity, std::vector<ComponentId>(ids.begin(), ids.end())});
    });
    return out;
}

// Columns spawn what spawning each entity with a batch of the same values spawns: the
// same archetypes in the same order, the same rows, values and ticks. A spawn takes values
// from the front of each column, so successive spawns share the columns.
TEST(ComponentColumn, SpawnsWhatBatchesSpawn) {
    Tracked::live = 0;
    {
        World batched;
        World columned;
        std::vector<Entity> batched_entities;
        std::vector<Entity> columned_entities;
        for (int i = 0; i < 7; ++i) {
            batched_entities.push_back(batched.reserve_entity());
            columned_entities.push_back(columned.reserve_entity());
        }
        // An entity of another kind first, so that the archetypes do not start empty.
        batched.spawn(Health{1});
        columned.spawn(Health{1});

        for (int i = 0; i < 5; ++i) {
            ComponentBatch batch;
            batch.push(batched, Label{label_of(i)});
            batch.push(batched, Position{static_cast<float>(i), 0});
            batch.push(batched, Tracked{i});
            ASSERT_TRUE(batched.spawn_reserved_batch(batched_entities[static_cast<std::size_t>(i)], batch));
        }

        auto labels = ComponentColumn::of<Label>();
        auto positions = ComponentColumn::of<Position>();
        auto tracked = ComponentColumn::of<Tracked>();
        for (int i = 0; i < 6; ++i) {  // one value more than is spawned: the column destroys it
            labels.emplace_back<Label>().text = label_of(i);
            positions.emplace_back<Position>().x = static_cast<float>(i);
            tracked.emplace_back<Tracked>().value = i;
        }
        EXPECT_TRUE(columned.inserts_plainly(labels));
        ComponentColumn* columns[] = {&labels, &positions, &tracked};
        const std::span<const Entity> all(columned_entities);
        ASSERT_TRUE(columned.spawn_reserved_columns(all.first(3), columns));
        EXPECT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels.at<Label>(0).text, label_of(3));
        ASSERT_TRUE(columned.spawn_reserved_columns(all.subspan(3, 2), columns));
        EXPECT_EQ(labels.size(), 1u);
        EXPECT_EQ(Tracked::live, 5 + 5 + 1);

        EXPECT_EQ(rows(columned), rows(batched));
        for (std::size_t i = 0; i < 5; ++i) {
            const Entity entity = columned_entities[i];
            ASSERT_TRUE(columned.contains(entity));
            EXPECT_EQ(columned.get<Label>(entity)->text, label_of(static_cast<int>(i)));
            EXPECT_EQ(columned.get<Position>(entity)->x, static_cast<float>(i));
            EXPECT_EQ(columned.get<Tracked>(entity)->value, static_cast<int>(i));
            EXPECT_EQ(columned.component_ticks<Label>(entity), batched.component_ticks<Label>(batched_entities[i]));
        }
        EXPECT_FALSE(columned.contains(columned_entities[5]));
        EXPECT_EQ(columned.entity_count(), batched.entity_count());

        // More entities than the columns hold values for is a fault of the caller.
        EXPECT_THROW(columned.spawn_reserved_columns(all.subspan(5, 2), columns), quillon::Panic);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Where a spawn would run something, or an entity cannot be spawned, nothing changes.
TEST(ComponentColumn, RefusesWhatItCannotSpawnPlainly) {
    World world;
    world.register_component<Score>(ComponentDesc{.hooks = {.on_add = [](World&, Entity) {}}});
    const Entity live = world.spawn(Health{1});
    const Entity reserved = world.reserve_entity();

    const auto column_of = [](auto value) {
        auto column = ComponentColumn::of<decltype(value)>();
        column.template emplace_back<decltype(value)>() = value;
        return column;
    };
    auto hooked = column_of(Score{2});
    auto sparse = column_of(Marker{3});
    auto plain = column_of(Position{4, 4});
    auto again = column_of(Position{5, 5});
    EXPECT_FALSE(world.inserts_plainly(hooked));
    EXPECT_FALSE(world.inserts_plainly(sparse)) << "a sparse-set type, even before it is registered";
    EXPECT_TRUE(world.inserts_plainly(plain));

    const Entity one[] = {reserved};
    const Entity not_reserved[] = {live};
    struct Case {
        std::string what;
        std::vector<ComponentColumn*> columns;
        std::span<const Entity> entities;
    };
    const std::vector<Case> cases = {
        {"a hook", {&plain, &hooked}, one},
        {"a sparse-set type", {&sparse}, one},
        {"one type twice", {&plain, &again}, one},
        {"a live entity", {&plain}, not_reserved},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(world.spawn_reserved_columns(c.entities, c.columns)) << c.what;
        for (const ComponentColumn* column : c.columns) EXPECT_EQ(column->size(), 1u) << c.what;
    }
    EXPECT_FALSE(world.contains(reserved));
    EXPECT_EQ(world.entity_components(live).size(), 1u);

    const Entity twice[] = {reserved, reserved};
    auto two = column_of(Position{6, 6});
    two.emplace_back<Position>();
    ComponentColumn* columns[] = {&two};
    EXPECT_THROW(world.spawn_reserved_columns(twice, columns), quillon::Panic);
}

}  // namespace
}  // namespace quillon_ecs
