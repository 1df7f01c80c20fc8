// The collision world and system: entries, pairs, contacts and their events, against
// hand-made scenes and a brute-force check over random moving scenes.
#include "quillon_collision/world.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_ecs/observer.hpp>

#include <gtest/gtest.h>
#include <quillon_test/allocation_counter.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quillon_collision;
using namespace quillon_collision::world;
using quillon_core::transform::Transform2d;
using quillon_ecs::Trigger;
using quillon_ecs::World;
using shape::Capsule;
using shape::Circle;
using shape::Rect;

// Only the translation is set, so rotation and scale keep the defaults of Transform2d. Scenes that
// need a turn or a scale spell the whole initializer out.
Transform2d at(float x, float y) { return Transform2d{.translation = {x, y}}; }

// Records the events in the order observers see them, as "+a,b" and "-a,b" ("s" marks a
// sensor pair).
struct EventLog {
    std::vector<std::string> events;
    // Both observers capture `this`, so a log has to stay at one address for as long as its world
    // may still report events. It records from its construction on: an update that ran earlier
    // leaves no trace in it.
    explicit EventLog(World& world) {
        world.add_observer<CollisionStarted>("started", [this](World&, const Trigger<CollisionStarted>& t) {
            events.push_back("+" + name(t.event.first, t.event.second, t.event.sensor));
        });
        world.add_observer<CollisionEnded>("ended", [this](World&, const Trigger<CollisionEnded>& t) {
            events.push_back("-" + name(t.event.first, t.event.second, t.event.sensor));
        });
    }
    // Keeps the order it is given. The observers pass an event's first and second straight
    // through, so an event with its entities the wrong way round yields another text than `pair`
    // and fails the comparison.
    static std::string name(Entity a, Entity b, bool sensor) { return fmt::format("{},{}{}", a, b, sensor ? "s" : ""); }
    // Leaves the log empty, so each call returns just the events since the one before. Where
    // several updates run between two calls, the result covers all of them, in order.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// Builds the expected text with the smaller entity first, so a caller may name the two in either
// order and need not know which spawn got the smaller id.
std::string pair(Entity a, Entity b, bool sensor = false) {
    return EventLog::name(std::min(a, b), std::max(a, b), sensor);
}

// Reads the resource in place, without a copy. It has to exist by then, through an update or an
// explicit insert, and what the reference shows changes with the next update.
const CollisionWorld& collision(const World& world) { return world.resource<CollisionWorld>(); }

TEST(CollisionSystem, CreatesTheWorldAndPlacesCollidersWithoutTransformsAtTheirOffset) {
    World world;
    // There is no Transform2d here, so the offset alone decides the place: the circle's centre
    // lands at x = 5.
    const Entity e = world.spawn(Collider{.shape = Circle{1}, .offset = {5, 0}});
    update_collisions(world);
    ASSERT_TRUE(world.contains_resource<CollisionWorld>());
    const CollisionWorld& cw = collision(world);
    EXPECT_EQ(cw.step, 1u);
    ASSERT_NE(cw.shape(e), nullptr);
    EXPECT_EQ(cw.shape(e)->points[0], (Vec2{5, 0}));
    EXPECT_EQ(cw.tree.region(), DEFAULT_WORLD_BOUNDS);
    const ColliderEntry& entry = *cw.entries.find(e);
    // Without a CollisionLayers component the entry gets layer bit 1 and a mask with all 32 bits
    // set, so colliders without the component interact with one another.
    EXPECT_EQ(entry.layers, 1u);
    EXPECT_EQ(entry.mask, 0xFFFFFFFFu);
    EXPECT_TRUE(entry.changed);
    // The candidate list contains the entity itself, so a lone collider has one candidate and not
    // none.
    EXPECT_EQ(entry.candidates, (std::vector<Entity>{e}));
    EXPECT_EQ(entry.bounds, (Bounds{4, -1, 6, 1}));
    // The fat box is the tight box grown by 0.6 on each side: 4 to 6 becomes 3.4 to 6.6, and -1 to
    // 1 becomes -1.6 to 1.6. A collider may move within it without a new tree query.
    EXPECT_EQ(entry.fat_bounds, (Bounds{4 - 0.6, -1.6, 6.6, 1.6}));
}

TEST(CollisionSystem, PairsStartOnceStayWhileUnchangedEndWhenApartAndStartAgain) {
    World world;
    EventLog log(world);
    const Entity a = world.spawn(Collider{.shape = Circle{1}}, at(0, 0));
    const Entity b = world.spawn(Collider{.shape = Circle{1}}, at(1.5f, 0));
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"+" + pair(a, b)}));
    const Contact* contact = collision(world).contact(a, b);
    ASSERT_NE(contact, nullptr);
    // Two radii of 1 with their centres 1.5 apart overlap by 1 + 1 - 1.5 = 0.5.
    EXPECT_NEAR(contact->depth, 0.5f, 1e-6f);
    EXPECT_EQ(contact->manifold.normal, contact->normal);
    EXPECT_EQ(contact->step, 1u);
    // The normal points from the smaller entity toward the larger.
    const float direction = b < a ? -1.0f : 1.0f;
    EXPECT_EQ(contact->normal, (Vec2{direction, 0}));

    update_collisions(world);  // nothing moved: no event, the contact stays confirmed
    EXPECT_TRUE(log.take().empty());
    ASSERT_NE(collision(world).contact(a, b), nullptr);
    // The stamp moves from 1 to 2 although neither collider changed. A contact whose stamp equals
    // the world's step was confirmed by the latest update, so skipping unchanged pairs must not
    // leave an old stamp behind.
    EXPECT_EQ(collision(world).contact(a, b)->step, 2u);
    EXPECT_FALSE(collision(world).entries.find(a)->changed);

    world.get_mut<Transform2d>(b)->translation.x = 5;
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"-" + pair(a, b)}));
    EXPECT_TRUE(collision(world).contacts.empty());

    // The centres are 1.9 apart, just under the radii's sum of 2. The ended contact must leave
    // nothing behind that would keep the pair from being reported as started again.
    world.get_mut<Transform2d>(b)->translation.x = 1.9f;
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"+" + pair(a, b)}));
}

