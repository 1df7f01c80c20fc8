#pragma once
// The 3D definitions: `Mesh3dDef` (a procedural primitive, an extruded outline or an
// imported model file, with a base colour) and `ModelDef` (a model file drawn as a model),
// with their RON forms and factories, registered as "Mesh3dDef" and "ModelDef".
//
//     Mesh3dDef(source: Cylinder(radius: 0.5, height: 2.0, segments: 24, caps: Top), color: (0.8, 0.1, 0.1, 1.0))
//     (source: Import(path: "models/crate.glb", scale: 0.01, up: Z))
//     (source: Extrude(rings: [[(0.0, 0.0), (8.0, 0.0), (8.0, 5.0), (0.0, 5.0)]], height: 6.0,
//                      roof: Some(Gabled(height: 2.5)), roof_color: Some((0.55, 0.2, 0.15, 1.0))))
//     ModelDef(path: "models/crate.obj", scale: 0.01, up: Z)
//
// Colours (`color`, `roof_color`) are written in sRGB and held linear. The field lists of
// the primitive kinds, the extrusion and its roofs skip unknown fields with their values;
// `Mesh3dDef` and `ModelDef` refuse them. Readers check the form only: the mesh builder
// (primitives.hpp, extrude.hpp) and the model import (model_import.hpp) check the values.

#include "quillon_render/mesh3d.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_render::mesh3d::defs {

/// The axis that points up in a model file. `Z`: the model is turned −90° about X, so a
/// point (x, y, z) of the file lands at (x, z, −y).
enum class UpAxis : std::uint8_t { Y, Z };

/// Which flat end faces close a cylinder or an extrusion (values 0 to 3).
enum class Caps : std::uint8_t { None, Top, Bottom, Both };
/// True when `caps` asks for the upper face (`Top`, `Both`).
constexpr bool wants_top(Caps caps) { return (static_cast<std::uint8_t>(caps) & 1u) != 0; }
/// True when `caps` asks for the lower face (`Bottom`, `Both`).
constexpr bool wants_bottom(Caps caps) { return static_cast<std::uint8_t>(caps) >= 2; }

/// A flat face at the top of the walls.
struct RoofFlat {
    friend bool operator==(const RoofFlat&, const RoofFlat&) = default;
};
/// A gable roof over a four-point outline, its ridge `height` above the walls.
struct RoofGabled {
    float height = 0.0f;
    friend bool operator==(const RoofGabled&, const RoofGabled&) = default;
};
/// Faces from every edge to one apex `height` above the mean of the outline's points.
struct RoofHipped {
    float height = 0.0f;
    friend bool operator==(const RoofHipped&, const RoofHipped&) = default;
};
/// The roof kinds, in their order: `Flat`, `Gabled`, `Hipped`.
using Roof3d = std::variant<RoofFlat, RoofGabled, RoofHipped>;

/// A point (x, z) of an outline.
using Point2 = std::array<double, 2>;
/// An outline; a last point equal to the first is ignored.
using Ring = std::vector<Point2>;

