#include "quillon_mixer/listener.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_mixer {
namespace {

using test::RATE;

// The left and right samples of a constant 0.5 heard from a spatial track at `source`.
Frame heard(Engine& engine, const ListenerHandle& listener, Vec3 source) {
    auto spatial = engine.main_track().add_spatial_sub_track(
        listener, source, {.min_distance = 10.0f, .max_distance = 100.0f, .spatialization_strength = 1.0f});
    EXPECT_TRUE(spatial.has_value());
    auto sound = spatial->play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    return test::render(engine, 2)[200];
}

TEST(Listener, OrientationTurnsWhatIsLeftAndRight) {
    // A source on +x is on the right of the identity listener, and on the left of one
    // turned half round about the vertical (z) axis.
    Engine engine = Engine::offline({}, RATE);
    auto facing = engine.add_listener({}, {});
    const Frame right = heard(engine, *facing, {5.0f, 0.0f, 0.0f});
    EXPECT_EQ(right.left, 0.0f);
    EXPECT_FLOAT_EQ(right.right, 0.5f);

    Engine turned_engine = Engine::offline({}, RATE);
    auto turned = turned_engine.add_listener({}, Quat{0.0f, 0.0f, 1.0f, 0.0f});
    const Frame left = heard(turned_engine, *turned, {5.0f, 0.0f, 0.0f});
    EXPECT_NEAR(left.left, 0.5f, 1e-5f);
    EXPECT_NEAR(left.right, 0.0f, 1e-5f);
}

TEST(Listener, MovesWithTransitions) {
    Engine engine = Engine::offline({}, RATE);
    auto listener = engine.add_listener({}, {});
    auto spatial = engine.main_track().add_spatial_sub_track(*listener, {0.0f, 55.0f, 0.0f},
                                                             {.min_distance = 10.0f, .max_distance = 100.0f});
    auto sound = spatial->play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    EXPECT_NEAR(test::render(engine, 2)[200].left, 0.5f * amplitude_from_db(-30.0f), 1e-5f);
    // A jump next to the source: full level from the next block on.
    listener->set_position({0.0f, 50.0f, 0.0f}, {});
    test::render(engine, 1);
    EXPECT_FLOAT_EQ(test::render(engine, 1)[100].left, 0.5f);
    // Half a second's move back to the start: halfway through, the distance is 30 (−13.3 dB).
    listener->set_position({0.0f, 0.0f, 0.0f}, Tween{.duration = 0.5});
    const std::vector<Frame> out = test::render(engine, 188);
    EXPECT_NEAR(20.0 * std::log10(out[RATE / 4].left / 0.5), -60.0 * 20.0 / 90.0, 0.2);
    EXPECT_NEAR(out.back().left, 0.5f * amplitude_from_db(-30.0f), 1e-5f);
}

TEST(Listener, CapacityIsEnforcedAndFreedOnRemoval) {
    Engine engine = Engine::offline({.capacities = {.listener_capacity = 1}}, RATE);
    auto first = engine.add_listener({}, {});
    ASSERT_TRUE(first.has_value());
    auto second = engine.add_listener({}, {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), TrackError::ListenerLimitReached);
    { auto gone = std::move(*first); }
    test::render(engine, 1);
    EXPECT_TRUE(engine.add_listener({}, {}).has_value());
}

TEST(Listener, TracksKeepTheLastPlaceOfARemovedListener) {
    Engine engine = Engine::offline({}, RATE);
    auto listener = engine.add_listener({0.0f, 0.0f, 0.0f}, {});
    auto spatial = engine.main_track().add_spatial_sub_track(*listener, {0.0f, 1.0f, 0.0f}, {});
    auto sound = spatial->play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    test::render(engine, 1);
    { auto gone = std::move(*listener); }
    EXPECT_FLOAT_EQ(test::render(engine, 2)[200].left, 0.5f);
}

}  // namespace
}  // namespace quillon_mixer
