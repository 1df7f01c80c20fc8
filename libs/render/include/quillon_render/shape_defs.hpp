#pragma once
// The vector shape kinds that definitions carry: `ShapeDef` (parts of geometry, each with
// an optional fill and an optional outline stroke) and `ShapeVisual` (the component that
// draws an instance of a shape definition), with their RON forms and factories. The part
// list is also the layer list of procedural textures.
//
//     ShapeDef(parts: [(shape: Circle(center: (0.0, 0.0), radius: 8.0), fill: Some(Solid(color: (1.0, 0.5, 0.0, 1.0))))],
//              curve_segments: Some(48))
//     ShapeVisual(shape: "demo:coin", color: (1.0, 0.8, 0.2, 1.0), layer: 2, rotation: 0.5, scale: (2.0, 2.0))
//
// Numbers of the geometry are 64-bit floats; colours are sRGB RGBA of four 32-bit floats.
// Readers check the form only; `validate_shape_part` (shapes.hpp) checks the values.

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_render::shapes {

/// Two 64-bit floats, x then y.
using Point = std::array<double, 2>;
/// An RGBA colour, sRGB-encoded.
using Color = std::array<float, 4>;

/// An axis-aligned rectangle from (x, y) to (x + width, y + height).
struct RectGeom {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const RectGeom&, const RectGeom&) = default;
};
struct CircleGeom {
    Point center{0.0, 0.0};
    double radius = 0.0;
    friend bool operator==(const CircleGeom&, const CircleGeom&) = default;
};
/// The points whose distance from `center` lies between `inner` and `outer`.
struct RingGeom {
    Point center{0.0, 0.0};
    double inner = 0.0;
    double outer = 0.0;
    friend bool operator==(const RingGeom&, const RingGeom&) = default;
};
/// An axis-aligned ellipse with half-width and half-height `radii`.
struct EllipseGeom {
    Point center{0.0, 0.0};
    Point radii{0.0, 0.0};
    friend bool operator==(const EllipseGeom&, const EllipseGeom&) = default;
};
/// A closed outline; the last point joins the first.
struct PolygonGeom {
    std::vector<Point> points;
    friend bool operator==(const PolygonGeom&, const PolygonGeom&) = default;
};
/// An open path drawn `width` thick.
struct PolylineGeom {
    std::vector<Point> points;
    double width = 0.0;
    friend bool operator==(const PolylineGeom&, const PolylineGeom&) = default;
};
/// A segment drawn `width` thick.
struct LineGeom {
    Point from{0.0, 0.0};
    Point to{0.0, 0.0};
    double width = 0.0;
    friend bool operator==(const LineGeom&, const LineGeom&) = default;
};

/// The geometry of one part; the index is its tag: Rect 0, Circle 1, Ring 2, Ellipse 3,
/// Polygon 4, Polyline 5, Line 6. Rect to Polygon are closed, Polyline and Line open.
using ShapeGeom = std::variant<RectGeom, CircleGeom, RingGeom, EllipseGeom, PolygonGeom, PolylineGeom, LineGeom>;

/// True for the closed kinds.
inline bool is_closed(const ShapeGeom& geom) { return geom.index() <= 4; }

struct SolidFill {
    Color color{0, 0, 0, 0};
    friend bool operator==(const SolidFill&, const SolidFill&) = default;
};
/// `top` at the smallest y of the geometry's box, `bottom` at the largest.
struct VerticalFill {
    Color top{0, 0, 0, 0};
    Color bottom{0, 0, 0, 0};
    friend bool operator==(const VerticalFill&, const VerticalFill&) = default;
};
/// `inner` at the centre of the geometry's box, `outer` at its smaller half-side and beyond.
struct RadialFill {
    Color inner{0, 0, 0, 0};
    Color outer{0, 0, 0, 0};
    friend bool operator==(const RadialFill&, const RadialFill&) = default;
};
using FillDef = std::variant<SolidFill, VerticalFill, RadialFill>;

/// An outline band of `width` centred on the edge of a closed geometry.
struct StrokeDef {
    Color color{0, 0, 0, 0};
    double width = 0.0;
    friend bool operator==(const StrokeDef&, const StrokeDef&) = default;
};

struct ShapePart {
    ShapeGeom shape;
    std::optional<FillDef> fill;
    std::optional<StrokeDef> stroke;
    friend bool operator==(const ShapePart&, const ShapePart&) = default;
};

/// A vector shape: its parts in drawing order.
struct ShapeDef {
    static constexpr std::string_view type_path = "quillon_render::shapes::ShapeDef";
    std::vector<ShapePart> parts;
    /// Segments per full turn of every curve; absent: each curve chooses from its radius.
    std::optional<std::uint32_t> curve_segments;
    friend bool operator==(const ShapeDef&, const ShapeDef&) = default;
};

/// Draws an instance of a shape definition at its entity.
struct ShapeVisual {
    static constexpr std::string_view type_path = "quillon_render::shapes::ShapeVisual";
    quillon_defs::DefRef shape;
    /// Tint multiplied with the shape's colours.
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t layer = 0;
    float rotation = 0.0f;
    std::array<float, 2> scale{1.0f, 1.0f};
    friend bool operator==(const ShapeVisual&, const ShapeVisual&) = default;
};