TEST(CollisionSystem, LayersMustAcceptBothWaysAndTouchingIsNoContact) {
    World world;
    EventLog log(world);
    // The circles overlap by 1, so the layers alone keep them apart. The first sits on layer 2 and
    // accepts layer 1; the second sits on layer 1 and accepts layer 1. The first would take the
    // second, but the second's mask lacks bit 2, and one refusal is enough.
    world.spawn(Collider{.shape = Circle{1}}, at(0, 0), CollisionLayers{2, 1});
    world.spawn(Collider{.shape = Circle{1}}, at(1, 0), CollisionLayers{1, 1});
    const Entity left = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(10, 0));
    const Entity right = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(12, 0));  // separation exactly 0
    update_collisions(world);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(collision(world).contacts.empty());

    // The touching pair is known apart from the contacts, with its two points at depth 0;
    // it stays while nothing moves.
    for (int update = 0; update < 2; ++update) {
        // The reference is taken before the update at the end of the loop body, so the first pass
        // checks the state left by the update above, and the second the state after an update in
        // which nothing moved.
        const CollisionWorld& cw = collision(world);
        ASSERT_EQ(cw.touching.size(), 1u) << update;
        const ContactManifold* m = cw.touching.find(left < right ? PairKey{left, right} : PairKey{right, left});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->normal, (Vec2{left < right ? 1.0f : -1.0f, 0})) << "from the pair's first toward its second";
        EXPECT_EQ(m->depth, 0.0f);
        // The facing edges both run from y = -1 to y = 1, so they meet along their whole length
        // and give a point at each end.
        ASSERT_EQ(m->count, 2);
        EXPECT_EQ(m->point_depths, (std::array<float, 2>{0, 0}));
        update_collisions(world);
    }
    // Apart by more than the margin: no longer touching; overlapping: a contact instead.
    world.get_mut<Transform2d>(right)->translation.x = 12.01f;
    // The gap is now 0.01, while the band for boxes 2 wide is 2 / 10000 = 0.0002. The pair has to
    // leave `touching`, and it does so without an event, as the log read further down shows.
    update_collisions(world);
    EXPECT_TRUE(collision(world).touching.empty());
    // The boxes now overlap by 0.01. A pair is held either in `touching` or in `contacts`, not in
    // both, and just the move into `contacts` is reported.
    world.get_mut<Transform2d>(right)->translation.x = 11.99f;
    update_collisions(world);
    EXPECT_TRUE(collision(world).touching.empty());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"+" + pair(left, right)}));
}

// The touching band is a ten-thousandth of the smaller shape's larger side: beside a
// ground 160 wide, a ball of radius 0.25 touches up to 0.00005 above it, not 0.016.
TEST(CollisionSystem, TheTouchingBandScalesWithTheSmallerShape) {
    World world;
    // The centre is at -0.5 and the half height is 0.5, so the ground's top lies at y = 0 and the
    // ball's gap can be added directly to its radius.
    const Entity ground = world.spawn(Collider{.shape = Rect{{80, 0.5f}}}, at(0, -0.5f));
    const Entity ball = world.spawn(Collider{.shape = Circle{0.25f}}, at(0, 0.25f));
    struct Case {
        float gap;
        bool touching;
    };
    // With a band of 0.5 / 10000 = 0.00005, a gap of 0.00001 lies inside, while 0.001 and 0.01 lie
    // outside. Were the ground's width of 160 used, the band would be 0.016 and all three would
    // count as touching.
    for (const Case c : {Case{0.00001f, true}, Case{0.001f, false}, Case{0.01f, false}}) {
        world.get_mut<Transform2d>(ball)->translation.y = 0.25f + c.gap;
        update_collisions(world);
        const CollisionWorld& cw = collision(world);
        const WorldShape& a = *cw.shape(ground);
        const WorldShape& b = *cw.shape(ball);
        EXPECT_FLOAT_EQ(touch_margin(a, b), 0.00005f);
        // The margin must not depend on the order of the arguments, since either collider of a
        // pair may be the one that tests it.
        EXPECT_EQ(touch_margin(b, a), touch_margin(a, b));
        EXPECT_EQ(cw.touching.size(), c.touching ? 1u : 0u) << "a gap of " << c.gap;
        EXPECT_TRUE(cw.contacts.empty());
    }
}

TEST(CollisionSystem, SensorPairsAreReportedWithTheFlag) {
    World world;
    EventLog log(world);
    const Entity sensor = world.spawn(Collider{.shape = Circle{1}}, at(0, 0), Sensor{});
    const Entity solid = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(1, 0));
    // This sensor sits exactly on the first one, so they would overlap fully. It has layer and
    // mask 4, and the others keep the default layer 1, which its mask refuses.
    const Entity other = world.spawn(Collider{.shape = Circle{1}}, at(0, 0), Sensor{}, CollisionLayers{4, 4});
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"+" + pair(sensor, solid, true)}));
    EXPECT_TRUE(collision(world).contact(sensor, solid)->sensor);
    EXPECT_EQ(collision(world).contact(sensor, other), nullptr) << "layers that do not interact: nothing";
    // The component goes in the same update that separates the pair, so at the time of the end
    // event neither entity is a sensor. The flag therefore has to come from the stored contact and
    // not from the current components.
    world.remove<Sensor>(sensor);
    world.get_mut<Transform2d>(solid)->translation.x = 9;
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"-" + pair(sensor, solid, true)}))
        << "the flag it was confirmed with";
}

