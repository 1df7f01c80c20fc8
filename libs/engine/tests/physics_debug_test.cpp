// Physics debug lines: the outlines of the collision world's colliders, their colours,
// and the two helpers.
#include "quillon/physics_debug.hpp"

#include <quillon_collision/world.hpp>
#include <quillon_core/transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quillon::physics_debug;
using quillon_collision::Collider;
using quillon_collision::world::CollisionWorld;
using quillon_collision::world::update_collisions;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;
namespace shape = quillon_collision::shape;

// Checks the line lists drawn for colliders against hand-worked points. Most tests spawn
// colliders, call `update_collisions` to fill the `CollisionWorld`, and then collect the lines
// from it; without that call there is nothing to draw. The order of the lines is part of what is
// tested, since points are looked up by index. The last test covers the two helpers, which need no
// collision world.
Transform2d at(float x, float y) { return Transform2d{.translation = {x, y}}; }

// x and y allow for rounding in the trigonometry; z must be exactly 0 because the lines are flat.
void expect_point(const std::array<float, 3>& p, float x, float y) {
    EXPECT_NEAR(p[0], x, 1e-5f);
    EXPECT_NEAR(p[1], y, 1e-5f);
    EXPECT_EQ(p[2], 0.0f);
}

// `update_collisions` is left out on purpose: a `Collider` component alone draws nothing.
TEST(PhysicsDebug, NothingWithoutACollisionWorld) {
    World world;
    world.spawn(Collider{.shape = shape::Circle{1}});
    std::vector<DebugLine> lines;
    collect_collider_debug_lines(world, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(PhysicsDebug, ACircleIsSixteenGreenSegmentsCounterClockwise) {
    World world;
    world.spawn(Collider{.shape = shape::Circle{2}}, at(3, 4));
    update_collisions(world);
    std::vector<DebugLine> lines;
    collect_collider_debug_lines(world, lines);
    ASSERT_EQ(lines.size(), 16u);
    // The outline starts at angle 0, which is (3 + 2, 4). Each segment covers 22.5 degrees, so the
    // fourth ends at 90 degrees, at (3, 4 + 2), and the sixteenth closes the circle.
    expect_point(lines[0].from, 5, 4);
    expect_point(lines[3].to, 3, 6);  // a quarter turn on
    expect_point(lines[15].to, 5, 4);
    // Compared exactly, since neighbouring segments must share their end point without a gap.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].from, lines[i - 1].to);
    for (const DebugLine& line : lines) {
        EXPECT_EQ(line.width, 1.5f);
        EXPECT_EQ(line.depth_mode, 1);
        // Lines carry linear colour: 0.0732, 0.7874 and 0.1329 are sRGB 0.3, 0.9 and 0.4. Alpha is
        // not converted and stays 0.9.
        EXPECT_NEAR(line.color[0], 0.0732f, 1e-4f);
        EXPECT_NEAR(line.color[1], 0.7874f, 1e-4f);
        EXPECT_NEAR(line.color[2], 0.1329f, 1e-4f);
        EXPECT_EQ(line.color[3], 0.9f);
    }
}

TEST(PhysicsDebug, ACapsuleIsTwoSidesAndTwoCaps) {
    World world;
    world.spawn(Collider{.shape = shape::Capsule{5, 1}}, at(0, 5));
    update_collisions(world);
    std::vector<DebugLine> lines;
    collect_collider_debug_lines(world, lines);
    ASSERT_EQ(lines.size(), 18u);
    expect_point(lines[0].from, -1, 0);
    expect_point(lines[0].to, -1, 10);
    expect_point(lines[1].from, 1, 0);
    expect_point(lines[1].to, 1, 10);
    expect_point(lines[2].from, -1, 10);  // the cap around (0, 10)
    expect_point(lines[5].to, 0, 11);
    expect_point(lines[9].to, 1, 10);
    expect_point(lines[10].from, 1, 0);  // the cap around (0, 0)
    expect_point(lines[13].to, 0, -1);
    expect_point(lines[17].to, -1, 0);
}

TEST(PhysicsDebug, TouchingWinsOverSensorAndPolygonsDrawTheirEdges) {
    World world;
    const Entity sensor = world.spawn(Collider{.shape = shape::Rect{{1, 1}}}, at(0, 0), quillon_collision::Sensor{});
    // The rectangles reach 1 to each side of their centre, so at a distance of 1.5 this one
    // overlaps the sensor; the one at x = 20 touches nothing.
    world.spawn(Collider{.shape = shape::Rect{{1, 1}}}, at(1.5f, 0));
    world.spawn(Collider{.shape = shape::Rect{{1, 1}}}, at(20, 0), quillon_collision::Sensor{});
    update_collisions(world);
    // The second entity's handle was not kept, so it is rebuilt from index 1 and generation 0, the
    // second spawn in a new world.
    ASSERT_NE(world.resource<CollisionWorld>().contact(sensor, Entity::from_parts(1, 0)), nullptr);
    std::vector<DebugLine> lines;
    collect_collider_debug_lines(world, lines);
    ASSERT_EQ(lines.size(), 12u);
    const auto red = quillon_core::color::srgb_to_linear_rgba(TOUCHING_COLOR);
    const auto yellow = quillon_core::color::srgb_to_linear_rgba(SENSOR_COLOR);
    std::size_t reds = 0;
    std::size_t yellows = 0;
    for (const DebugLine& line : lines) {
        reds += line.color == red;
        yellows += line.color == yellow;
    }
    // Two touching rectangles with 4 edges each. The sensor among them counts as red, which leaves
    // only the distant sensor's 4 edges yellow.
    EXPECT_EQ(reds, 8u) << "the touching sensor is red";
    EXPECT_EQ(yellows, 4u);
    // Entries are drawn in entity order; each rectangle from its first corner around.
    const auto& entries = world.resource<CollisionWorld>().entries;
    const auto& first_shape = entries.values()[0].shape;
    expect_point(lines[0].from, first_shape.points[0].x, first_shape.points[0].y);
    // The fourth edge ends where the first began, so the outline is closed.
    expect_point(lines[3].to, first_shape.points[0].x, first_shape.points[0].y);
}

TEST(PhysicsDebug, HelpersConvertColoursAndUseTheLocalTransformOnly) {
    std::vector<DebugLine> lines;
    push_debug_line(lines, {0.5f, 0.0f, 1.0f, 0.25f}, 1, 2, 3, 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (std::array<float, 3>{1, 2, 0}));
    EXPECT_EQ(lines[0].to, (std::array<float, 3>{3, 4, 0}));
    EXPECT_EQ(lines[0].color, quillon_core::color::srgb_to_linear_rgba(0.5f, 0.0f, 1.0f, 0.25f));
    EXPECT_EQ(lines[0].width, 1.5f);

    World world;
    const Entity e = world.spawn(Transform2d{.translation = {10, 5}, .rotation = 1.5707964f, .scale = {2, 2}});
    // Rotation and translation apply but scale does not: (1, 0) turned by 90 degrees is (0, 1),
    // and adding (10, 5) gives (10, 6). With the scale of 2 it would be (10, 7).
    const auto point = local_point_to_world(world, e, 1, 0);
    ASSERT_TRUE(point.has_value());
    EXPECT_NEAR(point->x, 10.0f, 1e-5f);
    EXPECT_NEAR(point->y, 6.0f, 1e-5f);
    // An entity without a transform gives no point, and neither does a despawned one below.
    EXPECT_FALSE(local_point_to_world(world, world.spawn(), 1, 0).has_value());
    world.despawn(e);
    EXPECT_FALSE(local_point_to_world(world, e, 1, 0).has_value());
}

}  // namespace
