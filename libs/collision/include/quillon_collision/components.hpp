#pragma once
// The components of collision and the events of its pairs.
//
// `Collider` gives an entity one shape, placed relative to the entity: a point p of the
// shape lands at T(R(p) + offset), R the collider's own rotation and T the entity's world
// transform. `CollisionLayers` puts a collider on some of 32 layers and says which layers
// it accepts; `Sensor` marks a collider whose contacts are reported but never pushed
// apart. The collision system (world.hpp) triggers `CollisionStarted` and
// `CollisionEnded` as global events when a pair begins or stops touching.

#include "quillon_collision/shape.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>

#include <cstdint>
#include <string_view>
#include <tuple>

namespace quillon_collision {

using quillon_core::transform::Vec2;

/// One 2D collision shape on an entity. A plain value of fixed size; a collider inserted
/// by code is not checked on insertion (the collision system checks it, see world.hpp).
struct Collider {
    static constexpr std::string_view type_path = "quillon_collision::Collider";

    /// The shape in the collider's own frame.
    shape::ColliderShape shape{};
    /// The collider's origin in the entity's local frame (the entity's transform scales
    /// and rotates it, the collider's `rotation` does not).
    Vec2 offset{};
    /// Radians: a point (x, y) of the shape becomes (x·cos r − y·sin r, x·sin r + y·cos r)
    /// before the offset is added.
    float rotation = 0.0f;

    /// Equal when the shapes, offsets and rotations are (floats by value: NaN never is).
    friend bool operator==(const Collider&, const Collider&) = default;
};

/// The layers a collider belongs to and the layers it accepts contacts with. An entity
/// without the component counts as the default value.
struct CollisionLayers {
    static constexpr std::string_view type_path = "quillon_collision::CollisionLayers";

    /// Bit k set: the collider is on layer k. Default: layer 0 only.
    std::uint32_t layers = 1;
    /// The layers the collider accepts. Default: all 32.
    std::uint32_t mask = 0xFFFF'FFFFu;

    /// The save payload's fields: `layers`, then `mask`, each a u32 varint.
    static constexpr auto save_fields() { return std::tuple{&CollisionLayers::layers, &CollisionLayers::mask}; }
    friend bool operator==(const CollisionLayers&, const CollisionLayers&) = default;
};

/// Marks a collider whose contacts carry the sensor flag: they are detected and reported,
/// and the physics step leaves them out.
struct Sensor {
    static constexpr std::string_view type_path = "quillon_collision::Sensor";
    /// The save payload is empty.
    static constexpr auto save_fields() { return std::tuple{}; }
    friend bool operator==(const Sensor&, const Sensor&) = default;
};

/// True when each collider accepts the other: `a.mask & b.layers` and `b.mask & a.layers`
/// are both non-zero.
constexpr bool layers_interact(const CollisionLayers& a, const CollisionLayers& b) {
    return (a.mask & b.layers) != 0 && (b.mask & a.layers) != 0;
}

/// A pair began touching in the last collision update. `first` is the smaller entity.
struct CollisionStarted {
    static constexpr std::string_view type_path = "quillon_collision::CollisionStarted";
    quillon_ecs::Entity first;
    quillon_ecs::Entity second;
    /// Either collider carries `Sensor`.
    bool sensor = false;
    friend bool operator==(const CollisionStarted&, const CollisionStarted&) = default;
};

/// A pair stopped touching in the last collision update. `first` is the smaller entity.
struct CollisionEnded {
    static constexpr std::string_view type_path = "quillon_collision::CollisionEnded";
    quillon_ecs::Entity first;
    quillon_ecs::Entity second;
    /// The sensor flag of the contact when it was last confirmed.
    bool sensor = false;
    friend bool operator==(const CollisionEnded&, const CollisionEnded&) = default;
};

}  // namespace quillon_collision