TEST(CollisionSystem, DespawningEndsEveryContactInPairOrderBeforeNewStarts) {
    World world;
    EventLog log(world);
    // The hub reaches to x = -2 and x = 2, the very centres of its neighbours, so it overlaps each
    // by 1. The neighbours are 4 apart and do not meet, which leaves two contacts.
    const Entity hub = world.spawn(Collider{.shape = Circle{2}}, at(0, 0));
    const Entity left = world.spawn(Collider{.shape = Circle{1}}, at(-2, 0));
    const Entity right = world.spawn(Collider{.shape = Circle{1}}, at(2, 0));
    const Entity late = world.spawn(Collider{.shape = Circle{1}}, at(20, 0));
    update_collisions(world);
    ASSERT_EQ(collision(world).contacts.size(), 2u);
    log.take();

    std::vector<std::string> seen_contacts;
    // Looks at the world from inside an end event. Both calls see one contact, because the two
    // ended ones are already gone and the new one is already stored when the first event goes out.
    // An observer may thus rely on the final state of the update, whichever event it handles.
    world.add_observer<CollisionEnded>("sees the final state", [&](World& w, const Trigger<CollisionEnded>&) {
        seen_contacts.push_back(std::to_string(w.resource<CollisionWorld>().contacts.size()));
    });
    world.despawn(hub);
    world.get_mut<Transform2d>(late)->translation.x = 2.5f;  // starts touching `right`
    update_collisions(world);
    const std::vector<std::string> events = log.take();
    ASSERT_EQ(events.size(), 3u);
    // Ended first, in ascending pair order, then the start.
    const bool left_first = std::min(hub, left) < std::min(hub, right) ||
                            (std::min(hub, left) == std::min(hub, right) && std::max(hub, left) < std::max(hub, right));
    EXPECT_EQ(events[0], "-" + (left_first ? pair(hub, left) : pair(hub, right)));
    EXPECT_EQ(events[1], "-" + (left_first ? pair(hub, right) : pair(hub, left)));
    EXPECT_EQ(events[2], "+" + pair(right, late));
    EXPECT_EQ(seen_contacts, (std::vector<std::string>{"1", "1"}));
    // A despawned entity has to vanish from both the entry table and the tree. If it stayed in the
    // tree, later queries could still offer it as a candidate.
    EXPECT_EQ(collision(world).entries.find(hub), nullptr);
    EXPECT_FALSE(collision(world).tree.locations.contains(hub));
}

TEST(CollisionSystem, AContactStartingAndEndingEveryUpdateAllocatesNothingOnceWarm) {
    World world;
    int started = 0;
    int ended = 0;
    // The observers just count. A log would grow a vector of strings with each event, and its
    // allocations would be counted along with those of the update.
    world.add_observer<CollisionStarted>("s", [&](World&, const Trigger<CollisionStarted>&) { ++started; });
    world.add_observer<CollisionEnded>("e", [&](World&, const Trigger<CollisionEnded>&) { ++ended; });
    world.spawn(Collider{.shape = Circle{1}}, at(0, 0));
    const Entity mover = world.spawn(Collider{.shape = Circle{1}}, at(1.9f, 0));
    // Within its fat box, the mover touches and leaves the other circle in turns.
    const auto step = [&](int i) {
        // The radii add up to 2, so even steps overlap by 0.1 and odd steps leave a gap of 0.2.
        // Each update therefore either starts or ends the contact.
        world.get_mut<Transform2d>(mover)->translation.x = i % 2 == 0 ? 1.9f : 2.2f;
        update_collisions(world);
    };
    // The first 20 steps let the containers reach their working size before counting begins.
    for (int i = 0; i < 20; ++i) step(i);
    const std::uint64_t counted = quillon_test::allocations();
    // One deliberate allocation has to raise the counter. If the counter did not work, the
    // equality after the long loop would hold without proving anything.
    const std::vector<int> probe{1};
    ASSERT_GT(quillon_test::allocations(), counted) << "the allocator is counted";
    const std::uint64_t before = quillon_test::allocations();
    for (int i = 20; i < 2020; ++i) step(i);
    EXPECT_EQ(quillon_test::allocations(), before);
    // Of the 2020 steps, warm-up included, half are even and half are odd, so there are 1010
    // starts and 1010 ends.
    EXPECT_EQ(started, 1010);
    EXPECT_EQ(ended, 1010);
}

TEST(CollisionSystem, InvalidCollidersAreCountedEveryUpdateAndLoseTheirContacts) {
    World world;
    EventLog log(world);
    const Entity a = world.spawn(Collider{.shape = Circle{1}}, at(0, 0));
    const Entity b = world.spawn(Collider{.shape = Circle{1}}, at(1, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A position that is not a number yields no usable shape. The collider is counted as invalid
    // and gets no entry, while the two circles beside it are handled as usual.
    const Entity broken = world.spawn(Collider{.shape = Circle{1}}, at(nan, 0));
    update_collisions(world);
    EXPECT_EQ(collision(world).invalid_colliders, 1u);
    EXPECT_EQ(collision(world).entries.find(broken), nullptr);
    log.take();

    // A radius of 0 makes this collider invalid too, although it had an entry and a contact.
    // Together with the broken one, that gives a count of 2.
    std::get<Circle>(world.get_mut<Collider>(a)->shape).radius = 0;
    // The count is made anew at each update and does not add up: it stays 2 over three updates,
    // where a running total would grow. The lost contact is likewise ended just once, as the log
    // shows after the loop.
    for (int i = 0; i < 3; ++i) {
        update_collisions(world);
        EXPECT_EQ(collision(world).invalid_colliders, 2u);
        EXPECT_EQ(collision(world).entries.find(a), nullptr);
    }
    EXPECT_EQ(log.take(), (std::vector<std::string>{"-" + pair(a, b)}));
}

TEST(CollisionSystem, CollidersFarOutsideTheTreeRegionStillCollide) {
    World world;
    const Entity a = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(1e6f, -3e6f));
    // The box's right side is at 1000001 and the circle's left side at 1000000.5, an overlap of
    // 0.5. Floats at this distance still hold halves exactly.
    const Entity b = world.spawn(Collider{.shape = Circle{1}}, at(1e6f + 1.5f, -3e6f));
    update_collisions(world);
    EXPECT_NE(collision(world).contact(a, b), nullptr);
    // A collider beyond the tree's region is not refused but kept at location 0, where its pair is
    // still found.
    EXPECT_EQ(collision(world).tree.locations.at(a), 0u);
}

TEST(CollisionSystem, SmallMovesStayInsideTheFatBoxAndLeaveTheTreeAlone) {
    World world;
    const Entity a = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(0, 0));
    update_collisions(world);
    // This is a copy, because the entry itself is rewritten by the updates below and the old box
    // is needed for comparison.
    const Bounds fat = collision(world).entries.find(a)->fat_bounds;
    EXPECT_EQ(fat, (Bounds{-1.6, -1.6, 1.6, 1.6}));

    world.get_mut<Transform2d>(a)->translation.x = 0.5f;
    update_collisions(world);
    const ColliderEntry* moved = collision(world).entries.find(a);
    EXPECT_TRUE(moved->changed);
    EXPECT_EQ(moved->fat_bounds, fat);
    // `query_step` is the step at which the candidates were last gathered. At x = 0.5 the tight
    // box ends at 1.5, within the fat box's 1.6, so the list of step 1 still serves although the
    // collider has changed.
    EXPECT_EQ(moved->query_step, 1u);
    EXPECT_EQ(moved->bounds, (Bounds{-0.5, -1, 1.5, 1}));

    // The tight box would now end at 1.7, past 1.6. The old candidates may lack new neighbours
    // from here on, so the third update has to make a new fat box and query again.
    world.get_mut<Transform2d>(a)->translation.x = 0.7f;  // leaves the fat box
    update_collisions(world);
    EXPECT_EQ(collision(world).entries.find(a)->query_step, 3u);
    EXPECT_NE(collision(world).entries.find(a)->fat_bounds, fat);
}

