#pragma once
// The definition forms of the core components "Transform2d" and "Visibility".
//
//     Transform2d: Transform2dView(x: 10, y: -4, rotation: 1.5708, scale: [2, 3])
//     Visibility:  Hidden
//
// Every field of a transform is optional (x, y and rotation default to 0, the scale to the
// uniform 1); the scale is a pair (a list or a parenthesised tuple of two numbers) or one
// number; rotation is in radians as written. All five values must be finite ("non-finite
// Transform2d"). A visibility is one of the bare names `Inherited`, `Hidden`, `Visible`.

#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/registry.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/transform.hpp>

#include <string_view>
#include <variant>

namespace quillon_defs::values {

/// A scale written by its shape alone: a pair, tried first, or one number.
struct ScaleForm {
    /// The x scale then the y scale.
    struct Pair {
        float x = 1.0f;
        float y = 1.0f;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    /// The scale of both axes.
    struct Uniform {
        float value = 1.0f;
        friend bool operator==(const Uniform&, const Uniform&) = default;
    };
    std::variant<Pair, Uniform> form = Uniform{};
    friend bool operator==(const ScaleForm&, const ScaleForm&) = default;
};

/// The written form of a 2D transform (struct name "Transform2dView" in RON).
struct Transform2dView {
    float x = 0.0f;
    float y = 0.0f;
    /// Radians, taken as written.
    float rotation = 0.0f;
    ScaleForm scale;

    /// The transform: translation (x, y), the rotation, and the scale pair or (v, v).
    quillon_core::transform::Transform2d to_transform() const;
    friend bool operator==(const Transform2dView&, const Transform2dView&) = default;
};

/// Reads a transform from `text`, which starts at `location`; a failure is one diagnostic
/// at the innermost field reached ("x", "y", "rotation", "scale", an unknown name, "?").
quillon::Expected<quillon_core::transform::Transform2d, diagnostic::Diagnostic> parse_transform2d(
    std::string_view text, const diagnostic::SourceLocation& location);

/// Reads a visibility from `text`, which starts at `location` (field path always empty).
quillon::Expected<quillon_core::transform::Visibility, diagnostic::Diagnostic> parse_visibility(
    std::string_view text, const diagnostic::SourceLocation& location);

/// The factory of "Transform2d": `parse_transform2d` on the entry, failures moved with
/// `ComponentEntry::locate`. The reference context is not used.
registry::FactoryResult transform2d_factory(const registry::ComponentEntry& entry, const RefContext& context);
/// The factory of "Visibility", in the same way.
registry::FactoryResult visibility_factory(const registry::ComponentEntry& entry, const RefContext& context);

}  // namespace quillon_defs::values

template <>
struct quillon_defs::registry::DefFactory<quillon_core::transform::Transform2d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context) {
        return values::transform2d_factory(entry, context);
    }
};

template <>
struct quillon_defs::registry::DefFactory<quillon_core::transform::Visibility> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context) {
        return values::visibility_factory(entry, context);
    }
};
