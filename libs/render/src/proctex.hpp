#pragma once
// Procedural textures: small images painted on the CPU from a stack of vector layers and
// registered in the atlas under their definition's id, so that sprites can name them.
//
//     ProceduralTextureDef(size: (64, 64), layers: [
//         ShapePart(shape: Rect(x: 0.0, y: 0.0, width: 64.0, height: 64.0), fill: Some(Solid(color: (0.9, 0.9, 0.8, 1.0)))),
//         ShapePart(shape: Circle(center: (32.0, 32.0), radius: 24.0), fill: Some(Solid(color: (0.8, 0.1, 0.1, 1.0))),
//                   stroke: Some(StrokeDef(color: (0.1, 0.0, 0.0, 1.0), width: 2.0))),
//     ])
//
// Coordinates are pixels, x to the right and y downwards; pixel (c, r) covers the square
// from (c, r) to (c + 1, r + 1). Each pixel averages 16 samples on a 4 × 4 grid; at each
// sample the layers are composited in order (source over) by their signed distance: the
// stroke within half its width of the outline, else the fill inside. Colours stay sRGB; the
// result is straight (not premultiplied) RGBA8.

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/shape_defs.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon_render::proctex {

/// The largest width and height of a procedural texture.
inline constexpr std::uint32_t MAX_PROCEDURAL_SIZE = 4096;

struct ProceduralTextureDef {
    static constexpr std::string_view type_path = "quillon_render::proctex::ProceduralTextureDef";
    /// Width and height in pixels.
    std::array<std::uint32_t, 2> size{0, 0};
    /// Painted bottom layer first.
    std::vector<shapes::ShapePart> layers;
    friend bool operator==(const ProceduralTextureDef&, const ProceduralTextureDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<ProceduralTextureDef>) {
    using namespace quillon_ron;
    return record<ProceduralTextureDef>("ProceduralTextureDef", field<&ProceduralTextureDef::size>("size"),
                                        field<&ProceduralTextureDef::layers>("layers"));
}

/// The first rule `def` breaks: "size: expected 1..=4096 per dimension, got [w, h]",
/// "layers: at least one layer is required", "layers[{}].{}" (a shape part's rule).
quillon::Expected<void, RenderError> validate_procedural_texture(const ProceduralTextureDef& def);

/// The signed distance from (x, y) to a geometry's outline, negative inside.
double signed_distance(const shapes::ShapeGeom& geom, double x, double y);

/// Paints a checked definition (`validate_procedural_texture`).
atlas::RgbaImage paint_procedural_texture(const ProceduralTextureDef& def);

/// The procedural texture phase for one definition: checks it, refuses a size the atlas
/// cannot hold with the registry's "texture '{}': invalid RGBA dimensions/data or image
/// exceeds atlas page" before painting anything, paints it and registers it under `id`
/// with `register_texture_if_changed`.
quillon::Expected<atlas::TextureHandle, RenderError> register_procedural_texture(atlas::TextureAtlas& atlas,
                                                                                 const ProceduralTextureDef& def,
                                                                                 std::string_view id);

}  // namespace quillon_render::proctex

/// Reads `ProceduralTextureDef(size: (w, h), layers: [...])`; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::proctex::ProceduralTextureDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