TEST(CollisionSystem, RestoredContactsAreRefreshedSilentlyOrEnded) {
    World world;
    EventLog log(world);
    const Entity a = world.spawn(Collider{.shape = Circle{1}}, at(0, 0));
    const Entity b = world.spawn(Collider{.shape = Circle{1}}, at(1, 0));
    const Entity c = world.spawn(Collider{.shape = Circle{1}}, at(30, 0));
    // The world is put in before the first update and filled by hand, which stands for contacts
    // that come from a saved state. They have no entries behind them yet.
    world.insert_resource(CollisionWorld::create());
    // Keys hold the smaller entity first. A key the other way round would name a pair that no
    // lookup or test finds.
    auto key = [](Entity x, Entity y) { return x < y ? PairKey{x, y} : PairKey{y, x}; };
    world.resource_mut<CollisionWorld>().contacts.insert_or_assign(key(a, b), Contact{});
    world.resource_mut<CollisionWorld>().contacts.insert_or_assign(key(a, c), Contact{});
    // The first pair does overlap, so its contact is measured and kept without a start event: it
    // counts as already begun. The second pair is 30 apart and is ended, though this world never
    // reported its start.
    update_collisions(world);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"-" + pair(a, c)}));
    ASSERT_NE(collision(world).contact(a, b), nullptr);
    EXPECT_EQ(collision(world).contact(a, b)->manifold.count, 1);
}

// A load's refresh: the entries follow the colliders while the contacts stay as restored,
// nothing is reported; the next update then tests every pair, also those whose colliders
// did not change since an update before the refresh, and reports what differs from the
// restored contacts. The contacts equal those of a world that was never refreshed.
TEST(CollisionSystem, ARefreshKeepsTheContactsAndTheNextUpdateTestsEveryPair) {
    for (const bool updated_before : {false, true}) {
        World world;
        const Entity a = world.spawn(Collider{.shape = Circle{1}}, at(0, 0));
        const Entity b = world.spawn(Collider{.shape = Circle{1}}, at(1, 0));
        const Entity c = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(10, 0));
        const Entity d = world.spawn(Collider{.shape = Rect{{1, 1}}}, at(11.5f, 0.5f));
        const Entity e = world.spawn(Collider{.shape = Circle{1}}, at(30, 0));
        // After an update the refresh sees the same colliders and changes no entry.
        if (updated_before) update_collisions(world);
        // The log comes after the optional first update, so the starts of that update are not in
        // it and the checks below see just what the refresh and the later update report.
        EventLog log(world);
        auto key = [](Entity x, Entity y) { return x < y ? PairKey{x, y} : PairKey{y, x}; };
        // These values are wrong on purpose. Circles of radius 1 at a distance of 1 meet along x
        // with a depth of 1, so a refresh that measured the pair again would not leave a normal
        // along y and a depth of 0.25.
        const Contact restored{.normal = {0, 1}, .depth = 0.25f, .manifold = {.normal = {0, 1}, .depth = 0.25f}};
        if (!updated_before) world.insert_resource(CollisionWorld::create());
        auto& cw = world.resource_mut<CollisionWorld>();
        // A preceding update has found the pairs a-b and c-d. Clearing them leaves exactly the
        // restored set: a-b, which is real, and a-e, which is not, while c-d is absent although it
        // overlaps.
        cw.contacts.clear();
        cw.contacts.insert_or_assign(key(a, b), restored);
        cw.contacts.insert_or_assign(key(a, e), restored);
        // Copied as a number, since `cw` refers to the live world and its step is about to change.
        // The refresh counts as a step of its own.
        const std::uint64_t step = cw.step;

        refresh_colliders(world);
        const CollisionWorld& refreshed = collision(world);
        EXPECT_EQ(refreshed.step, step + 1) << updated_before;
        EXPECT_TRUE(log.take().empty()) << updated_before;
        EXPECT_TRUE(refreshed.started.empty() && refreshed.ended.empty()) << updated_before;
        ASSERT_EQ(refreshed.contacts.size(), 2u) << updated_before;
        EXPECT_EQ(*refreshed.contact(a, b), restored) << updated_before;
        EXPECT_EQ(*refreshed.contact(a, e), restored) << updated_before;
        // The refresh leaves this flag for the next update, which clears it. Without it, that
        // update would skip pairs of unchanged colliders, and c-d would stay unknown where an
        // update ran before the refresh.
        EXPECT_TRUE(refreshed.test_every_pair);
        ASSERT_NE(refreshed.shape(d), nullptr) << updated_before;
        EXPECT_EQ(refreshed.shape(d)->bounds.min_x, 10.5f) << updated_before;
        // Queries work right after the refresh, before any pair has been tested: the region around
        // x = 30 finds the one circle there.
        EXPECT_EQ(refreshed.overlaps(Bounds{29, -1, 31, 1}).size(), 1u) << updated_before;

        update_collisions(world);
        // The pair a-e is 30 apart and ends; c-d overlaps by 0.5 along x and starts. The pair a-b
        // is in the restored contacts and still overlaps, so it is refreshed without an event.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"-" + pair(a, e), "+" + pair(c, d)})) << updated_before;
        EXPECT_FALSE(collision(world).test_every_pair);

        World plain;
        const Entity pa = plain.spawn(Collider{.shape = Circle{1}}, at(0, 0));
        const Entity pb = plain.spawn(Collider{.shape = Circle{1}}, at(1, 0));
        const Entity pc = plain.spawn(Collider{.shape = Rect{{1, 1}}}, at(10, 0));
        const Entity pd = plain.spawn(Collider{.shape = Rect{{1, 1}}}, at(11.5f, 0.5f));
        update_collisions(plain);
        ASSERT_EQ(collision(world).contacts.size(), 2u) << updated_before;
        ASSERT_NE(collision(world).contact(a, b), nullptr) << updated_before;
        ASSERT_NE(collision(world).contact(c, d), nullptr) << updated_before;
        // Just the manifolds are compared, because the step stamps differ: the refresh used up a
        // step that the plain world did not have. Both worlds spawn in the same order, so the
        // pairs are measured in the same direction.
        EXPECT_EQ(collision(world).contact(a, b)->manifold, collision(plain).contact(pa, pb)->manifold)
            << updated_before;
        EXPECT_EQ(collision(world).contact(c, d)->manifold, collision(plain).contact(pc, pd)->manifold)
            << updated_before;
    }
}

