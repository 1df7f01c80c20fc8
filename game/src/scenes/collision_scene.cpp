/*
 * Moves shapes through the collision world without letting them pass into solid ones, and bounces
 * the scene's movers off what they hit. Each tick reads a mover's velocity, turns it into a motion
 * for the step and hands it to move_and_slide, which first pushes the shape out of overlaps and
 * then sweeps it forward, asking time_of_hit for the first obstacle and sliding along it. The
 * returned offset goes to the entity's transform and the first contact normal turns its velocity.
 * Shapes are read from CollisionWorld and are not changed here.
 */
#include "quillon_demo/collision_scene.hpp"

#include "log_targets.hpp"

#include "quillon_demo/scene_content.hpp"

#include <quillon_base/log.hpp>
#include <quillon_collision/narrow.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>

#include <cmath>
#include <optional>
#include <utility>

namespace quillon_demo::collision {

namespace {

using quillon_collision::narrow::shape_contact;
using quillon_collision::shape::translate_shape;
using quillon_collision::shape::WorldShape;
using quillon_collision::world::CollisionWorld;
using quillon_collision::world::OverlapFilter;
using quillon_core::transform::Vec2;
using quillon_spatial::tree::Bounds;

Vec2 scaled(Vec2 v, float k) { return {v.x * k, v.y * k}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

Bounds bounds_of(const WorldShape& shape) {
    return {shape.bounds.min_x, shape.bounds.min_y, shape.bounds.max_x, shape.bounds.max_y};
}

// The earliest time along `motion` (0 to 1) at which `shape` touches `obstacle`, if any.
std::optional<float> time_of_hit(const WorldShape& shape, const WorldShape& obstacle, Vec2 motion) {
    // Each step moves by the gap divided by the closing speed along the normal. With a motion of
    // (40, 0), a normal of (1, 0) and a gap of 10, t grows by 10 / 40 = 0.25. Another measurement
    // follows at the new place, as the nearest features may have changed.
    float t = 0.0f;
    for (int step = 0; step < ADVANCEMENT_LIMIT; ++step) {
        const auto contact = shape_contact(translate_shape(shape, motion.x * t, motion.y * t), obstacle);
        // The normal points from the mover toward the obstacle.
        const float approach = dot(motion, contact.normal);
        // This test comes before the distance test, so a shape that already touches an obstacle
        // but moves along it or away from it gets no hit. Otherwise a slide along a wall would
        // stop at once.
        if (approach <= 0.0f) return std::nullopt;
        if (contact.separation <= CONTACT_DISTANCE) return t;
        t += contact.separation / approach;
        if (t > 1.0f) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Returns the offset to apply, not a new position, and changes nothing in the world. Contact
// normals in the result point from the obstacle toward the mover, opposite to those of
// shape_contact. Push-out contacts come before sweep contacts, and one entity may appear more than
// once.
MoveResult move_and_slide(const quillon_ecs::World& world, quillon_ecs::Entity self, const WorldShape& shape,
                          Vec2 motion) {
    const auto& collisions = world.resource<CollisionWorld>();
    // The mover is left out because its own shape would otherwise count as an overlap. Sensors are
    // left out so that they do not block movement.
    const OverlapFilter filter{.exclude = self, .mask = 0xFFFF'FFFFu, .include_sensors = false};
    MoveResult result;

    for (int pass = 0; pass < PASS_LIMIT; ++pass) {
        const WorldShape moved = translate_shape(shape, result.offset.x, result.offset.y);
        std::optional<std::pair<quillon_ecs::Entity, quillon_collision::narrow::ShapeContact>> deepest;
        for (const auto& candidate : collisions.overlaps(bounds_of(moved), filter)) {
            const auto contact = shape_contact(moved, candidate.entry->shape);
            // The bounds query gives candidates only; a negative separation is what proves a real
            // overlap.
            if (contact.separation >= 0.0f) continue;
            if (!deepest || contact.separation < deepest->second.separation) deepest.emplace(candidate.entity, contact);
        }
        // One overlap is resolved per pass, the deepest first, because pushing out of it can also
        // clear or create others. The loop ends early once nothing overlaps.
        if (!deepest) break;
        const Vec2 normal = scaled(deepest->second.normal, -1.0f);
        result.contacts.push_back({deepest->first, normal});
        // Separation is negative here, so a depth of 2 gives a push of 2 + SKIN, which leaves a
        // small gap instead of exact contact.
        const float push = -deepest->second.separation + SKIN;
        result.offset = {result.offset.x - deepest->second.normal.x * push,
                         result.offset.y - deepest->second.normal.y * push};
    }

    // A NaN or infinite motion would spread into the offset and from there into the transform. It
    // is dropped only now, so the push-out above still takes effect.
    if (!std::isfinite(motion.x) || !std::isfinite(motion.y)) motion = {0.0f, 0.0f};
    Vec2 remaining = motion;
    for (int sweep = 0; sweep < PASS_LIMIT; ++sweep) {
        const float length_squared = dot(remaining, remaining);
        if (length_squared == 0.0f) break;
        const float length = std::sqrt(length_squared);
        if (length <= MIN_MOTION) break;
        const WorldShape placed = translate_shape(shape, result.offset.x, result.offset.y);
        Bounds swept = bounds_of(placed);
        const Bounds ahead = bounds_of(translate_shape(placed, remaining.x, remaining.y));
        // The union of the start and end boxes covers the whole straight path, so an obstacle
        // between the two is found as well.
        swept = {std::min(swept.min_x, ahead.min_x), std::min(swept.min_y, ahead.min_y),
                 std::max(swept.max_x, ahead.max_x), std::max(swept.max_y, ahead.max_y)};

        std::optional<std::pair<float, ContactRecord>> earliest;
        for (const auto& candidate : collisions.overlaps(swept, filter)) {
            const auto t = time_of_hit(placed, candidate.entry->shape, remaining);
            // On equal times the candidate found first is kept.
            if (!t || (earliest && *t >= earliest->first)) continue;
            const auto contact =
                shape_contact(translate_shape(placed, remaining.x * *t, remaining.y * *t), candidate.entry->shape);
            earliest.emplace(*t, ContactRecord{candidate.entity, scaled(contact.normal, -1.0f)});
        }
        if (!earliest) {
            result.offset = {result.offset.x + remaining.x, result.offset.y + remaining.y};
            break;
        }
        result.contacts.push_back(earliest->second);
        // SKIN is a distance while t is a fraction of the remaining motion, hence the division by
        // length. The clamp keeps a hit closer than SKIN from moving the shape backward.
        const float t = std::max(earliest->first - SKIN / length, 0.0f);
        result.offset = {result.offset.x + remaining.x * t, result.offset.y + remaining.y * t};
        remaining = scaled(remaining, 1.0f - t);
        const Vec2 n = earliest->second.normal;
        const float d = dot(remaining, n);
        // Only the part that runs into the surface is removed. A remainder of (3, 4) against the
        // normal (0, -1) gives d = -4 and leaves (3, 0), which the next sweep follows.
        if (d < 0.0f) remaining = {remaining.x - n.x * d, remaining.y - n.y * d};
    }
    return result;
}

void spawn_collision_scene(quillon_ecs::World& world) { scenes::spawn_scene_defs(world, "CollisionScene"); }

void tick(quillon_ecs::World& world) {
    const float dt = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();
    // Velocities are copied out first, so transforms and movers are written after the query has
    // finished.
    std::vector<std::pair<quillon_ecs::Entity, std::array<float, 2>>> movers;
    quillon_ecs::QueryState<quillon_ecs::Entity, const CollisionMover> query;
    query.for_each(world, [&](quillon_ecs::Entity entity, const CollisionMover& mover) {
        movers.emplace_back(entity, mover.velocity);
    });
    for (const auto& [entity, velocity] : movers) {
        const WorldShape* shape = world.resource<quillon_collision::world::CollisionWorld>().shape(entity);
        // A mover without a shape in the collision world stays where it is and keeps its velocity.
        if (shape == nullptr) continue;
        const MoveResult moved = move_and_slide(world, entity, *shape, {velocity[0] * dt, velocity[1] * dt});
        if (auto* transform = world.get_mut<quillon_core::transform::Transform2d>(entity)) {
            transform->translation.x += moved.offset.x;
            transform->translation.y += moved.offset.y;
        }
        if (moved.contacts.empty()) continue;
        const Vec2 n = moved.contacts.front().normal;
        const float along = velocity[0] * n.x + velocity[1] * n.y;
        // Mirrors the velocity at the surface and keeps its speed: (30, 10) against the normal
        // (-1, 0) has along = -30 and becomes (-30, 10). The copied velocity is used, not the
        // shortened motion, so sliding costs no speed.
        world.get_mut<CollisionMover>(entity)->velocity = {velocity[0] - 2.0f * along * n.x,
                                                           velocity[1] - 2.0f * along * n.y};
    }
}

void log_started(quillon_ecs::World&, const quillon_ecs::Trigger<quillon_collision::CollisionStarted>& trigger) {
    // Contacts between solid shapes raise the same event and are not logged.
    if (!trigger.event.sensor) return;
    quillon::log::info(COLLISION_LOG, "trigger: {} entered {}", trigger.event.first, trigger.event.second);
}

}  // namespace quillon_demo::collision
