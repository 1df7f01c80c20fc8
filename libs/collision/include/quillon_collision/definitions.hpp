#pragma once
// The definition forms of the collision components, their readers and their factories
// (registered by the collision plugin as "Collider", "CollisionLayers" and "Sensor").
//
//     Collider:        ColliderView(shape: Rect(half_extents: (8, 4)), offset: (0, 2), rotation: 0.5)
//                      (shape: Polygon([(0, 0), (2, 0), (1, 1)]))
//     CollisionLayers: CollisionLayers(layers: 0b10, mask: 0xFFFF)   // each field optional
//     Sensor:          ()  or  Sensor
//
// A collider's `shape` is required; `offset` (a tuple of two numbers) and `rotation`
// (radians) default to (0, 0) and 0 and are taken as written. Shapes are `Circle(radius)`,
// `Rect(half_extents)`, `Capsule(half_height, radius)` with named fields, and
// `Polygon([...points])`; a polygon is built as soon as its list is read, and the whole
// shape is checked after the closing parenthesis, its faults carrying the shape error
// texts. Layers and masks are unsigned 32-bit integers in any RON integer form.

#include "quillon_collision/components.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/error.hpp>
#include <quillon_ron/reader.hpp>

#include <string_view>

namespace quillon_collision {

/// Reads a whole text as a collider (struct name `ColliderView`, shapes of the enum
/// `ShapeView`); only whitespace and comments may follow.
quillon::Expected<Collider, quillon_ron::Error> parse_collider(std::string_view text);
/// The collider of a definition's component entry, or its diagnostic at the field reached.
quillon::Expected<Collider, quillon_defs::diagnostic::Diagnostic> read_collider(
    const quillon_defs::database::ComponentEntry& entry);

/// Reads a `CollisionLayers` value at the reader's position (the struct name
/// `CollisionLayers` may precede it), for records that hold one as a field. Absent fields
/// keep their defaults.
CollisionLayers read_collision_layers(quillon_ron::Reader& reader);
/// The reader of `CollisionLayers` inside other records (`quillon_ron::read_value`).
void ron_read(quillon_ron::Reader& reader, CollisionLayers& out);
/// The layers of a definition's component entry, or its diagnostic.
quillon::Expected<CollisionLayers, quillon_defs::diagnostic::Diagnostic> read_collision_layers(
    const quillon_defs::database::ComponentEntry& entry);

/// Reads a sensor mark: `()` or the bare name `Sensor`, nothing after it.
quillon::Expected<Sensor, quillon_defs::diagnostic::Diagnostic> read_sensor(
    const quillon_defs::database::ComponentEntry& entry);

}  // namespace quillon_collision

template <>
struct quillon_defs::registry::DefFactory<quillon_collision::Collider> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

template <>
struct quillon_defs::registry::DefFactory<quillon_collision::CollisionLayers> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

template <>
struct quillon_defs::registry::DefFactory<quillon_collision::Sensor> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