namespace primitive {

/// A box centred on the origin with edge lengths `size`.
struct Cuboid {
    Vec3 size{0.0f, 0.0f, 0.0f};
    friend bool operator==(const Cuboid&, const Cuboid&) = default;
};
/// A rectangle in y = 0 facing +Y, `size` along x and z.
struct Plane {
    std::array<float, 2> size{0.0f, 0.0f};
    friend bool operator==(const Plane&, const Plane&) = default;
};
/// A plane divided into `cells` quads along x and z.
struct PlaneSubdivided {
    std::array<float, 2> size{0.0f, 0.0f};
    std::array<std::uint32_t, 2> cells{0, 0};
    friend bool operator==(const PlaneSubdivided&, const PlaneSubdivided&) = default;
};
/// `cells` + 1 lines of `line_width` along each axis, in y = 0.
struct Grid {
    std::array<float, 2> size{0.0f, 0.0f};
    std::uint32_t cells = 0;
    float line_width = 0.0f;
    friend bool operator==(const Grid&, const Grid&) = default;
};
/// Around the Y axis from y = −height/2 to height/2.
struct Cylinder {
    float radius = 0.0f;
    float height = 0.0f;
    std::uint32_t segments = 0;
    Caps caps = Caps::Both;
    friend bool operator==(const Cylinder&, const Cylinder&) = default;
};
/// Base circle in y = 0, apex at (0, height, 0).
struct Cone {
    float radius = 0.0f;
    float height = 0.0f;
    std::uint32_t segments = 0;
    friend bool operator==(const Cone&, const Cone&) = default;
};
/// `sides` flat walls, corners `radius` from the Y axis, from y = −height/2 to height/2.
struct Prism {
    std::uint32_t sides = 0;
    float radius = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Prism&, const Prism&) = default;
};
/// Poles on the Y axis, `rings` bands, `segments` slices.
struct UvSphere {
    float radius = 0.0f;
    std::uint32_t rings = 0;
    std::uint32_t segments = 0;
    friend bool operator==(const UvSphere&, const UvSphere&) = default;
};
/// An icosahedron split `subdivisions` times (at most 6).
struct Icosphere {
    float radius = 0.0f;
    std::uint32_t subdivisions = 0;
    friend bool operator==(const Icosphere&, const Icosphere&) = default;
};
/// A tube of radius `minor` around a circle of radius `major` in y = 0.
struct Torus {
    float major = 0.0f;
    float minor = 0.0f;
    std::uint32_t major_segments = 0;
    std::uint32_t minor_segments = 0;
    friend bool operator==(const Torus&, const Torus&) = default;
};
/// An outline (first ring) with holes (further rings) pushed along Y, with caps and a roof.
struct Extrude {
    std::vector<Ring> rings{};
    /// Finite and non-zero; negative extrudes downwards from `base_y`.
    float height = 0.0f;
    float base_y = 0.0f;
    Caps caps = Caps::Both;
    std::optional<Roof3d> roof{};
    /// Linear colour of the caps and the roof; none: the mesh colour.
    std::optional<Rgba> roof_color{};
    friend bool operator==(const Extrude&, const Extrude&) = default;
};
/// A model file loaded as one mesh, like a `ModelDef` with the same fields.
struct Import {
    std::string path{};
    float scale = 1.0f;
    UpAxis up = UpAxis::Y;
    friend bool operator==(const Import&, const Import&) = default;
};

}  // namespace primitive

/// What a mesh is made of; the index is the kind's place in declaration order.
using Primitive3d = std::variant<primitive::Cuboid, primitive::Plane, primitive::PlaneSubdivided, primitive::Grid,
                                 primitive::Cylinder, primitive::Cone, primitive::Prism, primitive::UvSphere,
                                 primitive::Icosphere, primitive::Torus, primitive::Extrude, primitive::Import>;

/// A 3D mesh definition.
struct Mesh3dDef {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::defs::Mesh3dDef";
    Primitive3d source{};
    /// Linear; every vertex of a generated kind carries it.
    Rgba color{1.0f, 1.0f, 1.0f, 1.0f};
    friend bool operator==(const Mesh3dDef&, const Mesh3dDef&) = default;
};

/// A model file (glTF 2.0, GLB or Wavefront OBJ) drawn as a model.
struct ModelDef {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::defs::ModelDef";
    /// A relative slash-separated path of the virtual file system, used as written.
    std::string path{};
    /// One uniform factor.
    float scale = 1.0f;
    UpAxis up = UpAxis::Y;
    friend bool operator==(const ModelDef&, const ModelDef&) = default;
};

// ---- RON forms -----------------------------------------------------------------------------

/// Four numbers (r, g, b, a) in sRGB, returned linear (`srgb_to_linear_rgba`, f32, no
/// clamping; alpha unchanged).
void read_srgb_color(quillon_ron::Reader& reader, Rgba& out);
/// `None` or `Some` of `read_srgb_color`.
void read_optional_srgb_color(quillon_ron::Reader& reader, std::optional<Rgba>& out);