// A pair is measured from its first collider toward its second, whichever of the two has
// the newer candidate list and tests it: a box that arrives from afar onto another (and
// so is the newer) gets the same contact, to the bit, as one that was placed there, and
// a load, which gives every collider the same age, finds the same contacts again. Boxes
// face to face, unturned or nearly, are where the two ways of measuring differ.
TEST(CollisionSystem, APairsContactDoesNotDependOnWhichColliderTestsIt) {
    const Collider box{.shape = Rect{{0.5f, 0.5f}}};
    const Transform2d lower = at(0, 0.5f);
    for (const float turn : {0.0f, 0.0001f, 0.02f}) {
        for (const bool upper_arrives : {false, true}) {
            // The lower box spans y from 0 to 1 and the upper one from 0.99 to 1.99, an overlap of
            // 0.01, shifted sideways by 0.3.
            const Transform2d upper{.translation = {0.3f, 1.49f}, .rotation = turn};
            World placed;
            const Entity placed_lower = placed.spawn(box, lower);
            const Entity placed_upper = placed.spawn(box, upper);
            update_collisions(placed);

            World moved;
            // The spawn order is the same as in the other world, so the lower box is the pair's
            // first in both. Just one box starts at its final place; the other waits about 30
            // away, out of reach in the first update.
            const Entity moved_lower = moved.spawn(box, upper_arrives ? lower : at(30, 0));
            const Entity moved_upper = moved.spawn(box, upper_arrives ? at(-30, 0) : upper);
            update_collisions(moved);
            *moved.get_mut<Transform2d>(upper_arrives ? moved_upper : moved_lower) = upper_arrives ? upper : lower;
            // The arriving box has left its old fat box, so this update gives it a fresh candidate
            // list, while the box that stayed keeps the older one. Running both cases makes each
            // box the newer one once.
            update_collisions(moved);

            const Contact* expected = collision(placed).contact(placed_lower, placed_upper);
            const Contact* found = collision(moved).contact(moved_lower, moved_upper);
            ASSERT_TRUE(expected != nullptr && found != nullptr) << upper_arrives;
            // The comparison is exact, without a tolerance. Measuring from the other box could
            // choose another reference face and shift the points by a rounding error, which this
            // would show.
            EXPECT_EQ(found->manifold, expected->manifold)
                << (upper_arrives ? "the upper box arrives, " : "the lower box arrives, ") << "turned " << turn;
        }
    }
}

TEST(CollisionWorld, OverlapsFiltersAndListsInEntityOrder) {
    World world;
    std::vector<Entity> near;
    // Thirty overlapping circles stand at x = 0 to 2.9, so all of them lie inside the region
    // queried below, which runs from -1 to 4.
    for (int i = 0; i < 30; ++i) near.push_back(world.spawn(Collider{.shape = Circle{0.5f}}, at(i * 0.1f, 0)));
    const Entity sensor = world.spawn(Collider{.shape = Circle{0.5f}}, at(0, 0), Sensor{});
    const Entity other_layer = world.spawn(Collider{.shape = Circle{0.5f}}, at(0, 0), CollisionLayers{8, 0xFFFFFFFF});
    world.spawn(Collider{.shape = Circle{0.5f}}, at(50, 0));
    update_collisions(world);
    const CollisionWorld& cw = collision(world);

    const auto ids = [](const std::vector<Overlap>& found) {
        std::vector<Entity> out;
        for (const Overlap& o : found) out.push_back(o.entity);
        return out;
    };
    std::vector<Entity> expected = near;
    // The results come in entity order, which need not be the order of the spawns, so the expected
    // list is sorted as well.
    std::sort(expected.begin(), expected.end());
    const Bounds region{-1, -1, 4, 1};
    // Mask 1 drops the collider on layer 8, the region leaves out the one at x = 50, and the
    // sensor is missing because the filter skips sensors unless it is told to include them.
    EXPECT_EQ(ids(cw.overlaps(region, OverlapFilter{.mask = 1})), expected);
    expected.erase(std::find(expected.begin(), expected.end(), near[3]));
    EXPECT_EQ(ids(cw.overlaps(region, OverlapFilter{.exclude = near[3], .mask = 1})), expected);
    const std::vector<Entity> with_sensor = ids(cw.overlaps(region, OverlapFilter{.mask = 1, .include_sensors = true}));
    EXPECT_EQ(std::count(with_sensor.begin(), with_sensor.end(), sensor), 1);
    EXPECT_EQ(ids(cw.overlaps(region, OverlapFilter{.mask = 8})), (std::vector<Entity>{other_layer}));
    const auto small = cw.overlaps(Bounds{-0.2, -0.1, 0.05, 0.1}, OverlapFilter{.mask = 1});
    ASSERT_FALSE(small.empty());
    // An overlap points at the entry inside the collision world and holds no copy, so it should
    // not be kept past a change of the entries.
    EXPECT_EQ(small.front().entry, cw.entries.find(small.front().entity));
    EXPECT_TRUE(std::is_sorted(small.begin(), small.end(),
                               [](const Overlap& x, const Overlap& y) { return x.entity < y.entity; }));
}

