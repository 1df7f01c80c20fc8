/*
 * Checks which observers a trigger reaches, in what order, and when their effects show. Callbacks
 * append to a list or count calls, so the expected sequence is the delivery order itself. Delivery
 * is immediate and may nest, while commands queued by a callback wait for the trigger or the
 * surrounding system to end. Observers bound to an entity hear only triggers aimed at it and
 * vanish with it.
 */
#include "quillon_ecs/observer.hpp"

#include "quillon_ecs/commands.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

using namespace test;

struct Ping {
    int n = 0;
};
struct Pong {
    int n = 0;
};

TEST(Observer, GlobalAndTargetedObserversRunInRegistrationOrder) {
    World world;
    Entity a = world.spawn();
    Entity b = world.spawn();
    std::vector<std::string> calls;
    world.add_observer<Ping>("g1", [&](World&, const Trigger<Ping>& t) {
        calls.push_back("g1:" + (t.target ? to_string(*t.target) : std::string("-")));
    });
    world.add_entity_observer<Ping>(a, "on_a", [&](World&, const Trigger<Ping>&) { calls.push_back("a"); });
    world.add_observer<Ping>("g2", [&](World&, const Trigger<Ping>&) { calls.push_back("g2"); });
    world.add_entity_observer<Ping>(b, "on_b", [&](World&, const Trigger<Ping>&) { calls.push_back("b"); });
    world.add_observer<Pong>("pong", [&](World&, const Trigger<Pong>&) { calls.push_back("pong"); });

    world.trigger(Ping{});
    // Without a target, only the global observers run; "-" marks the empty target.
    EXPECT_EQ(calls, (std::vector<std::string>{"g1:-", "g2"}));
    calls.clear();
    world.trigger_targets(Ping{}, a);
    // The targeted observer takes its place by registration between g1 and g2 instead of running
    // after the global ones.
    EXPECT_EQ(calls, (std::vector<std::string>{"g1:" + to_string(a), "a", "g2"}));
}

TEST(Observer, NestedTriggersAreDeliveredAtOnce) {
    World world;
    std::vector<std::string> calls;
    world.add_observer<Ping>("first", [&](World& w, const Trigger<Ping>& t) {
        calls.push_back("ping" + std::to_string(t.event.n));
        // Ends the recursion: pings 0 and 1 each cause a pong, which sends the next ping, and ping
        // 2 causes none.
        if (t.event.n < 2) w.trigger(Pong{t.event.n});
    });
    world.add_observer<Pong>("pong", [&](World& w, const Trigger<Pong>& t) {
        calls.push_back("pong" + std::to_string(t.event.n));
        w.trigger(Ping{t.event.n + 1});
    });
    // Registered last, so for each ping it runs only after the nested pings have finished, which
    // is why its calls unwind as 2, 1, 0.
    world.add_observer<Ping>(
        "second", [&](World&, const Trigger<Ping>& t) { calls.push_back("second" + std::to_string(t.event.n)); });
    world.trigger(Ping{0});
    EXPECT_EQ(calls,
              (std::vector<std::string>{"ping0", "pong0", "ping1", "pong1", "ping2", "second2", "second1", "second0"}));
}

TEST(Observer, AddedDuringDeliveryWaitsRemovedDuringDeliveryIsSkipped) {
    World world;
    std::vector<std::string> calls;
    // Declared ahead of the adder, which captures it by reference, and filled in before the first
    // trigger. The adder must be registered first so that it runs before the victim.
    ObserverId victim;
    world.add_observer<Ping>("adder", [&](World& w, const Trigger<Ping>&) {
        calls.push_back("adder");
        // True only in the first delivery, so "late" is added once.
        if (calls.size() == 1) {
            w.add_observer<Ping>("late", [&](World&, const Trigger<Ping>&) { calls.push_back("late"); });
            w.remove_observer(victim);
        }
    });
    victim = world.add_observer<Ping>("victim", [&](World&, const Trigger<Ping>&) { calls.push_back("victim"); });
    world.trigger(Ping{});
    EXPECT_EQ(calls, std::vector<std::string>{"adder"});
    world.trigger(Ping{});
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "adder", "late"}));
    // The id was already removed during the first trigger, so a second removal reports false.
    EXPECT_FALSE(world.remove_observer(victim));
}

TEST(Observer, EntityObserversGoWithTheirEntity) {
    World world;
    Entity a = world.spawn();
    int calls = 0;
    world.add_entity_observer<Ping>(a, "on_a", [&](World&, const Trigger<Ping>&) { ++calls; });
    world.trigger_targets(Ping{}, a);
    world.despawn(a);
    Entity reused = world.spawn();
    // Slot reuse is required here: an observer kept by index alone would fire for the new
    // occupant.
    ASSERT_EQ(reused.index(), a.index());
    world.trigger_targets(Ping{}, a);
    world.trigger_targets(Ping{}, reused);
    // Only the trigger before the despawn counted; neither the dead handle nor the slot's new
    // entity reaches the callback.
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(world.add_entity_observer<Ping>(a, "dead", [](World&, const Trigger<Ping>&) {}), quillon::Panic);
}

TEST(Observer, ObserverCommandsApplyAfterTheTriggerOrAfterTheSystem) {
    World world;
    world.add_observer<Ping>("spawner", [](World& w, const Trigger<Ping>&) { w.commands().spawn(Health{}); });
    world.trigger(Ping{});
    EXPECT_EQ(world.entity_count(), 1u) << "outside systems: applied when the trigger returns";
    Tick last_run;
    std::size_t inside = 0;
    world.run_system(
        [&](World& w) {
            w.trigger(Ping{});
            // Counts before the system ends, when only the entity from the first trigger exists.
            inside = w.entity_count();
        },
        last_run);
    EXPECT_EQ(inside, 1u) << "inside a system: deferred to the end of the system";
    EXPECT_EQ(world.entity_count(), 2u);
}

TEST(Observer, TriggerWithoutObserversDoesNothing) {
    World world;
    world.spawn(Health{});
    world.trigger(Ping{});
    world.trigger_targets(Ping{}, world.spawn());
    // The two are the Health entity and the one spawned as the target argument.
    EXPECT_EQ(world.entity_count(), 2u);
}

}  // namespace
}  // namespace quillon_ecs
