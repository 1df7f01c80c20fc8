// Path following: movement per fixed step, passing points, finishing with the removal and
// the event, idle followers, and the definition form.
#include "quillon_pathfinding/follow.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillon_pathfinding::follow {
namespace {

using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;

// The observer in FollowScene captures nothing, so it stores what it sees in this world resource.
// The list keeps arrival order and duplicates, which lets a test notice an event sent twice.
struct Finished {
    static constexpr std::string_view type_path = "quillon_pathfinding::follow::Finished";
    std::vector<Entity> entities;
};

// A world prepared for follow_paths: the step length comes from SimulationTime, and finish events
// are recorded in Finished. The default step is half a second, so a speed of 2 covers one unit per
// step.
struct FollowScene {
    World world;
    explicit FollowScene(quillon_core::Duration step = quillon_core::Duration::from_millis(500)) {
        world.insert_resource(quillon_core::time::SimulationTime{0, step, {}});
        world.insert_resource(Finished{});
        world.add_observer<PathFollowFinished>(
            "finished", [](World& w, const quillon_ecs::Trigger<PathFollowFinished>& t) {
                // Checked inside the observer because the order shows only there; after the flush
                // both the removal and the event are done.
                EXPECT_FALSE(w.has<PathFollow>(t.event.entity)) << "the event follows the removal";
                w.resource_mut<Finished>().entities.push_back(t.event.entity);
            });
    }
    Entity spawn(PathFollow follow, Vec2 at = {}) { return world.spawn(Transform2d{at, 0, {1, 1}}, std::move(follow)); }
    // Commands are flushed before returning, so work queued during the step has taken effect when
    // a test looks at the world.
    void step() {
        follow_paths(world);
        world.flush_commands();
    }
    // The result of get is dereferenced unchecked, so the entity must have a Transform2d.
    Vec2 at(Entity e) { return world.get<Transform2d>(e)->translation; }
    const std::vector<Entity>& finished() { return world.resource<Finished>().entities; }
};

TEST(FollowPaths, PassesPointsAsTheStepsDistanceAllows) {
    FollowScene s;
    // At 1 unit per step the 4 units of this path take four steps, ending at (1, 0), (1, 1), (1,
    // 2) and (1, 3).
    const Entity walker = s.spawn(PathFollow{{{0, 0}, {1, 0}, {1, 3}}, 2, 0});
    s.step();
    EXPECT_EQ(s.at(walker), (Vec2{1, 0})) << "the first point costs nothing, the second uses the whole step";
    // The cursor is the index of the next point to reach: points 0 and 1 are passed, {1, 3} at
    // index 2 is ahead.
    EXPECT_EQ(s.world.get<PathFollow>(walker)->cursor, 2u);
    s.step();
    EXPECT_EQ(s.at(walker), (Vec2{1, 1}));
    EXPECT_TRUE(s.finished().empty());
    s.step();
    s.step();
    EXPECT_EQ(s.at(walker), (Vec2{1, 3})) << "ends exactly on the last point";
    EXPECT_FALSE(s.world.has<PathFollow>(walker));
    EXPECT_EQ(s.finished(), std::vector<Entity>{walker});
    s.step();
    EXPECT_EQ(s.finished().size(), 1u) << "once";
}

TEST(FollowPaths, MovesAlongTheDirectionOfTheNextPoint) {
    FollowScene s(quillon_core::Duration::from_secs(1));
    // One unit of travel towards a point 5 units away, so x gains 3 / 5 and y gains 4 / 5.
    const Entity walker = s.spawn(PathFollow{{{3, 4}}, 1, 0});
    s.step();
    EXPECT_FLOAT_EQ(s.at(walker).x, 0.6f);
    EXPECT_FLOAT_EQ(s.at(walker).y, 0.8f);
}

TEST(FollowPaths, IdleFollowersAreLeftAlone) {
    FollowScene s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: no points, a cursor already past the single point, then speeds of zero, below
    // zero, NaN and infinity. They start at (1, 1), so a jump to the origin would show as well as
    // a step towards (5, 0).
    const std::vector<PathFollow> idle{
        {{}, 2, 0},        {{{5, 0}}, 2, 1},   {{{5, 0}}, 0, 0},
        {{{5, 0}}, -1, 0}, {{{5, 0}}, nan, 0}, {{{5, 0}}, std::numeric_limits<float>::infinity(), 0},
    };
    std::vector<Entity> entities;
    for (const PathFollow& follow : idle) entities.push_back(s.spawn(follow, {1, 1}));
    // Its path and speed are fit for walking; the absent Transform2d alone keeps it idle.
    const Entity bodiless = s.world.spawn(PathFollow{{{5, 0}}, 2, 0});
    s.step();
    for (std::size_t i = 0; i < idle.size(); ++i) {
        EXPECT_EQ(s.at(entities[i]), (Vec2{1, 1})) << i;
        EXPECT_TRUE(s.world.has<PathFollow>(entities[i])) << i;
    }
    EXPECT_EQ(*s.world.get<PathFollow>(bodiless), (PathFollow{{{5, 0}}, 2, 0})) << "no Transform2d: never moves";
    // A cursor at the end of its path counts as idle, not as finished: the component stays and no
    // event is sent.
    EXPECT_TRUE(s.finished().empty());
}

TEST(FollowPaths, NothingMovesWithoutAPositiveStep) {
    FollowScene s(quillon_core::Duration{});
    const Entity walker = s.spawn(PathFollow{{{5, 0}}, 2, 0});
    s.step();
    EXPECT_EQ(s.at(walker), (Vec2{0, 0}));
}

TEST(PathFollowDefinition, ReadsPointsSpeedAndCursor) {
    // A point may be a bare pair or a named Vec2, whole numbers are read as floats, and an omitted
    // cursor becomes 0.
    EXPECT_EQ(read_path_follow("(points: [(0, 0), Vec2(1.5, -2)], speed: 3)").value(),
              (PathFollow{{{0, 0}, {1.5f, -2}}, 3, 0}));
    // The type name is optional and the fields may come in another order. A cursor beyond the list
    // is read as it stands, without a range check.
    EXPECT_EQ(read_path_follow("PathFollow(speed: 1, cursor: 4, points: [])").value(), (PathFollow{{}, 1, 4}));
}

TEST(PathFollowDefinition, Refusals) {
    // The path locates the error within the value: "." is the value itself, and points[0][1] is
    // the second coordinate of the first point.
    struct Case {
        const char* text;
        const char* message;
        const char* path;
    };
    const Case cases[] = {
        {"(points: [])", "Unexpected missing field named `speed` in `PathFollow`", "."},
        {"(speed: 1)", "Unexpected missing field named `points` in `PathFollow`", "."},
        {"(points: [(1)], speed: 1)", "Expected a sequence of 2 f32 values but found one element instead", "points[0]"},
        {"(points: [(0, 0), (1, 2, 3)], speed: 1)", "Expected a sequence of 2 f32 values but found 3 elements instead",
         "points[1]"},
        {"(points: [Point(1, 2)], speed: 1)", "Expected struct `Vec2` but found `Point`", "points[0]"},
        {"(points: [(1, x)], speed: 1)", "Expected float", "points[0][1]"},
        {"(points: [], speed: 1, speed: 2)", "Unexpected duplicate field named `speed` in `PathFollow`", "."},
        {"(points: [], speed: 1, loop: true)",
         "Unexpected field named `loop` in `PathFollow`, expected one of `points`, `speed`, or `cursor` instead",
         "loop"},
        {"Route(points: [], speed: 1)", "Expected struct `PathFollow` but found `Route`", "."},
        {"(points: [], speed: 1) 5", "Non-whitespace trailing characters", "."},
    };
    for (const Case& c : cases) {
        const auto read = read_path_follow(c.text);
        // Stops the test here on a successful read, since the lines below need an error to look
        // at.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.message) << c.text;
        EXPECT_EQ(read.error().path, c.path) << c.text;
    }
}

}  // namespace
}  // namespace quillon_pathfinding::follow
