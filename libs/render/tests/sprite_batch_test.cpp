#include "quillon_render/sprite_batch.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>

namespace quillon_render::batch {
namespace {

using atlas::PixelRect;
using atlas::TextureAtlas;
using atlas::TextureHandle;

/// An atlas of 16-pixel pages holding two 14 × 14 images, one per page, and a 256 × 128
/// render target.
struct TwoPages {
    TextureAtlas atlas = TextureAtlas::create({.page_size = 16, .padding = 1, .max_pages = 4}).value();
    TextureHandle page0 = atlas.register_texture("a", 14, 14, testing::solid_pixels(14, 14, 255, 0, 0)).value();
    TextureHandle page1 = atlas.register_texture("b", 14, 14, testing::solid_pixels(14, 14, 0, 255, 0)).value();
    TextureHandle target = atlas.create_render_target("target:t", 256, 128).value();
    TwoPages() { atlas::rebuild_atlas(atlas).value(); }
};

SpriteDraw draw(TextureHandle texture, std::int32_t layer = 0, SpriteBlend blend = SpriteBlend::Alpha) {
    SpriteDraw d;
    d.texture = texture;
    d.size = {8.0f, 8.0f};
    d.layer = layer;
    d.blend = blend;
    return d;
}

std::vector<DrawBatch> batches_of(const SpriteDrawList& list, const TextureAtlas& atlas) {
    SpriteBatch batch;
    build_sprite_batch(list, atlas, batch).value();
    return batch.batches;
}

TEST(SpriteBatchTest, OrdersByLayerThenPageThenSubmission) {
    TwoPages f;
    const std::uint32_t target_page = f.target.index;
    struct Case {
        const char* name;
        std::vector<SpriteDraw> sprites;
        bool keep_order;
        std::vector<DrawBatch> expected;
    };
    const Case cases[] = {
        {"empty", {}, false, {}},
        {"pages 1, 0, 1 group by page",
         {draw(f.page1), draw(f.page0), draw(f.page1)},
         false,
         {{0, 0, 0, 1, false}, {1, 0, 1, 3, false}}},
        {"keep_order keeps paint order",
         {draw(f.page1), draw(f.page0), draw(f.page1)},
         true,
         {{1, 0, 0, 1, false}, {0, 0, 1, 2, false}, {1, 0, 2, 3, false}}},
        {"layers compare signed",
         {draw(f.page0, 0), draw(f.page0, -1)},
         false,
         {{0, -1, 0, 1, false}, {0, 0, 1, 2, false}}},
        {"render targets after atlas pages",
         {draw(f.target), draw(f.page1)},
         false,
         {{1, 0, 0, 1, false}, {target_page, 0, 1, 2, false}}},
        {"blend runs split one page",
         {draw(f.page0, 0, SpriteBlend::Alpha), draw(f.page0, 0, SpriteBlend::Additive),
          draw(f.page0, 0, SpriteBlend::Alpha)},
         false,
         {{0, 0, 0, 1, false}, {0, 0, 1, 2, true}, {0, 0, 2, 3, false}}},
    };
    for (const Case& c : cases) {
        SpriteDrawList list;
        list.sprites = c.sprites;
        list.keep_order = c.keep_order;
        EXPECT_EQ(batches_of(list, f.atlas), c.expected) << c.name;
    }
}

TEST(SpriteBatchTest, ManyLayersAndPagesSortLikeAStableSortByLayerThenPage) {
    TwoPages f;
    const TextureHandle textures[] = {f.page0, f.page1, f.target};
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> layer(-70000, 70000), which(0, 2);
    for (const bool keep_order : {false, true}) {
        SpriteDrawList list;
        list.keep_order = keep_order;
        std::vector<std::tuple<std::int32_t, std::uint32_t, float>> expected;
        for (int i = 0; i < 3000; ++i) {
            const TextureHandle t = textures[which(rng)];
            SpriteDraw d = draw(t, i % 7 == 0 ? layer(rng) : layer(rng) % 3);
            d.position = {static_cast<float>(i), 0};
            list.sprites.push_back(d);
            const std::uint32_t page = f.atlas.atlas_region(t).value().page;
            expected.emplace_back(d.layer, keep_order ? 0 : page, d.position[0]);
        }
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        SpriteBatch batch;
        build_sprite_batch(list, f.atlas, batch).value();
        ASSERT_EQ(batch.instances.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(batch.instances[i].position[0], std::get<2>(expected[i]))
                << i << (keep_order ? " keeping order" : "");
        }
    }
}

TEST(SpriteBatchTest, ReordersInstancesOnlyWhenTheOrderChanges) {
    TwoPages f;
    SpriteDrawList list;
    list.sprites = {draw(f.page1), draw(f.page0), draw(f.page1)};
    list.sprites[0].position = {1, 0};
    list.sprites[1].position = {2, 0};
    list.sprites[2].position = {3, 0};
    SpriteBatch batch;
    build_sprite_batch(list, f.atlas, batch).value();
    ASSERT_EQ(batch.instances.size(), 3u);
    EXPECT_EQ(batch.instances[0].position[0], 2.0f);
    EXPECT_EQ(batch.instances[1].position[0], 1.0f);
    EXPECT_EQ(batch.instances[2].position[0], 3.0f);
    // A second build over the same arrays starts afresh.
    list.sprites.resize(1);
    build_sprite_batch(list, f.atlas, batch).value();
    EXPECT_EQ(batch.instances.size(), 1u);
    EXPECT_EQ(batch.batches, (std::vector<DrawBatch>{{1, 0, 0, 1, false}}));
}

TEST(SpriteBatchTest, CullsRecordsWhoseRotatedBoundsLeaveTheRectangle) {
    TwoPages f;
    const TextureHandle stale{f.atlas.identity(), 9, 0};
    SpriteDrawList list;
    list.cull = std::array<float, 4>{0, 0, 100, 100};
    SpriteDraw touching = draw(f.page0);
    touching.position = {-8, 50};  // its right edge touches x = 0
    SpriteDraw outside = draw(stale);
    outside.position = {-20, 50};
    SpriteDraw infinite = draw(stale);
    infinite.position = {std::numeric_limits<float>::infinity(), 50};
    SpriteDraw rotated = draw(f.page0);
    rotated.origin = {0.5f, 0.5f};
    rotated.position = {-5, 50};  // unrotated it ends at x = −1; turned 45° its bounds reach x ≈ +0.66
    rotated.rotation = std::numbers::pi_v<float> / 4;
    SpriteDraw flat = draw(f.page0);
    flat.size = {8.0f, 0.0f};
    list.sprites = {touching, outside, infinite, rotated, flat};
    SpriteBatch batch;
    build_sprite_batch(list, f.atlas, batch).value();
    EXPECT_EQ(batch.culled, 2u);
    EXPECT_EQ(batch.instances.size(), 2u);  // the zero-height record is dropped, not culled
}

TEST(SpriteBatchTest, RefusesInvalidRecordsWithTheirMessages) {
    TwoPages f;
    TextureAtlas other = TextureAtlas::with_defaults();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        SpriteDraw draw;
        bool cull;
        std::string_view expected;
    };
    SpriteDraw foreign = draw(f.page0);
    foreign.texture.atlas = other.identity();
    SpriteDraw stale = draw(f.page0);
    stale.texture.generation += 1;
    SpriteDraw wide = draw(f.page0);
    wide.rect = PixelRect{1, 0, 14, 14};
    SpriteDraw empty_rect = draw(f.page0);
    empty_rect.rect = PixelRect{0, 0, 0, 4};
    SpriteDraw negative = draw(f.page0);
    negative.size = {-1.0f, 4.0f};
    SpriteDraw nan_color = draw(f.page0);
    nan_color.color = {1, NaN, 1, 1};
    SpriteDraw stale_and_nan = stale;
    stale_and_nan.position = {NaN, 0};
    const Case cases[] = {
        {foreign, false, "texture handle belongs to another atlas"},
        {stale, false, "stale texture handle"},
        {stale_and_nan, false, "stale texture handle"},
        {wide, false, "sprite rectangle is outside texture bounds or empty"},
        {empty_rect, false, "sprite rectangle is outside texture bounds or empty"},
        {negative, false, "invalid sprite dimensions or non-finite transform/color"},
        {negative, true, "invalid sprite dimensions or non-finite transform/color"},
        {nan_color, false, "invalid sprite dimensions or non-finite transform/color"},
    };
    for (const Case& c : cases) {
        SpriteDrawList list;
        list.sprites = {c.draw};
        if (c.cull) list.cull = std::array<float, 4>{-1000, -1000, 1000, 1000};
        SpriteBatch batch;
        auto built = build_sprite_batch(list, f.atlas, batch);
        ASSERT_FALSE(built) << c.expected;
        EXPECT_EQ(built.error().to_string(), c.expected);
    }
    // A pending rebuild is reported for atlas textures only.
    f.atlas.register_texture("c", 4, 4, testing::solid_pixels(4, 4, 1, 2, 3)).value();
    SpriteBatch batch;
    SpriteDrawList list;
    list.sprites = {draw(f.page0)};
    EXPECT_EQ(build_sprite_batch(list, f.atlas, batch).error().to_string(),
              "atlas must be rebuilt before looking up regions");
    list.sprites = {draw(f.target)};
    EXPECT_TRUE(build_sprite_batch(list, f.atlas, batch));
}

TEST(SpriteBatchTest, TextureCoordinatesSitHalfATexelInsideAndFlip) {
    TwoPages f;
    const auto region = f.atlas.atlas_region(f.page0).value();
    SpriteDraw one = draw(f.page0);
    one.rect = PixelRect{2, 3, 1, 1};
    one.flip = {true, false};
    const auto single = make_sprite_instance(f.atlas, one, 0.0f, 1.0f).value().value();
    const float u = (static_cast<float>(region.x + 2) + 0.5f) / 16.0f;
    EXPECT_EQ(single.instance.uv[0], u);
    EXPECT_EQ(single.instance.uv[2], u);  // one texel: its centre, flipped or not
    EXPECT_EQ(single.page, region.page);

    SpriteDraw target = draw(f.target);
    target.flip = {false, true};
    target.rotation = 0.5f;
    target.origin = {0.25f, 0.75f};
    const auto t = make_sprite_instance(f.atlas, target, std::sin(0.5f), std::cos(0.5f)).value().value();
    EXPECT_EQ(t.instance.uv, (std::array<float, 4>{0.5f / 256, 127.5f / 128, 255.5f / 256, 0.5f / 128}));
    EXPECT_EQ(t.instance.rotation_origin, (std::array<float, 4>{std::cos(0.5f), std::sin(0.5f), 0.25f, 0.75f}));
    EXPECT_EQ(t.page, f.target.index);
}

}  // namespace
}  // namespace quillon_render::batch
