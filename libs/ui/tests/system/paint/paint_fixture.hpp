#pragma once
// What the paint tests share: a paint context whose world units equal UI units (view centre
// at the origin, no viewport offset, one pixel per unit), the sprite list it fills, and
// helpers that read the quads back.

#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/paint/quads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillon_ui::testing {

using system::Rect;
using system::paint::PaintContext;
using system::paint::SpriteDraw;

inline constexpr float PI = std::numbers::pi_v<float>;

struct PaintFixture {
    std::vector<SpriteDraw> sprites;
    system::paint::UiView view{.world_scale = 1.0f, .ui_scale = 1.0f};
    system::paint::GradientTextures gradients;
    quillon_render::atlas::TextureHandle white{1, 0, 1};
    PaintContext ctx{white, sprites, view, gradients, 1000, 1.0f, std::nullopt};
};

/// A style as widgets hold it.
inline system::StyleRef share(const system::ComputedStyle& style) {
    return std::make_shared<const system::ComputedStyle>(style);
}

/// A quad's rect in UI units (the fixture's world units).
inline Rect rect_of(const SpriteDraw& draw) { return {draw.position[0], draw.position[1], draw.size[0], draw.size[1]}; }

/// The area of every quad weighted by its alpha.
inline float covered_area(const std::vector<SpriteDraw>& sprites) {
    float area = 0.0f;
    for (const SpriteDraw& draw : sprites) area += draw.size[0] * draw.size[1] * draw.color[3];
    return area;
}

/// The quads at `layer`.
inline std::vector<SpriteDraw> at_layer(const std::vector<SpriteDraw>& sprites, std::int32_t layer) {
    std::vector<SpriteDraw> out;
    std::copy_if(sprites.begin(), sprites.end(), std::back_inserter(out),
                 [&](const SpriteDraw& draw) { return draw.layer == layer; });
    return out;
}

/// The rects of `sprites` in order.
inline std::vector<Rect> rects(const std::vector<SpriteDraw>& sprites) {
    std::vector<Rect> out;
    for (const SpriteDraw& draw : sprites) out.push_back(rect_of(draw));
    return out;
}

/// True when every quad lies inside `bounds`.
inline bool all_inside(const std::vector<SpriteDraw>& sprites, const Rect& bounds) {
    return std::all_of(sprites.begin(), sprites.end(), [&](const SpriteDraw& draw) {
        const Rect r = rect_of(draw);
        return r.x >= bounds.x - 1e-3f && r.y >= bounds.y - 1e-3f && r.x + r.width <= bounds.x + bounds.width + 1e-3f &&
               r.y + r.height <= bounds.y + bounds.height + 1e-3f;
    });
}

}  // namespace quillon_ui::testing
