#include "quillon_ecs/component_column.hpp"

#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/component_batch.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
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

// `count` reserved entities of `world`, after which an entity of another kind is spawned,
// so that the archetypes do not start empty.
std::vector<Entity> reserve_beside_another_kind(World& world, int count) {
    std::vector<Entity> reserved;
    for (int i = 0; i < count; ++i) reserved.push_back(world.reserve_entity());
    world.spawn(Health{1});
    return reserved;
}

// Columns spawn what spawning each entity with a batch of the same values spawns: the
// same archetypes in the same order, the same rows, values and ticks. A spawn takes values
// from the front of each column, so successive spawns share the columns.
TEST(ComponentColumn, SpawnsWhatBatchesSpawn) {
    Tracked::live = 0;
    {
        World batched;
        World columned;
        const std::vector<Entity> batched_entities = reserve_beside_another_kind(batched, 7);
        const std::vector<Entity> columned_entities = reserve_beside_another_kind(columned, 7);

        for (int i = 0; i < 5; ++i) {
            ComponentBatch batch;
            batch.push(batched, Label{label_of(i)});
            batch.push(batched, Position{static_cast<float>(i), 0});
            batch.push(batched, Tracked{i});
            ASSERT_TRUE(BulkLoader(batched).spawn_reserved_batch(batched_entities[static_cast<std::size_t>(i)], batch));
        }

        auto labels = ComponentColumn::of<Label>();
        auto positions = ComponentColumn::of<Position>();
        auto tracked = ComponentColumn::of<Tracked>();
        for (int i = 0; i < 6; ++i) {  // one value more than is spawned: the column destroys it
            labels.emplace_back<Label>().text = label_of(i);
            positions.emplace_back<Position>().x = static_cast<float>(i);
            tracked.emplace_back<Tracked>().value = i;
        }
        EXPECT_TRUE(BulkLoader(columned).inserts_plainly(labels));
        ComponentColumn* columns[] = {&labels, &positions, &tracked};
        const std::span<const Entity> all(columned_entities);
        ASSERT_TRUE(BulkLoader(columned).spawn_reserved_columns(all.first(3), columns));
        EXPECT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels.at<Label>(0).text, label_of(3));
        ASSERT_TRUE(BulkLoader(columned).spawn_reserved_columns(all.subspan(3, 2), columns));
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
        EXPECT_THROW(BulkLoader(columned).spawn_reserved_columns(all.subspan(5, 2), columns), quillon::Panic);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Values constructed in place give what the same values spawned from columns give; a
// fill that fails or throws leaves nothing behind, and the entities can be spawned later.
TEST(ComponentColumn, SpawnsInPlaceWhatColumnsSpawn) {
    Tracked::live = 0;
    {
        World columned;
        World in_place;
        const std::vector<Entity> columned_entities = reserve_beside_another_kind(columned, 6);
        const std::vector<Entity> in_place_entities = reserve_beside_another_kind(in_place, 6);

        auto labels = ComponentColumn::of<Label>();
        auto tracked = ComponentColumn::of<Tracked>();
        auto positions = ComponentColumn::of<Position>();
        for (int i = 0; i < 6; ++i) {
            labels.emplace_back<Label>().text = label_of(i);
            tracked.emplace_back<Tracked>().value = i;
            positions.emplace_back<Position>().x = static_cast<float>(i);
        }
        ComponentColumn* columns[] = {&labels, &tracked, &positions};
        ASSERT_TRUE(BulkLoader(columned).spawn_reserved_columns(columned_entities, columns));

        const ComponentColumn* types[] = {&labels, &tracked, &positions};
        const std::span<const Entity> entities(in_place_entities);
        const int live_before = Tracked::live;
        const auto fill_all = [&](std::size_t type, void* values, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const int n = static_cast<int>(i);
                if (type == 0) ::new (static_cast<Label*>(values) + i) Label{label_of(n)};
                if (type == 1) ::new (static_cast<Tracked*>(values) + i) Tracked{n};
                if (type == 2) ::new (static_cast<Position*>(values) + i) Position{static_cast<float>(n), 0};
            }
            return true;
        };
        // A fill that fails after the first types were filled, or throws, undoes them.
        const auto failing = [&](std::size_t type, void* values, std::size_t count) {
            return type < 2 && fill_all(type, values, count);
        };
        EXPECT_FALSE(BulkLoader(in_place).spawn_reserved_in_place(entities, types, failing));
        const auto throwing = [&](std::size_t type, void* values, std::size_t count) {
            if (type == 2) throw std::runtime_error("fill failed");
            return fill_all(type, values, count);
        };
        EXPECT_THROW(BulkLoader(in_place).spawn_reserved_in_place(entities, types, throwing), std::runtime_error);
        EXPECT_EQ(Tracked::live, live_before);
        EXPECT_EQ(in_place.entity_count(), 1u);
        for (const Entity entity : in_place_entities) EXPECT_FALSE(in_place.contains(entity));

        ASSERT_TRUE(BulkLoader(in_place).spawn_reserved_in_place(entities.first(2), types, fill_all));
        // The remaining entities get values 0 to 3 again, as their own fill gives them.
        ASSERT_TRUE(BulkLoader(in_place).spawn_reserved_in_place(entities.subspan(2), types, fill_all));
        EXPECT_EQ(Tracked::live, live_before + 6);
        EXPECT_EQ(rows(in_place), rows(columned));
        for (std::size_t i = 0; i < 6; ++i) {
            const Entity entity = in_place_entities[i];
            const int n = static_cast<int>(i < 2 ? i : i - 2);
            EXPECT_EQ(in_place.get<Label>(entity)->text, label_of(n));
            EXPECT_EQ(in_place.get<Tracked>(entity)->value, n);
            EXPECT_EQ(in_place.get<Position>(entity)->x, static_cast<float>(n));
            EXPECT_EQ(in_place.component_ticks<Label>(entity), columned.component_ticks<Label>(columned_entities[i]));
        }
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Told how many rows are to come, the first spawn makes room for all of them: the values
// spawned first stay where they are while the rest arrive a few at a time, as they would
// not if the storage grew step by step.
TEST(ComponentColumn, SpawningInPlaceMakesRoomForTheRowsExpected) {
    World world;
    const std::vector<Entity> reserved = reserve_beside_another_kind(world, 1000);
    const std::span<const Entity> entities(reserved);
    auto labels = ComponentColumn::of<Label>();
    auto positions = ComponentColumn::of<Position>();
    const ComponentColumn* types[] = {&labels, &positions};
    int next = 0;
    const auto fill = [&](std::size_t type, void* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const int n = next + static_cast<int>(i);
            if (type == 0) ::new (static_cast<Label*>(values) + i) Label{label_of(n)};
            if (type == 1) ::new (static_cast<Position*>(values) + i) Position{static_cast<float>(n), 0};
        }
        return true;
    };

    ASSERT_TRUE(BulkLoader(world).spawn_reserved_in_place(entities.first(10), types, fill, entities.size()));
    next = 10;
    const Label* first_label = world.get<Label>(entities[0]);
    const Position* first_position = world.get<Position>(entities[0]);
    for (std::size_t at = 10; at < entities.size(); at += 10) {
        ASSERT_TRUE(
            BulkLoader(world).spawn_reserved_in_place(entities.subspan(at, 10), types, fill, entities.size() - at));
        next += 10;
    }
    EXPECT_EQ(world.get<Label>(entities[0]), first_label);
    EXPECT_EQ(world.get<Position>(entities[0]), first_position);
    for (const std::size_t i : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{999}}) {
        EXPECT_EQ(world.get<Label>(entities[i])->text, label_of(static_cast<int>(i)));
        EXPECT_EQ(world.get<Position>(entities[i])->x, static_cast<float>(i));
    }
    EXPECT_EQ(world.entity_count(), 1001u);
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
    EXPECT_FALSE(BulkLoader(world).inserts_plainly(hooked));
    EXPECT_FALSE(BulkLoader(world).inserts_plainly(sparse)) << "a sparse-set type, even before it is registered";
    EXPECT_TRUE(BulkLoader(world).inserts_plainly(plain));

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
    bool filled = false;
    const auto fill = [&](std::size_t, void*, std::size_t) { return filled = true; };
    for (const Case& c : cases) {
        EXPECT_FALSE(BulkLoader(world).spawn_reserved_columns(c.entities, c.columns)) << c.what;
        for (const ComponentColumn* column : c.columns) EXPECT_EQ(column->size(), 1u) << c.what;
        const std::vector<const ComponentColumn*> types(c.columns.begin(), c.columns.end());
        EXPECT_FALSE(BulkLoader(world).spawn_reserved_in_place(c.entities, types, fill)) << c.what;
        EXPECT_FALSE(filled) << c.what;
    }
    EXPECT_FALSE(world.contains(reserved));
    EXPECT_EQ(world.entity_components(live).size(), 1u);

    const Entity twice[] = {reserved, reserved};
    auto two = column_of(Position{6, 6});
    two.emplace_back<Position>();
    ComponentColumn* columns[] = {&two};
    EXPECT_THROW(BulkLoader(world).spawn_reserved_columns(twice, columns), quillon::Panic);
    // (The panic above left the world with the entity spawned: a fresh one is listed twice.)
    const Entity fresh = world.reserve_entity();
    const Entity fresh_twice[] = {fresh, fresh};
    const ComponentColumn* types[] = {&two};
    const auto fill_positions = [](std::size_t, void* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) ::new (static_cast<Position*>(values) + i) Position{};
        return true;
    };
    EXPECT_THROW(BulkLoader(world).spawn_reserved_in_place(fresh_twice, types, fill_positions), quillon::Panic);
}

}  // namespace
}  // namespace quillon_ecs
