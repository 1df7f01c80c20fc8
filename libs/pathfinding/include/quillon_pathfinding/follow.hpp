#pragma once
// Path following: an entity with `PathFollow` walks its translation along way points at
// `speed` world units per second of simulated time, once per fixed step (`follow_paths`,
// in the `Movement` set), passing as many points as the step's distance allows. At the
// last point the component is removed and `PathFollowFinished` announced, both through
// commands, in that order.
//
// Its definition component "PathFollow":
//
//     PathFollow(points: [(0, 0), Vec2(16, 0)], speed: 2.5, cursor: 0)   // cursor optional

#include <quillon_base/expected.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ron/error.hpp>

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_pathfinding::follow {

using quillon_core::transform::Vec2;

/// A route to walk.
struct PathFollow {
    static constexpr std::string_view type_path = "quillon_pathfinding::follow::PathFollow";
    /// The way points, in the space of the entity's `Transform2d` translation.
    std::vector<Vec2> points;
    /// Distance per second of simulated time.
    float speed = 0.0f;
    /// Index of the next point to reach.
    std::uint64_t cursor = 0;

    /// The "path:follow" payload: the point count and points (x, y as f32), the speed, the
    /// cursor (u64 varint).
    static constexpr auto save_fields() {
        return std::tuple{&PathFollow::points, &PathFollow::speed, &PathFollow::cursor};
    }
    friend bool operator==(const PathFollow&, const PathFollow&) = default;
};

/// Observer event (not aimed at an entity): `entity` reached its last point.
struct PathFollowFinished {
    static constexpr std::string_view type_path = "quillon_pathfinding::follow::PathFollowFinished";
    quillon_ecs::Entity entity;
    friend bool operator==(const PathFollowFinished&, const PathFollowFinished&) = default;
};

/// One step of every follower: nothing when the fixed step is not a positive finite
/// number of seconds; a follower with a speed that is not positive finite, or whose
/// cursor is at the end, is left alone. A point at the current position is passed without
/// using distance. Leftover distance after the last point is dropped.
void follow_paths(quillon_ecs::World& world);

/// Reads a "PathFollow" text (only whitespace and comments may follow). A point must be a
/// tuple of exactly two numbers ("a sequence of 2 f32 values").
quillon::Expected<PathFollow, quillon_ron::Error> read_path_follow(std::string_view text);

}  // namespace quillon_pathfinding::follow

template <>
struct quillon_defs::registry::DefFactory<quillon_pathfinding::follow::PathFollow> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
