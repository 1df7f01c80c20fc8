/*
 * Checks that events sent through the world reach each reader once, in sending order, however far
 * apart the readers are. The events live in a world resource, and each reader's progress lives in
 * its own cursor, so reading with one leaves the other's unread count alone.
 */
#include "quillon_ecs/event.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quillon_ecs {
namespace {

struct Hit {
    static constexpr std::string_view type_path = "test::Hit";
    int damage = 0;
};

std::vector<int> damages(std::span<const Hit> hits) {
    std::vector<int> out;
    for (const Hit& h : hits) out.push_back(h.damage);
    return out;
}

TEST(Events, EachReaderSeesEveryEventOnce) {
    World world;
    Cursor fast, slow;
    auto& events = world.init_resource<Events<Hit>>();
    (void)events.read(slow);  // registers at the start
    world.send_event(Hit{1});
    world.send_event(Hit{2});
    // fast has not read before, yet it gets both events, which slow's earlier registration keeps
    // in place.
    EXPECT_EQ(damages(world.resource_mut<Events<Hit>>().read(fast)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(world.resource_mut<Events<Hit>>().read(fast).empty());
    world.send_event(Hit{3});
    EXPECT_EQ(world.resource<Events<Hit>>().unread(slow), 3u);
    EXPECT_EQ(damages(world.resource_mut<Events<Hit>>().read(slow)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(damages(world.resource_mut<Events<Hit>>().read(fast)), std::vector<int>{3});
}

TEST(Events, TypePathNamesTheEventType) { EXPECT_EQ(type_path<Events<Hit>>(), "quillon_ecs::Events<test::Hit>"); }

}  // namespace
}  // namespace quillon_ecs
