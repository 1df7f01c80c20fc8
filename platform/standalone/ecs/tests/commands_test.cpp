/*
 * Checks that work queued through a world's Commands leaves the world untouched until the queue is
 * applied, and then takes effect in the order it was queued. Spawns, inserts, removals, resources,
 * closures and triggers share one queue owned by the world, which flush_commands drains; the end
 * of run_system drains it too. Tests use either a kept Commands handle or a fresh one per call,
 * since both feed that queue.
 */
#include "quillon_ecs/commands.hpp"

#include "log_capture.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

using namespace test;

TEST(Commands, AreDeferredUntilFlushAndApplyInOrder) {
    World world;
    Entity target = world.spawn(Health{1});
    Commands commands = world.commands();
    // id() gives a usable handle at once because the identifier is reserved while queueing; the
    // entity and its two components come only with the flush.
    Entity spawned = commands.spawn(Position{1, 2}).insert(Health{7}).id();
    commands.entity(target).insert(Frozen{}).remove<Health>();
    commands.insert_resource(Score{3});
    std::vector<std::string> order;
    commands.run([&](World&) { order.push_back("run"); });

    EXPECT_FALSE(world.contains(spawned)) << "reserved, not yet spawned";
    EXPECT_TRUE(world.has<Health>(target));
    EXPECT_FALSE(world.contains_resource<Score>());

    world.flush_commands();
    EXPECT_TRUE(world.contains(spawned));
    EXPECT_EQ(*world.get<Position>(spawned), (Position{1, 2}));
    EXPECT_EQ(world.get<Health>(spawned)->value, 7);
    EXPECT_TRUE(world.has<Frozen>(target));
    EXPECT_FALSE(world.has<Health>(target));
    EXPECT_EQ(world.resource<Score>().points, 3);
    EXPECT_EQ(order, std::vector<std::string>{"run"});
    EXPECT_TRUE(world.command_queue().empty());
}

TEST(Commands, QueuedWhileApplyingRunInTheSameFlushAfterwards) {
    World world;
    std::vector<int> order;
    world.commands().run([&](World& w) {
        order.push_back(1);
        // Queued while the flush is already running, so it lands behind the closure that pushes 2,
        // which was queued before the flush began. That gives 1, 2, 3.
        w.commands().run([&](World&) { order.push_back(3); });
    });
    world.commands().run([&](World&) { order.push_back(2); });
    world.flush_commands();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Commands, ApplyAtTheEndOfTheSystemRunThatQueuedThem) {
    World world;
    Tick last_run;
    Entity spawned;
    world.run_system(
        [&](World& w) {
            spawned = w.commands().spawn(Health{}).id();
            EXPECT_FALSE(w.contains(spawned));
        },
        last_run);
    EXPECT_TRUE(world.contains(spawned));
}

TEST(Commands, OnMissingEntitiesAreSkipped) {
    LogCapture log;
    World world;
    Entity gone = world.spawn();
    world.despawn(gone);
    Commands commands = world.commands();
    commands.insert(gone, Health{});
    commands.remove<Health>(gone);
    world.flush_commands();
    // Two commands name the despawned entity but one line is logged: the insert warns, the remove
    // passes silently.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              fmt::format("WARN quillon_ecs could not insert components into entity {}: it does not exist", gone));
}

TEST(Commands, MoveOnlyValuesAndUnappliedCommandsAreReleased) {
    Tracked::live = 0;
    {
        World world;
        Entity e = world.spawn();
        auto owned = Owned{std::make_unique<int>(5)};
        world.commands().insert(e, std::move(owned));
        world.commands().insert(e, Tracked{1});
        world.flush_commands();
        EXPECT_EQ(*world.get<Owned>(e)->value, 5);
        // Queued but never applied: dropped with the world.
        for (int i = 0; i < 100; ++i) world.commands().insert(e, Tracked{i});
        // One Tracked stored on the entity by the flush plus 100 still waiting in the queue.
        EXPECT_EQ(Tracked::live, 101);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Commands, DeferredTriggerReachesObserversWhenApplied) {
    struct Ping {
        int n;
    };
    World world;
    std::vector<int> seen;
    world.add_observer<Ping>("ping", [&](World&, const Trigger<Ping>& t) { seen.push_back(t.event.n); });
    world.commands().trigger(Ping{1});
    world.commands().trigger(Ping{2});
    EXPECT_TRUE(seen.empty());
    world.flush_commands();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quillon_ecs
