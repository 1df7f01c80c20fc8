/*
 * Moves entities along their lists of points and reads such routes from RON text. Each run of
 * follow_paths turns speed and the simulation step into a distance and spends it from point to
 * point, with the cursor naming the next point to reach. The run that reaches the last point
 * queues the removal of the component and a PathFollowFinished event.
 */
#include "quillon_pathfinding/follow.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/commands.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_ron/schema.hpp>

#include <cmath>

namespace quillon_pathfinding::follow {

namespace {

constexpr std::string_view POINT_EXPECTATION = "a sequence of 2 f32 values";

// A point: a tuple of exactly two numbers, optionally named `Vec2`.
void read_point(quillon_ron::Reader& reader, Vec2& out) {
    if (!reader.begin_tuple("Vec2", true)) return;
    float values[2] = {0.0f, 0.0f};
    std::uint64_t count = 0;
    while (reader.next_element()) {
        // Extra elements are skipped but still counted, so the error can report the real length:
        // (1, 2, 3, 4) gives a count of 4.
        if (count < 2) {
            values[count] = reader.read_f32();
        } else {
            reader.skip_value();
        }
        ++count;
        if (!reader.ok()) return;
    }
    if (!reader.ok()) return;
    if (count != 2) {
        quillon_ron::Error error = quillon_ron::Error::of(quillon_ron::ErrorCode::ExpectedDifferentLength);
        error.expected = std::string(POINT_EXPECTATION);
        error.count = count;
        reader.fail_at(reader.offset() - 1, std::move(error));  // at the closing parenthesis
        return;
    }
    // Written only once both numbers have been read, so a failed read leaves the caller's point as
    // it was.
    out = {values[0], values[1]};
}

// Replaces the contents of `out`. A bad point ends the reading without being added, while the
// points before it stay in `out`, so the caller must look at the reader's state. An empty list is
// accepted and gives a route that follow_paths passes over.
void read_points(quillon_ron::Reader& reader, std::vector<Vec2>& out) {
    out.clear();
    if (!reader.begin_list()) return;
    while (reader.next_element()) {
        Vec2 point;
        read_point(reader, point);
        if (!reader.ok()) return;
        out.push_back(point);
    }
}

// NaN has to be ruled out as well as zero and negatives, since it would slip through a plain
// `value <= 0` test.
bool positive_finite(float value) { return std::isfinite(value) && value > 0.0f; }

}  // namespace

// Only the cursor may be left out of the text. Speed is not range-checked here; follow_paths tests
// it on each run.
constexpr auto ron_schema(quillon_ron::Tag<PathFollow>) {
    using namespace quillon_ron;
    return record<PathFollow>("PathFollow", field_with<&PathFollow::points, read_points>("points"),
                              field<&PathFollow::speed>("speed"), field<&PathFollow::cursor>("cursor", with_default));
}

quillon::Expected<PathFollow, quillon_ron::Error> read_path_follow(std::string_view text) {
    return quillon_ron::read<PathFollow>(text);
}

// With speed 10 and a step of 0.5 s the budget is 5: an entity at (0, 0) with points (3, 0) and
// (10, 0) reaches the first, has 2 left and stops at (5, 0) with cursor 1.
void follow_paths(quillon_ecs::World& world) {
    const float dt = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();
    if (!positive_finite(dt)) return;
    quillon_ecs::Commands commands = world.commands();
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<quillon_core::transform::Transform2d>,
                            quillon_ecs::Mut<PathFollow>>
        followers;
    followers.for_each(world,
                       [&](quillon_ecs::Entity entity, quillon_ecs::Mut<quillon_core::transform::Transform2d> transform,
                           quillon_ecs::Mut<PathFollow> follow) {
                           // This also keeps the first `points[cursor]` in bounds. An empty route
                           // or a cursor already at the end is left alone without an event.
                           if (!positive_finite(follow->speed) || follow->cursor >= follow->points.size()) return;
                           float budget = follow->speed * dt;
                           bool finished = false;
                           while (budget > 0.0f) {
                               const Vec2 target = follow->points[follow->cursor];
                               Vec2& at = transform.write().translation;
                               const float dx = target.x - at.x;
                               const float dy = target.y - at.y;
                               const float length = std::sqrt(dx * dx + dy * dy);
                               // A point the entity already stands on has length 0 and is taken
                               // here at no cost, so the division below does not meet a zero
                               // length.
                               if (budget >= length) {
                                   // Taking over the target itself, rather than adding a step,
                                   // lands on the point without rounding error.
                                   at = target;
                                   PathFollow& route = follow.write();
                                   ++route.cursor;
                                   budget -= length;
                                   if (route.cursor == route.points.size()) {
                                       finished = true;
                                       break;
                                   }
                               } else {
                                   at.x += (dx / length) * budget;
                                   at.y += (dy / length) * budget;
                                   break;
                               }
                           }
                           if (finished) {
                               // The query is still walking entities that hold this component, so
                               // the change goes through commands. The removal is queued ahead of
                               // the event.
                               commands.entity(entity).remove<PathFollow>();
                               commands.trigger(PathFollowFinished{entity});
                           }
                       });
}

}  // namespace quillon_pathfinding::follow

namespace quillon_defs::registry {

// The text is read straight into the component, with no separate def type as NavGrid has. A read
// error is handed on unchanged.
FactoryResult DefFactory<quillon_pathfinding::follow::PathFollow>::build(const ComponentEntry& entry,
                                                                         const RefContext&) {
    auto follow = read_component_text<quillon_pathfinding::follow::PathFollow>(entry);
    if (!follow) return quillon::unexpected(std::move(follow).error());
    return BuiltComponent(std::move(*follow));
}

}  // namespace quillon_defs::registry