// ---- random scenes ----------------------------------------------------------------------

struct Body {
    Entity entity;
    Collider collider;
};

shape::ColliderShape random_shape(std::mt19937& rng) {
    std::uniform_real_distribution<float> size(0.3f, 3.0f);
    switch (rng() % 4) {
        case 0: return Circle{size(rng)};
        case 1: return Rect{{size(rng), size(rng)}};
        case 2: return Capsule{size(rng), size(rng) * 0.5f};
        default: {
            std::vector<Vec2> points;
            const float r = size(rng);
            // Five steps of 1.2566371 make one full turn. The points thus go once round an ellipse
            // of half axes r and 0.7 r, which is convex for any r, so the polygon can be built and
            // `value()` has something to return.
            for (int i = 0; i < 5; ++i) {
                const float angle = static_cast<float>(i) * 1.2566371f + 0.1f;
                points.push_back({r * std::cos(angle), r * 0.7f * std::sin(angle)});
            }
            return shape::ConvexPolygon::create(points).value();
        }
    }
}

// The pairs in contact by testing every pair of valid colliders.
std::map<PairKey, bool> brute_force(const World& world) {
    std::vector<std::tuple<Entity, WorldShape, CollisionLayers, bool>> shapes;
    for (const auto& [entity, entry] : world.resource<CollisionWorld>().entries) {
        (void)entry;
        const Collider& collider = *world.get<Collider>(entity);
        const auto* t = world.get<Transform2d>(entity);
        const auto built = shape::build_world_shape(collider, quillon_core::transform::local_matrix(*t));
        const auto* layers = world.get<CollisionLayers>(entity);
        shapes.emplace_back(entity, *built, layers ? *layers : CollisionLayers{}, world.has<Sensor>(entity));
    }
    std::map<PairKey, bool> touching;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (std::size_t j = i + 1; j < shapes.size(); ++j) {
            const auto& [ea, sa, la, xa] = shapes[i];
            const auto& [eb, sb, lb, xb] = shapes[j];
            if (!layers_interact(la, lb)) continue;
            // The separation has to be below 0, so shapes that exactly touch are no contact. The
            // key takes the earlier entry first, which matches the world's keys as long as the
            // entries are walked in ascending entity order. One sensor is enough to mark the pair.
            if (narrow::shape_contact(sa, sb).separation < 0) touching[PairKey{ea, eb}] = xa || xb;
        }
    }
    return touching;
}

// A scene of random colliders on three layers, some of them sensors, in a square of
// `half_width`: each step a third of them move a little, now and then one jumps or turns,
// and every tenth step one is despawned and another spawned.
struct RandomScene {
    std::mt19937 rng;
    std::uniform_real_distribution<float> place;
    std::uniform_real_distribution<float> nudge{-0.6f, 0.6f};
    World world;
    std::vector<Entity> bodies;

    // All random choices draw from the one generator, so a scene built with the same seed and
    // count and moved through the same steps repeats exactly. An extra draw anywhere changes all
    // that follows.
    RandomScene(std::uint32_t seed, int count, float half_width) : rng(seed), place(-half_width, half_width) {
        for (int i = 0; i < count; ++i) spawn();
    }
    void spawn() {
        const std::uint32_t layer = 1u << (rng() % 3);
        // The layer is 1, 2 or 4. One collider in five accepts layer 1 alone and the rest accept
        // all three with mask 7, so some overlapping pairs are refused by one side.
        bodies.push_back(world.spawn(Collider{.shape = random_shape(rng), .rotation = place(rng) * 0.1f},
                                     at(place(rng), place(rng)), CollisionLayers{layer, rng() % 5 == 0 ? 1u : 7u}));
        if (rng() % 7 == 0) world.insert(bodies.back(), Sensor{});
    }
    void move(int step) {
        for (const Entity e : bodies) {
            if (rng() % 3 != 0) continue;
            Transform2d& t = *world.get_mut<Transform2d>(e);
            t.translation.x += nudge(rng);
            t.translation.y += nudge(rng);
            // A jump replaces the nudge just made and can land anywhere in the square, so the
            // collider leaves its fat box and loses its neighbours at once.
            if (rng() % 50 == 0) t.translation = {place(rng), place(rng)};
            if (rng() % 20 == 0) t.rotation += nudge(rng);
        }
        if (step % 10 == 5) {
            world.despawn(bodies[rng() % bodies.size()]);
            // The despawned entity has to leave the list before the next move, which dereferences
            // the transform of each entity it picks. The spawn that follows brings the number of
            // bodies back to what it was.
            std::erase_if(bodies, [&](Entity e) { return !world.contains(e); });
            spawn();
        }
    }
};

