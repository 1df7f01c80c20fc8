#pragma once
// What the 2D renderer draws from: the sprite draw record (one textured quad), the lists
// the render scene collects them in, and the 2D camera component with its two screen
// computations.
//
// A `SpriteDraw` places its quad with the `origin` point (a fraction of `size`) at
// `position`, turned by `rotation` about it; `rect` picks pixels of the texture's region
// (all of it when absent). Screen points are in pixels, x to the right and y downwards;
// world +y is also downwards on the screen.

#include "quillon_render/atlas.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_render::batch {

/// How a quad is blended: alpha blending (0) or additive (1).
enum class SpriteBlend : std::uint8_t { Alpha = 0, Additive = 1 };

/// One textured quad.
struct SpriteDraw {
    atlas::TextureHandle texture;
    /// Multiplied with the sampled texel (RGBA).
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    /// World position of the origin point.
    std::array<float, 2> position{0.0f, 0.0f};
    /// Width and height in world units.
    std::array<float, 2> size{0.0f, 0.0f};
    /// Pivot as a fraction of the size: (0.5, 0.5) centres the quad on `position`.
    std::array<float, 2> origin{0.0f, 0.0f};
    /// Radians about the origin point.
    float rotation = 0.0f;
    /// Draw order; lower layers draw first.
    std::int32_t layer = 0;
    /// Pixels of the texture's region; absent: the whole region.
    std::optional<atlas::PixelRect> rect;
    /// Mirror horizontally, vertically.
    std::array<bool, 2> flip{false, false};
    SpriteBlend blend = SpriteBlend::Alpha;
    friend bool operator==(const SpriteDraw&, const SpriteDraw&) = default;
};

/// The quads of one pass, in submission order.
struct SpriteDrawList {
    std::vector<SpriteDraw> sprites;
    /// World rectangle (min x, min y, max x, max y) outside which quads are dropped.
    std::optional<std::array<float, 4>> cull;
    /// Keep submission order within a layer (paint order) instead of grouping by page.
    bool keep_order = false;
};

/// The 2D camera: the world point at the centre of the view, pixels per world unit, and
/// the view's angle.
struct Camera2d {
    static constexpr std::string_view type_path = "quillon_render::batch::Camera2d";
    std::array<float, 2> position{0.0f, 0.0f};
    float zoom = 1.0f;
    float rotation = 0.0f;

    /// The world point under screen point (sx, sy) of a `width` × `height` view; nothing
    /// unless the zoom is positive finite, rotation and position finite and the view's
    /// smaller side finite and above 0.
    std::optional<std::array<float, 2>> screen_to_world(float sx, float sy, float width, float height) const;
    /// The same mapping without the checks: position + rotate(rotation, ((sx − width/2) /
    /// zoom, (sy − height/2) / zoom)).
    std::array<float, 2> map_screen_to_world(float sx, float sy, float width, float height) const;
    /// Multiplies the zoom by `factor` and moves the camera so that the world point under
    /// (sx, sy) stays there; false and no change for a factor that is not positive finite
    /// or a point that does not convert.
    bool zoom_at(float sx, float sy, float factor, float width, float height);

    friend bool operator==(const Camera2d&, const Camera2d&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Camera2d>) {
    using namespace quillon_ron;
    return record<Camera2d>("Camera2d", field<&Camera2d::position>("position", with_default),
                            field<&Camera2d::zoom>("zoom", with_default),
                            field<&Camera2d::rotation>("rotation", with_default));
}

}  // namespace quillon_render::batch

/// Reads `Camera2d(position: (x, y), zoom: 1.0, rotation: 0.0)`, every field optional.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::batch::Camera2d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