constexpr auto ron_schema(quillon_ron::Tag<UpAxis>) {
    using namespace quillon_ron;
    return enumeration<UpAxis>("UpAxis", unit<UpAxis::Y>("Y"), unit<UpAxis::Z>("Z"));
}
constexpr auto ron_schema(quillon_ron::Tag<Caps>) {
    using namespace quillon_ron;
    return enumeration<Caps>("Caps", unit<Caps::None>("None"), unit<Caps::Top>("Top"), unit<Caps::Bottom>("Bottom"),
                             unit<Caps::Both>("Both"));
}
constexpr auto ron_schema(quillon_ron::Tag<RoofGabled>) {
    using namespace quillon_ron;
    return record<RoofGabled>("Gabled", field<&RoofGabled::height>("height")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<RoofHipped>) {
    using namespace quillon_ron;
    return record<RoofHipped>("Hipped", field<&RoofHipped::height>("height")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Roof3d>) {
    using namespace quillon_ron;
    return enumeration<Roof3d>("Roof3d", unit_as<Roof3d, RoofFlat>("Flat"),
                               struct_variant<Roof3d, RoofGabled>("Gabled"),
                               struct_variant<Roof3d, RoofHipped>("Hipped"))
        .with_variant_in_path();
}

namespace primitive {
constexpr auto ron_schema(quillon_ron::Tag<Cuboid>) {
    using namespace quillon_ron;
    return record<Cuboid>("Cuboid", field<&Cuboid::size>("size")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Plane>) {
    using namespace quillon_ron;
    return record<Plane>("Plane", field<&Plane::size>("size")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<PlaneSubdivided>) {
    using namespace quillon_ron;
    return record<PlaneSubdivided>("PlaneSubdivided", field<&PlaneSubdivided::size>("size"),
                                   field<&PlaneSubdivided::cells>("cells"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Grid>) {
    using namespace quillon_ron;
    return record<Grid>("Grid", field<&Grid::size>("size"), field<&Grid::cells>("cells"),
                        field<&Grid::line_width>("line_width"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Cylinder>) {
    using namespace quillon_ron;
    return record<Cylinder>("Cylinder", field<&Cylinder::radius>("radius"), field<&Cylinder::height>("height"),
                            field<&Cylinder::segments>("segments"), field<&Cylinder::caps>("caps", with_default))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Cone>) {
    using namespace quillon_ron;
    return record<Cone>("Cone", field<&Cone::radius>("radius"), field<&Cone::height>("height"),
                        field<&Cone::segments>("segments"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Prism>) {
    using namespace quillon_ron;
    return record<Prism>("Prism", field<&Prism::sides>("sides"), field<&Prism::radius>("radius"),
                         field<&Prism::height>("height"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<UvSphere>) {
    using namespace quillon_ron;
    return record<UvSphere>("UvSphere", field<&UvSphere::radius>("radius"), field<&UvSphere::rings>("rings"),
                            field<&UvSphere::segments>("segments"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Icosphere>) {
    using namespace quillon_ron;
    return record<Icosphere>("Icosphere", field<&Icosphere::radius>("radius"),
                             field<&Icosphere::subdivisions>("subdivisions"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Torus>) {
    using namespace quillon_ron;
    return record<Torus>("Torus", field<&Torus::major>("major"), field<&Torus::minor>("minor"),
                         field<&Torus::major_segments>("major_segments"),
                         field<&Torus::minor_segments>("minor_segments"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Extrude>) {
    using namespace quillon_ron;
    return record<Extrude>("Extrude", field<&Extrude::rings>("rings"), field<&Extrude::height>("height"),
                           field<&Extrude::base_y>("base_y", with_default), field<&Extrude::caps>("caps", with_default),
                           field<&Extrude::roof>("roof", with_default),
                           field_with<&Extrude::roof_color, &read_optional_srgb_color>("roof_color", false))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Import>) {
    using namespace quillon_ron;
    return record<Import>("Import", field<&Import::path>("path"), field<&Import::scale>("scale", with_default),
                          field<&Import::up>("up", with_default))
        .skipping_unknown();
}
// Found through the kinds of the variant, which live here.
constexpr auto ron_schema(quillon_ron::Tag<Primitive3d>) {
    using namespace quillon_ron;
    return enumeration<Primitive3d>(
               "Primitive3d", struct_variant<Primitive3d, Cuboid>("Cuboid"),
               struct_variant<Primitive3d, Plane>("Plane"),
               struct_variant<Primitive3d, PlaneSubdivided>("PlaneSubdivided"),
               struct_variant<Primitive3d, Grid>("Grid"), struct_variant<Primitive3d, Cylinder>("Cylinder"),
               struct_variant<Primitive3d, Cone>("Cone"), struct_variant<Primitive3d, Prism>("Prism"),
               struct_variant<Primitive3d, UvSphere>("UvSphere"), struct_variant<Primitive3d, Icosphere>("Icosphere"),
               struct_variant<Primitive3d, Torus>("Torus"), struct_variant<Primitive3d, Extrude>("Extrude"),
               struct_variant<Primitive3d, Import>("Import"))
        .with_variant_in_path();
}
}  // namespace primitive

constexpr auto ron_schema(quillon_ron::Tag<Mesh3dDef>) {
    using namespace quillon_ron;
    return record<Mesh3dDef>("Mesh3dDef", field<&Mesh3dDef::source>("source"),
                             field_with<&Mesh3dDef::color, &read_srgb_color>("color", false));
}
constexpr auto ron_schema(quillon_ron::Tag<ModelDef>) {
    using namespace quillon_ron;
    return record<ModelDef>("ModelDef", field<&ModelDef::path>("path"), field<&ModelDef::scale>("scale", with_default),
                            field<&ModelDef::up>("up", with_default));
}

}  // namespace quillon_render::mesh3d::defs

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::defs::Mesh3dDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::defs::ModelDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
