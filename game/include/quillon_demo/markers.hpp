#pragma once
// The small components that the demo's scene definitions give their entities: eleven unit
// markers (eight name a scene, three an actor of a scene), the 3D scene's `Scene3d`
// marker, `CollisionMover` (a velocity) and `PrototypeLink` (a reference to another
// definition). Each is read from its definition component text by its factory:
//
//     "CameraPlayer": CameraPlayer          // a marker: its bare name or ()
//     "CollisionMover": (velocity: (80.0, 0.0))
//     "PrototypeLink": (target: "core:rover")

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <string_view>
#include <tuple>

namespace quillon_demo::detail {

/// The factory of a unit marker: its bare name or `()`, nothing after it.
template <typename Marker>
quillon_defs::registry::FactoryResult build_marker(const quillon_defs::registry::ComponentEntry& entry) {
    auto marker = quillon_defs::registry::read_component_text<Marker>(entry);
    if (!marker) return quillon::unexpected(std::move(marker).error());
    return quillon_defs::registry::BuiltComponent(Marker{});
}

}  // namespace quillon_demo::detail

// Declares a unit marker `Name` in `ns` with its type path, its RON form and its factory.
#define QUILLON_DEMO_MARKER(ns, Name)                                                                   \
    namespace quillon_demo::ns {                                                                        \
    struct Name {                                                                                       \
        static constexpr std::string_view type_path = "quillon_demo::" #ns "::" #Name;                  \
        static constexpr auto save_fields() { return std::tuple{}; }                                    \
        friend bool operator==(const Name&, const Name&) = default;                                     \
    };                                                                                                  \
    constexpr auto ron_schema(quillon_ron::Tag<Name>) { return quillon_ron::unit_struct<Name>(#Name); } \
    }                                                                                                   \
    template <>                                                                                         \
    struct quillon_defs::registry::DefFactory<quillon_demo::ns::Name> {                                 \
        static FactoryResult build(const ComponentEntry& entry, const RefContext&) {                    \
            return quillon_demo::detail::build_marker<quillon_demo::ns::Name>(entry);                   \
        }                                                                                               \
    };

/// Marks the definitions the 3D scene spawns when it is entered.
QUILLON_DEMO_MARKER(mesh3d, Scene3d)
/// Marks the collision scene's definitions.
QUILLON_DEMO_MARKER(collision, CollisionScene)
/// Marks the physics scene's definitions.
QUILLON_DEMO_MARKER(physics, PhysicsScene)
/// Marks the tiles scene's definitions.
QUILLON_DEMO_MARKER(tilemap, TilesScene)
/// Marks the pathfind scene's definitions.
QUILLON_DEMO_MARKER(pathfind, PathScene)
/// Marks the particles scene's definitions.
QUILLON_DEMO_MARKER(particles, ParticlesScene)
/// Marks the camera scene's definitions.
QUILLON_DEMO_MARKER(camera, CameraScene)
/// The camera scene's player: its spawn and its system find the player by it.
QUILLON_DEMO_MARKER(camera, CameraPlayer)
/// Marks the sprites scene's definitions.
QUILLON_DEMO_MARKER(sprites, SpritesScene)
/// The rover tree's spinning, switchable entities.
QUILLON_DEMO_MARKER(sprites, Rover)
/// Marks the tweens scene's definitions.
QUILLON_DEMO_MARKER(tweens, TweensScene)
/// A coin of the tweens scene.
QUILLON_DEMO_MARKER(tweens, TweensCoin)

#undef QUILLON_DEMO_MARKER

namespace quillon_demo::collision {

/// Gives an entity of the collision scene a velocity, in world units per second.
struct CollisionMover {
    static constexpr std::string_view type_path = "quillon_demo::collision::CollisionMover";
    /// x, then y; required, written as a pair `(x, y)`.
    std::array<float, 2> velocity{0.0f, 0.0f};
    /// Saved as the two floats: a wall hit changes the velocity.
    static constexpr auto save_fields() { return std::tuple{&CollisionMover::velocity}; }
    friend bool operator==(const CollisionMover&, const CollisionMover&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<CollisionMover>) {
    using namespace quillon_ron;
    return record<CollisionMover>("CollisionMover", field<&CollisionMover::velocity>("velocity"));
}

}  // namespace quillon_demo::collision

namespace quillon_demo {

/// Ties an entity to a definition; every link a factory returns is resolved.
struct PrototypeLink {
    static constexpr std::string_view type_path = "quillon_demo::PrototypeLink";
    /// Any definition of the loaded set; required.
    quillon_defs::DefRef target;
    friend bool operator==(const PrototypeLink&, const PrototypeLink&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<PrototypeLink>) {
    using namespace quillon_ron;
    return record<PrototypeLink>("PrototypeLink", field<&PrototypeLink::target>("target"));
}

}  // namespace quillon_demo

/// Reads the velocity; no further checks.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::collision::CollisionMover> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

/// Reads the target, then resolves it against any definition of the loaded set ("unknown
/// def '{}'" at `target` when none has the key).
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::PrototypeLink> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
