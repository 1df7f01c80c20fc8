/*
 * Reads colliders, collision layers and sensors from RON text and hands them to the definition
 * registry as built components. A reader walks the text and holds the first failure, so the
 * helpers return plain values and their callers check the reader before using them. The registry
 * factories at the end call the entry readers, which turn a reading error into a diagnostic about
 * the entry.
 */
#include "quillon_collision/definitions.hpp"

#include <quillon_ron/schema.hpp>

#include <array>
#include <optional>
#include <vector>

namespace quillon_collision {

namespace {

using quillon_ron::Error;
using quillon_ron::FieldSpec;
using quillon_ron::Reader;
using quillon_ron::StructShape;
using shape::ColliderShape;

// The order matters: `next_field` gives an index into this table, and `parse_collider` switches on
// it. The flag marks a field that must be present.
constexpr FieldSpec COLLIDER_FIELDS[] = {{"shape", true}, {"offset", false}, {"rotation", false}};
constexpr StructShape COLLIDER_SHAPE{"ColliderView", COLLIDER_FIELDS};

// A name's place here is the case number in `read_shape`, so the two have to change together.
constexpr std::string_view SHAPE_NAMES[] = {"Circle", "Rect", "Capsule", "Polygon"};
constexpr quillon_ron::EnumShape SHAPE_ENUM{"ShapeView", SHAPE_NAMES};
constexpr FieldSpec CIRCLE_FIELDS[] = {{"radius", true}};
constexpr StructShape CIRCLE_SHAPE{"Circle", CIRCLE_FIELDS};
constexpr FieldSpec RECT_FIELDS[] = {{"half_extents", true}};
constexpr StructShape RECT_SHAPE{"Rect", RECT_FIELDS};
// `read_shape` takes index 0 as the half height and any other as the radius.
constexpr FieldSpec CAPSULE_FIELDS[] = {{"half_height", true}, {"radius", true}};
constexpr StructShape CAPSULE_SHAPE{"Capsule", CAPSULE_FIELDS};

constexpr FieldSpec LAYERS_FIELDS[] = {{"layers", false}, {"mask", false}};
constexpr StructShape LAYERS_SHAPE{"CollisionLayers", LAYERS_FIELDS};

// A pair: a parenthesised tuple of exactly two numbers.
Vec2 read_pair(Reader& reader) {
    std::array<float, 2> pair{};
    quillon_ron::read_value(reader, pair);
    return {pair[0], pair[1]};
}

// The byte offset of the next value, for errors about the value as a whole.
std::size_t next_value_offset(Reader& reader) {
    reader.peek();
    return reader.offset();
}

// Fills `out` only once a variant has been read without an error; after a failure it stays empty
// and the reader carries the error. Circles, rectangles and capsules are not checked for their
// values here, which is left to `parse_collider`.
void read_shape(Reader& reader, std::optional<ColliderShape>& out) {
    const int variant = reader.read_variant(SHAPE_ENUM);
    switch (variant) {
        case 0: {
            shape::Circle circle;
            if (!reader.begin_struct_body(CIRCLE_SHAPE)) return;
            while (reader.next_field() >= 0) circle.radius = reader.read_f32();
            if (reader.ok()) out = circle;
            return;
        }
        case 1: {
            shape::Rect rect;
            if (!reader.begin_struct_body(RECT_SHAPE)) return;
            while (reader.next_field() >= 0) rect.half_extents = read_pair(reader);
            if (reader.ok()) out = rect;
            return;
        }
        case 2: {
            shape::Capsule capsule;
            if (!reader.begin_struct_body(CAPSULE_SHAPE)) return;
            int field;
            while ((field = reader.next_field()) >= 0) {
                (field == 0 ? capsule.half_height : capsule.radius) = reader.read_f32();
            }
            if (reader.ok()) out = capsule;
            return;
        }
        case 3: {
            std::vector<Vec2> points;
            // Taken inside the newtype, just before the list, so that a refused polygon is
            // reported at its points and not at the variant's name.
            std::size_t list_start = 0;
            reader.read_newtype([&] {
                list_start = next_value_offset(reader);
                if (!reader.begin_list()) return;
                while (reader.next_element()) points.push_back(read_pair(reader));
            });
            // A failed read may leave only some of the points, and building from those could
            // replace the real error with a misleading one about the shape.
            if (!reader.ok()) return;
            // Built as soon as its list is read: a refusal ends the reading here.
            auto polygon = shape::ConvexPolygon::create(points);
            if (!polygon) {
                reader.fail_at(list_start, Error::custom(shape::shape_error_message(polygon.error())));
                return;
            }
            out = *polygon;
            return;
        }
        default: return;
    }
}

}  // namespace

// Reads the fields in whatever order the text has them, then checks the shape as a whole. An
// omitted offset or rotation keeps the default of `Collider`.
quillon::Expected<Collider, Error> parse_collider(std::string_view text) {
    Reader reader(text);
    // Kept from before the reading starts, because by the time validation can refuse the shape the
    // reader has moved past the record.
    const std::size_t start = next_value_offset(reader);
    std::optional<ColliderShape> shape;
    Collider collider;
    if (reader.begin_struct(COLLIDER_SHAPE)) {
        int field;
        while ((field = reader.next_field()) >= 0) {
            switch (field) {
                case 0: read_shape(reader, shape); break;
                case 1: collider.offset = read_pair(reader); break;
                default: collider.rotation = reader.read_f32(); break;
            }
        }
    }
    // This has to come before the dereference below: `shape` is still empty when the shape failed
    // to read or was missing.
    if (!reader.ok()) return quillon::unexpected(reader.error());
    collider.shape = *shape;  // the record's end reported a missing `shape`
    if (auto valid = shape::validate(collider.shape); !valid) {
        reader.fail_at(start, Error::custom(shape::shape_error_message(valid.error())));
        return quillon::unexpected(reader.error());
    }
    return reader.finish(collider);
}

quillon::Expected<Collider, quillon_defs::diagnostic::Diagnostic> read_collider(
    const quillon_defs::database::ComponentEntry& entry) {
    auto collider = parse_collider(entry.text);
    if (!collider) return quillon::unexpected(quillon_defs::registry::report_ron_error(entry, collider.error()));
    return *collider;
}

// Gives default layers after an error, never half-read ones, so a caller has to ask the reader
// whether the result counts. An omitted field keeps its default.
CollisionLayers read_collision_layers(Reader& reader) {
    CollisionLayers layers;
    if (!reader.begin_struct(LAYERS_SHAPE)) return layers;
    int field;
    while ((field = reader.next_field()) >= 0) {
        (field == 0 ? layers.layers : layers.mask) = reader.read_int<std::uint32_t>();
    }
    return reader.ok() ? layers : CollisionLayers{};
}

// Leaves `out` as it was on failure; assigning the returned layers directly would overwrite it
// with the defaults.
void ron_read(Reader& reader, CollisionLayers& out) {
    const CollisionLayers layers = read_collision_layers(reader);
    if (reader.ok()) out = layers;
}

quillon::Expected<CollisionLayers, quillon_defs::diagnostic::Diagnostic> read_collision_layers(
    const quillon_defs::database::ComponentEntry& entry) {
    Reader reader(entry.text);
    const CollisionLayers layers = read_collision_layers(reader);
    // No check is needed before this: after a failed read `layers` holds only defaults, and the
    // error comes out of `finish`.
    auto result = reader.finish(layers);
    if (!result) return quillon::unexpected(quillon_defs::registry::report_ron_error(entry, result.error()));
    return *result;
}

quillon::Expected<Sensor, quillon_defs::diagnostic::Diagnostic> read_sensor(
    const quillon_defs::database::ComponentEntry& entry) {
    Reader reader(entry.text);
    // A sensor has no fields to fill, so the text only has to be the bare name, and a fresh
    // `Sensor` is the value.
    reader.read_unit("Sensor");
    auto result = reader.finish(Sensor{});
    if (!result) return quillon::unexpected(quillon_defs::registry::report_ron_error(entry, result.error()));
    return *result;
}

}  // namespace quillon_collision

namespace quillon_defs::registry {

namespace {
// Joins the typed readers to the registry's single result type: an error passes through unchanged,
// a value is moved into a `BuiltComponent`.
template <typename T>
FactoryResult built(quillon::Expected<T, Diagnostic> value) {
    if (!value) return quillon::unexpected(std::move(value).error());
    return BuiltComponent(std::move(*value));
}
}  // namespace

// The reference context goes unused, as the entry alone determines the collider; the two factories
// below work the same way.
FactoryResult DefFactory<quillon_collision::Collider>::build(const ComponentEntry& entry, const RefContext&) {
    return built(quillon_collision::read_collider(entry));
}

FactoryResult DefFactory<quillon_collision::CollisionLayers>::build(const ComponentEntry& entry, const RefContext&) {
    return built(quillon_collision::read_collision_layers(entry));
}

FactoryResult DefFactory<quillon_collision::Sensor>::build(const ComponentEntry& entry, const RefContext&) {
    return built(quillon_collision::read_sensor(entry));
}

}  // namespace quillon_defs::registry
