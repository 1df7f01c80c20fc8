#pragma once
// The sprite workload of bench_render and bench_sprite_counts: N rotated, tinted quads of 4
// to 12 pixels, each sampling a 16 x 16 rectangle of one of two 1000 x 1000 images that sit
// on two atlas pages, in random page order, culled to a 960 x 540 target; and the least a
// batching renderer does to turn it into instances, to compare the batcher with.

#include "quillon_render/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sprite_bench {

constexpr int WIDTH = 960;
constexpr int HEIGHT = 540;
constexpr int IMAGE = 1000;
constexpr int PAGE = 1024;
constexpr int REGION = 16;

/// One quad of the workload, in pixels: centre, size, angle, the image it samples, tint.
struct Quad {
    float x, y, w, h, angle;
    int image;
    std::array<float, 4> tint;
};

inline std::vector<Quad> make_quads(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(8, WIDTH - 8), y(8, HEIGHT - 8), side(4, 12), angle(0, 6.2831853f),
        shade(0.5f, 1.0f);
    std::uniform_int_distribution<int> image(0, 1);
    std::vector<Quad> quads(n);
    for (Quad& q : quads)
        q = {x(rng), y(rng), side(rng), side(rng), angle(rng), image(rng), {shade(rng), shade(rng), 1, 0.8f}};
    return quads;
}

/// A 1000 x 1000 RGBA image with a pattern of its own.
inline std::vector<std::uint8_t> image_pixels(int which) {
    std::vector<std::uint8_t> p(std::size_t(IMAGE) * IMAGE * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = static_cast<std::uint8_t>(i * (which + 3));
        p[i + 1] = static_cast<std::uint8_t>(i >> 7);
        p[i + 2] = static_cast<std::uint8_t>(255 * which);
        p[i + 3] = 255;
    }
    return p;
}

/// Where the quads' rectangles lie in their images.
enum class Rects {
    /// All at the image's top-left corner: one rectangle per texture.
    OnePerTexture,
    /// Each quad at a frame of its own: the image as a sprite sheet of 16 x 16 frames (62
    /// by 62), a random frame per quad, as animated sprites and atlases are drawn.
    PerSprite,
};

/// The workload as the renderer's scene: the two images in its atlas (rebuilt, so regions
/// can be looked up) and one sprite record per quad, culled to the target.
inline quillon_render::RenderScene sprite_scene(std::size_t count, Rects rects = Rects::OnePerTexture) {
    using namespace quillon_render;
    RenderScene scene;
    scene.camera = {{WIDTH / 2.0f, HEIGHT / 2.0f}, 1.0f, 0.0f};
    std::array<atlas::TextureHandle, 2> images{};
    for (int i = 0; i < 2; ++i) {
        auto pixels = image_pixels(i);
        images[i] = scene.assets.atlas.register_texture(std::to_string(i), IMAGE, IMAGE, {pixels.begin(), pixels.end()})
                        .value();
    }
    atlas::rebuild_atlas(scene.assets.atlas).value();
    constexpr std::uint32_t FRAMES = IMAGE / REGION;
    std::mt19937 frames(11);
    std::uniform_int_distribution<std::uint32_t> frame(0, FRAMES * FRAMES - 1);
    for (const Quad& q : make_quads(count)) {
        batch::SpriteDraw d;
        d.texture = images[q.image];
        d.color = q.tint;
        d.position = {q.x, q.y};
        d.size = {q.w, q.h};
        d.origin = {0.5f, 0.5f};
        d.rotation = q.angle;
        const std::uint32_t f = rects == Rects::PerSprite ? frame(frames) : 0;
        d.rect = atlas::PixelRect{f % FRAMES * REGION, f / FRAMES * REGION, REGION, REGION};
        scene.sprites.sprites.push_back(d);
    }
    scene.sprites.cull = std::array<float, 4>{0, 0, WIDTH, HEIGHT};
    return scene;
}

/// The workload's list as other frames have it, by `kind`: 0 as it is (two pages in random
/// order), 1 sorted by page (already in draw order), 2 on four layers in turn, 3 without
/// rotation, 4 spread over twice the width (about half culled), 5 in paint order over eight
/// layers (a batch at nearly every record).
inline void reshape_list(quillon_render::RenderScene& scene, int kind) {
    using quillon_render::batch::SpriteDraw;
    std::vector<SpriteDraw>& sprites = scene.sprites.sprites;
    const std::size_t count = sprites.size();
    switch (kind) {
        case 1:
            std::stable_sort(sprites.begin(), sprites.end(), [](const SpriteDraw& a, const SpriteDraw& b) {
                return a.texture.index < b.texture.index;
            });
            break;
        case 2:
            for (std::size_t i = 0; i < count; ++i) sprites[i].layer = static_cast<std::int32_t>(i % 4);
            break;
        case 3:
            for (SpriteDraw& d : sprites) d.rotation = 0.0f;
            break;
        case 4:
            for (SpriteDraw& d : sprites) d.position[0] = d.position[0] * 2.0f - WIDTH / 2.0f;
            break;
        case 5:
            scene.sprites.keep_order = true;
            for (std::size_t i = 0; i < count; ++i) sprites[i].layer = static_cast<std::int32_t>(i * 8 / count);
            break;
        default: break;
    }
}

/// The least a batching renderer does for the workload's list: one lookup per texture
/// before the loop, then per record its page's slot (counting sort), cos and sin, texture
/// coordinates half a texel inside its rectangle, and one 64-byte instance written in
/// place. Nothing is checked or culled (every quad of the workload is valid and on screen).
[[gnu::noinline]] inline void fill_minimal(const quillon_render::batch::SpriteDrawList& list,
                                           const quillon_render::atlas::TextureAtlas& atlas,
                                           std::vector<quillon_render::batch::SpriteInstance>& instances) {
    using namespace quillon_render;
    struct Texture {
        atlas::AtlasRegion region;
        float side;
    };
    // Texture slot -> region; every record here names texture slot 0 or 1 on pages 0 and 1.
    std::array<Texture, 2> textures{};
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        const atlas::TextureHandle handle{atlas.identity(), slot, atlas.textures()[slot].generation};
        textures[slot] = {atlas.atlas_region(handle).value(), static_cast<float>(atlas.config().page_size)};
    }
    std::array<std::size_t, 3> next{};
    for (const batch::SpriteDraw& d : list.sprites) ++next[textures[d.texture.index].region.page + 1];
    next[1] += next[0];
    instances.resize(list.sprites.size());
    for (const batch::SpriteDraw& d : list.sprites) {
        const Texture& t = textures[d.texture.index];
        const atlas::PixelRect rect = *d.rect;
        const std::uint32_t x0 = t.region.x + rect.x;
        const std::uint32_t y0 = t.region.y + rect.y;
        batch::SpriteInstance& out = instances[next[t.region.page]++];
        out.position = d.position;
        out.size = d.size;
        out.rotation_origin = {std::cos(d.rotation), std::sin(d.rotation), d.origin[0], d.origin[1]};
        out.uv = {(static_cast<float>(x0) + 0.5f) / t.side, (static_cast<float>(y0) + 0.5f) / t.side,
                  (static_cast<float>(x0 + rect.width) - 0.5f) / t.side,
                  (static_cast<float>(y0 + rect.height) - 0.5f) / t.side};
        out.color = d.color;
    }
}

}  // namespace sprite_bench
