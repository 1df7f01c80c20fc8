#pragma once
// The 2D transform and visibility components.
//
// `Transform2d` and `Visibility` are what game code and definitions set on an entity;
// `GlobalTransform2d` and `InheritedVisibility` are computed from them down the parent
// links by the propagation systems (hierarchy.hpp), which are their only writers.
//
// All arithmetic is in 32-bit floats, one rounding per operation, with no fused
// multiply-add (the build uses -ffp-contract=off): the same inputs give the same bits
// under every supported compiler.

#include "quillon_ecs/type_path.hpp"

#include <cstdint>
#include <string_view>

namespace quillon_core::transform {

/// A pair of 32-bit floats.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

/// The local transform of an entity: translation, rotation (radians, counter-clockwise)
/// and scale, applied to a point p as translation + R(rotation)·(scale.x·p.x, scale.y·p.y).
/// The default is the identity.
struct Transform2d {
    static constexpr std::string_view type_path = "quillon_core::transform::Transform2d";

    Vec2 translation{};
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};

    friend bool operator==(const Transform2d&, const Transform2d&) = default;
};

/// A 2x3 affine matrix: (a, b) is the image of the x axis, (c, d) of the y axis,
/// (tx, ty) the translation; it maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
/// As a component it is an entity's world transform. The default is the identity.
struct GlobalTransform2d {
    static constexpr std::string_view type_path = "quillon_core::transform::GlobalTransform2d";

    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;

    /// The identity matrix.
    static constexpr GlobalTransform2d identity() { return {}; }

    /// Equal when all six floats compare equal (a NaN never does).
    friend bool operator==(const GlobalTransform2d&, const GlobalTransform2d&) = default;
};

/// The matrix of a local transform: a = sx·cos r, b = sx·sin r, c = −(sin r)·sy,
/// d = sy·cos r, and the translation, with sin and cos taken in 32-bit floats.
GlobalTransform2d local_matrix(const Transform2d& transform);

/// `parent` composed with `local` (local first): each linear entry is the sum of its two
/// products, and the parent's translation is added last.
GlobalTransform2d compose(const GlobalTransform2d& parent, const GlobalTransform2d& local);

/// An entity's own visibility, before the hierarchy is taken into account. `Visible`
/// behaves as `Inherited`: it does not override a hidden ancestor.
enum class Visibility : std::uint8_t {
    Inherited = 0,
    Hidden = 1,
    Visible = 2,
};

/// Whether an entity is visible after propagation: it and every ancestor up its chain
/// are not `Hidden`.
struct InheritedVisibility {
    static constexpr std::string_view type_path = "quillon_core::transform::InheritedVisibility";

    bool visible = true;

    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

}  // namespace quillon_core::transform

template <>
struct quillon_ecs::TypePath<quillon_core::transform::Visibility> {
    static constexpr std::string_view value = "quillon_core::transform::Visibility";
};