// Compares the world with the brute-force result after each step, and the events with the
// difference between the contacts of this step and the last. The contacts are checked from both
// sides: each one must be expected, and the counts must agree, so the two sets are the same.
TEST(CollisionSystem, RandomMovingScenesMatchABruteForceCheckWithConsistentEvents) {
    RandomScene scene(424242, 150, 40.0f);
    World& world = scene.world;
    std::set<PairKey> started;
    std::set<PairKey> ended;
    world.add_observer<CollisionStarted>("s", [&](World&, const Trigger<CollisionStarted>& t) {
        started.insert(PairKey{t.event.first, t.event.second});
    });
    world.add_observer<CollisionEnded>("e", [&](World&, const Trigger<CollisionEnded>& t) {
        ended.insert(PairKey{t.event.first, t.event.second});
    });
    std::set<PairKey> before;
    std::size_t starts = 0;
    std::size_t ends = 0;
    for (int step = 0; step < 120; ++step) {
        scene.move(step);
        started.clear();
        ended.clear();
        update_collisions(world);
        const CollisionWorld& cw = collision(world);
        const std::map<PairKey, bool> expected = brute_force(world);
        std::set<PairKey> now;
        for (const auto& [key, contact] : cw.contacts) {
            now.insert(key);
            ASSERT_TRUE(expected.count(key)) << "step " << step << ": a contact that does not touch";
            EXPECT_EQ(contact.sensor, expected.at(key));
            EXPECT_EQ(contact.normal, contact.manifold.normal);
            EXPECT_EQ(contact.depth, contact.manifold.depth);
            EXPECT_GT(contact.depth, 0.0f);
            EXPECT_EQ(contact.step, cw.step);
            // Measured from the first shape toward the second, whichever entry tested it.
            const WorldShape& a = cw.entries.find(key.first)->shape;
            const WorldShape& b = cw.entries.find(key.second)->shape;
            // Sensor pairs are measured without a margin, since they are never kept as touching.
            // Solid pairs are measured with the touching band, and the exact comparison below
            // needs the same choice here.
            const auto measured = contact.sensor ? manifold::contact_manifold(a, b)
                                                 : manifold::contact_manifold_within(a, b, touch_margin(a, b));
            ASSERT_TRUE(measured.has_value());
            EXPECT_EQ(contact.manifold, *measured) << "step " << step;
        }
        for (const auto& [key, manifold] : cw.touching) {
            ASSERT_FALSE(expected.count(key)) << "step " << step << ": a touching pair that overlaps";
            // A sensor reports overlaps and nothing else, so neither side of a touching pair may
            // be one.
            EXPECT_FALSE(cw.entries.find(key.first)->sensor || cw.entries.find(key.second)->sensor);
            // A touching pair has a gap of zero or more, which the manifold holds as a depth of
            // zero or less. Contacts above must have a depth greater than zero, so the sign tells
            // the two tables apart.
            EXPECT_LE(manifold.depth, 0.0f);
            const WorldShape& a = cw.entries.find(key.first)->shape;
            const WorldShape& b = cw.entries.find(key.second)->shape;
            EXPECT_EQ(manifold, manifold::contact_manifold_within(a, b, touch_margin(a, b))) << "step " << step;
        }
        ASSERT_EQ(now.size(), expected.size()) << "step " << step;
        std::set<PairKey> new_pairs;
        std::set<PairKey> gone_pairs;
        // Pairs in contact now but not a step ago must be exactly the started ones, and the
        // reverse difference the ended ones. Both inputs have to be sorted, which `std::set`
        // provides.
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::inserter(new_pairs, new_pairs.end()));
        std::set_difference(before.begin(), before.end(), now.begin(), now.end(),
                            std::inserter(gone_pairs, gone_pairs.end()));
        EXPECT_EQ(started, new_pairs) << "step " << step;
        EXPECT_EQ(ended, gone_pairs) << "step " << step;
        before = now;
        starts += started.size();
        ends += ended.size();
    }
    // Guards the test itself: a scene in which little ever met would pass the checks above without
    // exercising them.
    EXPECT_GT(starts, 200u) << "the scene makes and breaks many contacts";
    EXPECT_GT(ends, 200u);
}

// Appends the bits of every number of a manifold.
void append_bits(std::vector<std::uint32_t>& out, const ContactManifold& m) {
    for (const Vec2& p : m.points)
        out.insert(out.end(), {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y)});
    out.insert(out.end(),
               {std::bit_cast<std::uint32_t>(m.normal.x), std::bit_cast<std::uint32_t>(m.normal.y),
                std::bit_cast<std::uint32_t>(m.depth), m.count, std::bit_cast<std::uint32_t>(m.point_depths[0]),
                std::bit_cast<std::uint32_t>(m.point_depths[1]), m.features[0], m.features[1]});
}

// Splits the 64-bit id into two words, low half first, so that no part of it is lost in the 32-bit
// stream.
void append_entity(std::vector<std::uint32_t>& out, Entity e) {
    const std::uint64_t bits = e.to_bits();
    out.insert(out.end(), {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
}

// What every update of a random scene left, as bits: each step's events in the order
// observers saw them, its contacts and its touching pairs. With `workers`, the pair tests
// run on a task pool of that many "cpu" workers, in slices of as few as 8 pairs; the
// largest number of slices an update used is returned beside.
std::pair<std::vector<std::uint32_t>, std::size_t> scene_bits(std::optional<std::size_t> workers) {
    RandomScene scene(9090, 400, 45.0f);
    World& world = scene.world;
    // Without a worker count no CollisionTasks resource is inserted, and the update runs the pair
    // tests on the calling thread.
    if (workers) {
        world.insert_resource(CollisionTasks{
            .pool = quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = *workers, .io_workers = 1}),
            .min_slice_pairs = 8});
    }
    std::vector<std::uint32_t> bits;
    world.add_observer<CollisionStarted>("s", [&](World&, const Trigger<CollisionStarted>& t) {
        // The words 1 and 2 mark starts and ends, while 3 closes a step's contacts and 4 its
        // touching pairs. Events are written during the update and so come before the tables of
        // the same step; a pair that changes its table or an event that changes its kind alters
        // the stream.
        bits.push_back(1);
        append_entity(bits, t.event.first);
        append_entity(bits, t.event.second);
        bits.push_back(t.event.sensor);
    });
    world.add_observer<CollisionEnded>("e", [&](World&, const Trigger<CollisionEnded>& t) {
        bits.push_back(2);
        append_entity(bits, t.event.first);
        append_entity(bits, t.event.second);
        bits.push_back(t.event.sensor);
    });
    std::size_t most_slices = 0;
    for (int step = 0; step < 80; ++step) {
        scene.move(step);
        update_collisions(world);
        const CollisionWorld& cw = collision(world);
        // The slices are read after the update that used them, and the largest number is kept,
        // because single steps may have too few pairs to fill every worker.
        most_slices = std::max(most_slices, cw.scratch.slices.size());
        for (const auto& [key, contact] : cw.contacts) {
            append_entity(bits, key.first);
            append_entity(bits, key.second);
            append_bits(bits, contact.manifold);
            bits.insert(bits.end(),
                        {std::bit_cast<std::uint32_t>(contact.normal.x), std::bit_cast<std::uint32_t>(contact.normal.y),
                         std::bit_cast<std::uint32_t>(contact.depth), contact.sensor,
                         static_cast<std::uint32_t>(contact.step)});
        }
        bits.push_back(3);
        for (const auto& [key, manifold] : cw.touching) {
            append_entity(bits, key.first);
            append_entity(bits, key.second);
            append_bits(bits, manifold);
        }
        bits.push_back(4);
    }
    return {bits, most_slices};
}

