/*
 * Turns collision shapes into coloured line segments for a debug view.
 * `collect_collider_debug_lines` picks a colour for each collider and passes its world shape to
 * `push_outline`, which draws a circle, a capsule or a polygon by the number of points. Every
 * segment ends up in `push_linear`, which expects a linear colour, so the public functions convert
 * from sRGB first.
 */
#include "quillon/physics_debug.hpp"
#include "quillon_base/math.hpp"

#include <quillon_collision/vec_math.hpp>
#include <quillon_collision/world.hpp>

#include <algorithm>
#include <cmath>

namespace quillon::physics_debug {

namespace {

using quillon_collision::shape::WorldShape;
using quillon_core::color::Rgba;
using quillon_core::transform::Vec2;

constexpr float PI = 3.14159265f;

void push_linear(std::vector<DebugLine>& lines, const Rgba& linear, Vec2 from, Vec2 to) {
    lines.push_back(DebugLine{{from.x, from.y, 0.0f}, {to.x, to.y, 0.0f}, linear, LINE_WIDTH, LINE_FLAG});
}

// A polyline from `start` around `centre`, each next point the first offset turned by
// j × `step` for j = 1 to `segments`.
void push_arc(std::vector<DebugLine>& lines, const Rgba& linear, Vec2 centre, Vec2 offset, int segments, float step) {
    Vec2 previous{centre.x + offset.x, centre.y + offset.y};
    for (int j = 1; j <= segments; ++j) {
        const float angle = static_cast<float>(j) * step;
        // Turns the original offset by the full angle instead of turning the previous point again,
        // so rounding errors do not add up along the arc.
        const Vec2 turned =
            quillon_collision::vec::rotate(offset, quillon::math::cos(angle), quillon::math::sin(angle));
        const Vec2 next{centre.x + turned.x, centre.y + turned.y};
        push_linear(lines, linear, previous, next);
        previous = next;
    }
}

void push_outline(std::vector<DebugLine>& lines, const Rgba& linear, const WorldShape& shape) {
    using namespace quillon_collision::vec;
    const float r = shape.radius;
    // One point is a circle, drawn as 16 segments that start on its right side. At j = 4 the angle
    // is PI / 2, which gives the point (c.x, c.y + r); j = 16 comes back to the start.
    if (shape.count == 1) {
        const Vec2 c = shape.points[0];
        Vec2 previous{c.x + r, c.y + 0.0f};
        for (int j = 1; j <= 16; ++j) {
            const float angle = static_cast<float>(j) * (2.0f * PI) / 16.0f;
            const Vec2 next{c.x + r * quillon::math::cos(angle), c.y + r * quillon::math::sin(angle)};
            push_linear(lines, linear, previous, next);
            previous = next;
        }
    } else if (shape.count == 2) {
        const Vec2 a = shape.points[0];
        const Vec2 b = shape.points[1];
        const Vec2 d = sub(b, a);
        const float len = length(d);
        // The fallback normal is for end points too close together to divide by their distance.
        // The sides then shrink to almost nothing and the two half circles still form a full
        // circle.
        Vec2 n{-1.0f, 0.0f};
        // The unit normal is the axis turned a quarter to the left. For a = (0, 0), b = (4, 0) and
        // r = 1 it is (0, 1), so the sides run along y = 1 and y = -1.
        if (usable_reciprocal(len)) n = {-d.y / len, d.x / len};
        const Vec2 rn = scale(n, r);
        push_linear(lines, linear, add(a, rn), add(b, rn));
        push_linear(lines, linear, sub(a, rn), sub(b, rn));
        // Eight steps of -PI / 8 make a half turn. In the same example the arc at b goes from (4,
        // 1) through (5, 0) to (4, -1), bulging away from a; the arc at a starts from the opposite
        // offset.
        push_arc(lines, linear, b, rn, 8, -PI / 8.0f);
        push_arc(lines, linear, a, neg(rn), 8, -PI / 8.0f);
    } else {
        // Clamped to the array's size so that no index passes its end. With a count of zero the
        // loop does not run, and the modulo below is never taken with zero.
        const std::size_t count = std::min<std::size_t>(shape.count, shape.points.size());
        for (std::size_t i = 0; i < count; ++i) {
            // The modulo joins the last point to the first. The shape's radius plays no part in
            // this outline.
            push_linear(lines, linear, shape.points[i], shape.points[(i + 1) % count]);
        }
    }
}

}  // namespace

void push_debug_line(std::vector<DebugLine>& lines, const Rgba& srgb, float from_x, float from_y, float to_x,
                     float to_y) {
    push_linear(lines, quillon_core::color::srgb_to_linear_rgba(srgb), {from_x, from_y}, {to_x, to_y});
}

// Applies the entity's rotation, then its translation. With a rotation of PI / 2 and a translation
// of (5, 5), the local point (1, 0) becomes (5, 6). An entity that is gone or has no transform
// gives no value.
std::optional<Vec2> local_point_to_world(const quillon_ecs::World& world, quillon_ecs::Entity entity, float x,
                                         float y) {
    if (!world.contains(entity)) return std::nullopt;
    const auto* transform = world.get<quillon_core::transform::Transform2d>(entity);
    if (transform == nullptr) return std::nullopt;
    const float c = quillon::math::cos(transform->rotation);
    const float s = quillon::math::sin(transform->rotation);
    return Vec2{x * c - y * s + transform->translation.x, x * s + y * c + transform->translation.y};
}

void collect_collider_debug_lines(const quillon_ecs::World& world, std::vector<DebugLine>& lines) {
    const auto* collision = world.get_resource<quillon_collision::world::CollisionWorld>();
    if (collision == nullptr) return;
    std::vector<quillon_ecs::Entity> touching;
    touching.reserve(collision->contacts.size() * 2);
    for (const auto& key : collision->contacts.keys()) {
        touching.push_back(key.first);
        touching.push_back(key.second);
    }
    // Sorted for the binary search below. An entity in several contacts was pushed once for each,
    // so duplicates are dropped as well.
    std::sort(touching.begin(), touching.end());
    touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
    const Rgba touching_color = quillon_core::color::srgb_to_linear_rgba(TOUCHING_COLOR);
    const Rgba sensor_color = quillon_core::color::srgb_to_linear_rgba(SENSOR_COLOR);
    const Rgba collider_color = quillon_core::color::srgb_to_linear_rgba(COLLIDER_COLOR);
    for (const auto& [entity, entry] : collision->entries) {
        const bool touches = std::binary_search(touching.begin(), touching.end(), entity);
        // Touching wins over sensor: a sensor in contact gets the touching colour.
        const Rgba& color = touches ? touching_color : entry.sensor ? sensor_color : collider_color;
        push_outline(lines, color, entry.shape);
    }
}

}  // namespace quillon::physics_debug
