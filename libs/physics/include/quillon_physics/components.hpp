#pragma once
// The components of 2D rigid-body physics. An entity is a body exactly when it carries
// `RigidBody` and `Transform2d`; every other component is optional on a body and an
// absent one counts as its default value below. On an entity that is not a body they
// have no effect, except `Joint`, whose ends then count as a fixed point of the world.
//
// All quantities are 32-bit floats in world units (those of the `Transform2d`
// translation), radians and seconds. Out-of-range values are not refused: masses and
// inertias are clamped to 0.000001 before they are inverted, everything else is used as
// it is. The save payloads follow each record's `save_fields` (save.hpp).

#include <quillon_core/transform.hpp>
#include <quillon_ecs/component.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/type_path.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>

namespace quillon_physics {

using quillon_core::transform::Vec2;

/// How a body moves; the values are the stored numbers.
enum class BodyKind : std::uint8_t {
    /// Moved by its velocity; gravity, forces, impulses, damping, joints and contacts
    /// change the velocity.
    Dynamic = 0,
    /// Moved by its own velocity only; nothing changes it.
    Kinematic = 1,
    /// Never moved: the step writes neither its transform nor its velocity.
    Static = 2,
};

/// Makes an entity with `Transform2d` a body.
struct RigidBody {
    static constexpr std::string_view type_path = "quillon_physics::RigidBody";
    BodyKind kind = BodyKind::Dynamic;
    static constexpr auto save_fields() { return std::tuple{&RigidBody::kind}; }
    friend bool operator==(const RigidBody&, const RigidBody&) = default;
};

/// Linear (units per second) and angular (radians per second) velocity. Absent: at rest.
/// The step writes it back after every step on Dynamic and Kinematic bodies, inserting it
/// when missing.
struct Velocity {
    static constexpr std::string_view type_path = "quillon_physics::Velocity";
    Vec2 linear{};
    float angular = 0.0f;
    static constexpr auto save_fields() { return std::tuple{&Velocity::linear, &Velocity::angular}; }
    friend bool operator==(const Velocity&, const Velocity&) = default;
};

/// The mass and, optionally, the moment of inertia about the body's origin (absent: derived
/// from the body's collider, or equal to the mass without one). Absent component: mass 1.
/// Only Dynamic bodies use it.
struct Mass {
    static constexpr std::string_view type_path = "quillon_physics::Mass";
    float mass = 1.0f;
    std::optional<float> inertia = std::nullopt;
    static constexpr auto save_fields() { return std::tuple{&Mass::mass, &Mass::inertia}; }
    friend bool operator==(const Mass&, const Mass&) = default;
};

/// Friction (two bodies use the geometric mean of theirs) and restitution (the larger of
/// the two). Absent: 0.5 and 0.
struct PhysicsMaterial {
    static constexpr std::string_view type_path = "quillon_physics::PhysicsMaterial";
    float friction = 0.5f;
    float restitution = 0.0f;
    static constexpr auto save_fields() {
        return std::tuple{&PhysicsMaterial::friction, &PhysicsMaterial::restitution};
    }
    friend bool operator==(const PhysicsMaterial&, const PhysicsMaterial&) = default;
};

/// Damping rates per second: each step divides a Dynamic body's linear velocity by
/// (1 + linear × dt) and its angular velocity by (1 + angular × dt). Absent: 0 and 0.
struct Damping {
    static constexpr std::string_view type_path = "quillon_physics::Damping";
    float linear = 0.0f;
    float angular = 0.0f;
    static constexpr auto save_fields() { return std::tuple{&Damping::linear, &Damping::angular}; }
    friend bool operator==(const Damping&, const Damping&) = default;
};

/// The factor of the global gravity for this body. Absent: 1.
struct GravityScale {
    static constexpr std::string_view type_path = "quillon_physics::GravityScale";
    float value = 1.0f;
    static constexpr auto save_fields() { return std::tuple{&GravityScale::value}; }
    friend bool operator==(const GravityScale&, const GravityScale&) = default;
};

/// A standing force and torque on a Dynamic body, applied every step until changed or
/// removed by the game.
struct AppliedForce {
    static constexpr std::string_view type_path = "quillon_physics::AppliedForce";
    Vec2 linear{};
    float angular = 0.0f;
    static constexpr auto save_fields() { return std::tuple{&AppliedForce::linear, &AppliedForce::angular}; }
    friend bool operator==(const AppliedForce&, const AppliedForce&) = default;
};

/// A one-shot push: the next step adds it to a Dynamic body and removes the component;
/// on Kinematic and Static bodies it stays and never acts. `at` is the world point where
/// the linear impulse acts (absent: the body's position). Kept in a sparse set, since it
/// comes and goes within a step or two: adding and removing it moves no body's row.
struct AppliedImpulse {
    static constexpr std::string_view type_path = "quillon_physics::AppliedImpulse";
    static constexpr quillon_ecs::ComponentStorage storage = quillon_ecs::ComponentStorage::SparseSet;
    Vec2 linear{};
    float angular = 0.0f;
    std::optional<Vec2> at = std::nullopt;
    static constexpr auto save_fields() {
        return std::tuple{&AppliedImpulse::linear, &AppliedImpulse::angular, &AppliedImpulse::at};
    }
    friend bool operator==(const AppliedImpulse&, const AppliedImpulse&) = default;
};

/// Holds the anchor points together and the relative angle at the rest angle.
struct Fixed {
    static constexpr auto save_fields() { return std::tuple{}; }
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
/// Holds the anchor points together; the bodies turn freely.
struct Revolute {
    static constexpr auto save_fields() { return std::tuple{}; }
    friend bool operator==(const Revolute&, const Revolute&) = default;
};
/// Pulls the anchor points toward the distance `rest` with `stiffness`, damping their
/// relative motion along the spring with `damping`.
struct Spring {
    float stiffness = 0.0f;
    float damping = 0.0f;
    float rest = 0.0f;
    static constexpr auto save_fields() { return std::tuple{&Spring::stiffness, &Spring::damping, &Spring::rest}; }
    friend bool operator==(const Spring&, const Spring&) = default;
};
/// The constraint of a joint; the variant index is the stored number (0 Fixed, 1
/// Revolute, 2 Spring).
using JointKind = std::variant<Fixed, Revolute, Spring>;

/// Binds the body that carries it (body a) to `other` (body b). An end that is not a body
/// is a fixed point of the world: its anchor is then a world position. A joint to its own
/// entity, or between two non-bodies, does nothing.
struct Joint {
    static constexpr std::string_view type_path = "quillon_physics::Joint";
    quillon_ecs::Entity other{};
    JointKind kind = Fixed{};
    /// Attachment points in the local frames of a and b.
    Vec2 anchor_a{};
    Vec2 anchor_b{};
    /// For a Fixed joint: the angle of b minus the angle of a that it holds; filled by the
    /// first step that solves the joint with the relative angle found then.
    std::optional<float> rest_angle = std::nullopt;
    static constexpr auto save_fields() {
        return std::tuple{&Joint::other, &Joint::kind, &Joint::anchor_a, &Joint::anchor_b, &Joint::rest_angle};
    }
    friend bool operator==(const Joint&, const Joint&) = default;
};

}  // namespace quillon_physics

template <>
struct quillon_ecs::TypePath<quillon_physics::BodyKind> {
    static constexpr std::string_view value = "quillon_physics::BodyKind";
};