// ---- RON forms -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<RectGeom>) {
    using namespace quillon_ron;
    return record<RectGeom>("Rect", field<&RectGeom::x>("x"), field<&RectGeom::y>("y"),
                            field<&RectGeom::width>("width"), field<&RectGeom::height>("height"));
}
constexpr auto ron_schema(quillon_ron::Tag<CircleGeom>) {
    using namespace quillon_ron;
    return record<CircleGeom>("Circle", field<&CircleGeom::center>("center"), field<&CircleGeom::radius>("radius"));
}
constexpr auto ron_schema(quillon_ron::Tag<RingGeom>) {
    using namespace quillon_ron;
    return record<RingGeom>("Ring", field<&RingGeom::center>("center"), field<&RingGeom::inner>("inner"),
                            field<&RingGeom::outer>("outer"));
}
constexpr auto ron_schema(quillon_ron::Tag<EllipseGeom>) {
    using namespace quillon_ron;
    return record<EllipseGeom>("Ellipse", field<&EllipseGeom::center>("center"), field<&EllipseGeom::radii>("radii"));
}
constexpr auto ron_schema(quillon_ron::Tag<PolygonGeom>) {
    using namespace quillon_ron;
    return record<PolygonGeom>("Polygon", field<&PolygonGeom::points>("points"));
}
constexpr auto ron_schema(quillon_ron::Tag<PolylineGeom>) {
    using namespace quillon_ron;
    return record<PolylineGeom>("Polyline", field<&PolylineGeom::points>("points"),
                                field<&PolylineGeom::width>("width"));
}
constexpr auto ron_schema(quillon_ron::Tag<LineGeom>) {
    using namespace quillon_ron;
    return record<LineGeom>("Line", field<&LineGeom::from>("from"), field<&LineGeom::to>("to"),
                            field<&LineGeom::width>("width"));
}
constexpr auto ron_schema(quillon_ron::Tag<ShapeGeom>) {
    using namespace quillon_ron;
    return enumeration<ShapeGeom>(
               "ShapeGeom", struct_variant<ShapeGeom, RectGeom>("Rect"),
               struct_variant<ShapeGeom, CircleGeom>("Circle"), struct_variant<ShapeGeom, RingGeom>("Ring"),
               struct_variant<ShapeGeom, EllipseGeom>("Ellipse"), struct_variant<ShapeGeom, PolygonGeom>("Polygon"),
               struct_variant<ShapeGeom, PolylineGeom>("Polyline"), struct_variant<ShapeGeom, LineGeom>("Line"))
        .with_variant_in_path();
}

constexpr auto ron_schema(quillon_ron::Tag<SolidFill>) {
    using namespace quillon_ron;
    return record<SolidFill>("Solid", field<&SolidFill::color>("color"));
}
constexpr auto ron_schema(quillon_ron::Tag<VerticalFill>) {
    using namespace quillon_ron;
    return record<VerticalFill>("Vertical", field<&VerticalFill::top>("top"), field<&VerticalFill::bottom>("bottom"));
}
constexpr auto ron_schema(quillon_ron::Tag<RadialFill>) {
    using namespace quillon_ron;
    return record<RadialFill>("Radial", field<&RadialFill::inner>("inner"), field<&RadialFill::outer>("outer"));
}
constexpr auto ron_schema(quillon_ron::Tag<FillDef>) {
    using namespace quillon_ron;
    return enumeration<FillDef>("FillDef", struct_variant<FillDef, SolidFill>("Solid"),
                                struct_variant<FillDef, VerticalFill>("Vertical"),
                                struct_variant<FillDef, RadialFill>("Radial"))
        .with_variant_in_path();
}

constexpr auto ron_schema(quillon_ron::Tag<StrokeDef>) {
    using namespace quillon_ron;
    return record<StrokeDef>("StrokeDef", field<&StrokeDef::color>("color"), field<&StrokeDef::width>("width"));
}
constexpr auto ron_schema(quillon_ron::Tag<ShapePart>) {
    using namespace quillon_ron;
    return record<ShapePart>("ShapePart", field<&ShapePart::shape>("shape"),
                             field<&ShapePart::fill>("fill", with_default),
                             field<&ShapePart::stroke>("stroke", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<ShapeDef>) {
    using namespace quillon_ron;
    return record<ShapeDef>("ShapeDef", field<&ShapeDef::parts>("parts"),
                            field<&ShapeDef::curve_segments>("curve_segments", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<ShapeVisual>) {
    using namespace quillon_ron;
    return record<ShapeVisual>(
        "ShapeVisual", field<&ShapeVisual::shape>("shape"), field<&ShapeVisual::color>("color", with_default),
        field<&ShapeVisual::layer>("layer", with_default), field<&ShapeVisual::rotation>("rotation", with_default),
        field<&ShapeVisual::scale>("scale", with_default));
}

}  // namespace quillon_render::shapes

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::shapes::ShapeDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text and resolves `shape` by key (any definition).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::shapes::ShapeVisual> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