// An entry's shape is written over the one it held: whatever that was (more points, a
// radius, a build that failed half-way), the result is the shape built afresh, on one
// thread and when the pool builds the shapes ahead into its reused slots.
TEST(CollisionSystem, AShapeRebuiltOverAnotherIsTheShapeBuiltAfresh) {
    std::vector<Vec2> sixteen;
    // Sixteen steps of 0.39269908 make a full turn, so the points go once round an ellipse. This
    // is the shape with the most points in the table, and smaller ones are later written over it.
    for (int i = 0; i < 16; ++i) {
        const float angle = static_cast<float>(i) * 0.39269908f;
        sixteen.push_back({2.0f * std::cos(angle), 1.5f * std::sin(angle)});
    }
    const std::vector<Vec2> pentagon{{0, 0}, {2, 0}, {2.5f, 1}, {1, 2}, {-0.5f, 1}};
    const std::vector<Vec2> triangle{{0, 0}, {1, 0}, {0, 1}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        shape::ColliderShape shape;
        float rotation;
        Transform2d transform;
    };
    // Neighbouring steps differ in kind, point count and radius, and the table includes a position
    // that is not a number and a scale of zero along x. Which steps yield no shape is not written
    // down here: the fresh build decides, and the entry has to agree with it.
    const Step steps[] = {
        {shape::ConvexPolygon::create(sixteen).value(), 0.0f, at(0, 0)},
        {Rect{{1, 0.5f}}, -0.0f, Transform2d{.translation = {1, 2}, .rotation = 0.4f}},
        {Circle{0.75f}, 0.7f, at(-1, 3)},
        {Capsule{0, 1}, 0.0f, at(2, 2)},
        {Rect{{1, 1}}, 0.0f, at(nan, 0)},
        {shape::ConvexPolygon::create(pentagon).value(), 1.1f, at(3, -1)},
        {Capsule{1, 0.25f}, -0.0f, Transform2d{.translation = {0, 1}, .rotation = -0.3f}},
        {Rect{{1, 1}}, 0.0f, Transform2d{.translation = {0, 0}, .scale = {0, 1}}},
        {shape::ConvexPolygon::create(triangle).value(), 0.0f, at(-2, -2)},
    };
    const std::size_t count = std::size(steps);
    for (const bool pooled : {false, true}) {
        World world;
        if (pooled) {
            world.insert_resource(CollisionTasks{
                .pool = quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = 2, .io_workers = 1}),
                .min_slice_pairs = 1});
        }
        std::vector<Entity> bodies;
        for (int k = 0; k < 3; ++k) bodies.push_back(world.spawn(Collider{.shape = Circle{1}}, at(0, 0)));
        for (std::size_t t = 0; t < 3 * count; ++t) {
            for (std::size_t k = 0; k < bodies.size(); ++k) {
                // Each body walks the table three times in 27 updates, wrapping from the triangle
                // back to the sixteen points. The offset of 4 keeps the bodies at different steps:
                // at t = 0 they take steps 0, 4 and 8.
                const Step& step = steps[(t + 4 * k) % count];
                *world.get_mut<Collider>(bodies[k]) = Collider{.shape = step.shape, .rotation = step.rotation};
                Transform2d placed = step.transform;
                placed.translation.x += static_cast<float>(k) * 10.0f;
                *world.get_mut<Transform2d>(bodies[k]) = placed;
            }
            update_collisions(world);
            for (std::size_t k = 0; k < bodies.size(); ++k) {
                const Collider& collider = *world.get<Collider>(bodies[k]);
                const auto fresh = shape::build_world_shape(
                    collider, quillon_core::transform::local_matrix(*world.get<Transform2d>(bodies[k])));
                const WorldShape* kept = collision(world).shape(bodies[k]);
                // Checks failure as well as success: where the fresh build gives nothing, the
                // world must offer no shape, not even the one kept from the update before.
                ASSERT_EQ(kept != nullptr, fresh.has_value()) << "update " << t << ", body " << k;
                if (kept != nullptr) {
                    EXPECT_TRUE(*kept == *fresh) << "update " << t << ", body " << k;
                }
            }
        }
    }
}

TEST(CollisionSystem, TheSameSceneGivesTheSameBitsOnOneTwoAndFourWorkers) {
    const auto [alone, no_slices] = scene_bits(std::nullopt);
    // Without a pool the whole set of pairs still forms one slice, so the count is 1 and not 0.
    EXPECT_EQ(no_slices, 1u);
    EXPECT_GT(alone.size(), 80u * 1000u) << "the scene keeps many contacts";
    // One worker is included because it goes through the pool as well, unlike the run without
    // workers. Reaching four slices of at least 8 pairs takes 32 pairs in some update, which this
    // dense scene has to supply.
    for (const std::size_t workers : {1u, 2u, 4u}) {
        const auto [bits, slices] = scene_bits(workers);
        EXPECT_EQ(slices, workers) << "every worker got a slice";
        EXPECT_TRUE(bits == alone) << workers << " workers";
    }
}

}  // namespace
