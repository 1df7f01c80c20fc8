/*
 * Checks how a list of sprite draws becomes an array of instances and the batches that index into
 * it. Small scenes have their expected batches written out, while large random ones are compared
 * byte by byte with a plain reference batcher or with records converted one at a time. The
 * fixtures own the atlas and the handles into it; images are registered first, then the atlas is
 * rebuilt, and a later registration calls for another rebuild before atlas images can be batched.
 * Several tests pass one batch object through many builds, because a build has to replace what the
 * last one left.
 */
#include "quillon_render/sprite_batch.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>

namespace quillon_render::batch {
namespace {

using atlas::PixelRect;
using atlas::TextureAtlas;
using atlas::TextureHandle;

/// An atlas of 16-pixel pages holding two 14 × 14 images, one per page, and a 256 × 128
/// render target.
struct TwoPages {
    // `atlas` has to stay the first member: members are initialised in declaration order, and the
    // three handles below are made by calling into it.
    TextureAtlas atlas = TextureAtlas::create({.page_size = 16, .padding = 1, .max_pages = 4}).value();
    TextureHandle page0 = atlas.register_texture("a", 14, 14, testing::solid_pixels(14, 14, 255, 0, 0)).value();
    TextureHandle page1 = atlas.register_texture("b", 14, 14, testing::solid_pixels(14, 14, 0, 255, 0)).value();
    TextureHandle target = atlas.create_render_target("target:t", 256, 128).value();
    // The rebuild runs after every member is initialised, so both images are already registered.
    // Without it a build that uses `page0` or `page1` is refused with the message about rebuilding
    // the atlas.
    TwoPages() { atlas::rebuild_atlas(atlas).value(); }
};

// Sets only what the ordering tests vary, plus a size that is not zero, since a record of zero
// width or height gives no instance. Position, origin, rotation, rectangle and flip keep the
// defaults of `SpriteDraw`.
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
    // A render target has no atlas page of its own to name, so its batches carry the handle's
    // index as their page.
    const std::uint32_t target_page = f.target.index;
    struct Case {
        const char* name;
        std::vector<SpriteDraw> sprites;
        bool keep_order;
        // The values of a batch are page, layer, first instance, one past the last instance, and
        // whether it is additive. So {1, 0, 1, 3, false} draws instances 1 and 2 from page 1 on
        // layer 0.
        std::vector<DrawBatch> expected;
    };
    // Blend is not a sort key, it only ends a run: alpha, additive, alpha on one page and layer
    // stay in submission order and give three batches. With `keep_order` the page is no sort key
    // either, so pages 1, 0, 1 give three batches instead of two.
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
    // The layers span 140001 values, more than 16 bits can tell apart, and lie on both sides of
    // zero, so a sort that looked at only part of the layer or took it as unsigned would be
    // caught.
    std::uniform_int_distribution<int> layer(-70000, 70000), which(0, 2);
    for (const bool keep_order : {false, true}) {
        SpriteDrawList list;
        list.keep_order = keep_order;
        std::vector<std::tuple<std::int32_t, std::uint32_t, float>> expected;
        for (int i = 0; i < 3000; ++i) {
            const TextureHandle t = textures[which(rng)];
            // Six of seven records take the remainder by 3, which keeps the sign in C++ and so
            // falls in −2 to 2. That gives many ties, which the page and the submission order must
            // settle; every seventh record keeps its far layer.
            SpriteDraw d = draw(t, i % 7 == 0 ? layer(rng) : layer(rng) % 3);
            // The x position is the record's number, which a float holds exactly up to 3000, so it
            // shows in the output which record each instance came from.
            d.position = {static_cast<float>(i), 0};
            list.sprites.push_back(d);
            const std::uint32_t page = f.atlas.atlas_region(t).value().page;
            // In paint order the page key is 0 for every record, so ties within a layer fall back
            // to submission order through the stable sort.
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
    // Grouping by page moves the middle record to the front, so the x positions 1, 2, 3 come out
    // as 2, 1, 3. The two records of page 1 keep their order.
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
    // No texture was registered under this handle. The two records that use it lie outside the
    // rectangle, so the build succeeds only if culling comes before the texture lookup; looking
    // the handle up would refuse the whole list.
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
    // Of five records, `outside` and `infinite` are culled, `touching` and `rotated` become
    // instances, and `flat` appears in neither count. The edge test is strict, so bounds that end
    // exactly on x = 0 still count as inside.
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
    // Same atlas and slot, but a generation the slot does not have, which is what makes the handle
    // stale.
    stale.texture.generation += 1;
    SpriteDraw wide = draw(f.page0);
    // One pixel too far: 1 + 14 = 15, while the image is 14 wide.
    wide.rect = PixelRect{1, 0, 14, 14};
    SpriteDraw empty_rect = draw(f.page0);
    empty_rect.rect = PixelRect{0, 0, 0, 4};
    SpriteDraw negative = draw(f.page0);
    negative.size = {-1.0f, 4.0f};
    SpriteDraw nan_color = draw(f.page0);
    nan_color.color = {1, NaN, 1, 1};
    // Two faults in one record fix the order of the checks: the handle is judged before the
    // numbers, so the message is the one about the stale handle.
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
        // The bad record comes second, so the builder has already accepted one when it fails and
        // has something to discard.
        list.sprites = {draw(f.page0), c.draw};
        if (c.cull) list.cull = std::array<float, 4>{-1000, -1000, 1000, 1000};
        SpriteBatch batch;
        SpriteDrawList valid;
        valid.sprites = {draw(f.page1)};
        // Fills the batch with a good build first; otherwise the empty arrays expected after the
        // refusal would prove nothing about leftovers.
        build_sprite_batch(valid, f.atlas, batch).value();
        auto built = build_sprite_batch(list, f.atlas, batch);
        ASSERT_FALSE(built) << c.expected;
        EXPECT_EQ(built.error().to_string(), c.expected);
        // Nothing of the last build or of the records before the failure is left to draw.
        EXPECT_TRUE(batch.instances.empty()) << c.expected;
        EXPECT_TRUE(batch.batches.empty()) << c.expected;
    }
    // A pending rebuild is reported for atlas textures only.
    f.atlas.register_texture("c", 4, 4, testing::solid_pixels(4, 4, 1, 2, 3)).value();
    SpriteBatch batch;
    SpriteDrawList list;
    list.sprites = {draw(f.page0)};
    EXPECT_EQ(build_sprite_batch(list, f.atlas, batch).error().to_string(),
              "atlas must be rebuilt before looking up regions");
    // The same atlas, still waiting for its rebuild, accepts a render target, because a target's
    // region does not depend on how the images are packed.
    list.sprites = {draw(f.target)};
    EXPECT_TRUE(build_sprite_batch(list, f.atlas, batch));
}

/// What a batch build must give, worked out record by record in the plainest way.
struct ReferenceBatch {
    std::vector<SpriteInstance> instances;
    std::vector<DrawBatch> batches;
    std::uint32_t culled = 0;
};

/// The batch of a list of valid records: each record not culled and not zero-sized becomes
/// one instance from its region; a stable sort by layer, then page unless the list keeps its
/// order; batches are the runs of one page, layer and blend.
ReferenceBatch straightforward_batch(const SpriteDrawList& list, const TextureAtlas& atlas) {
    struct Item {
        std::int32_t layer;
        std::uint32_t page;
        bool additive;
        SpriteInstance instance;
    };
    ReferenceBatch out;
    std::vector<Item> items;
    for (const SpriteDraw& d : list.sprites) {
        // −0.0f equals 0.0f, so both take the exact pair sin 0, cos 1. Calling `std::sin` on −0.0f
        // would give −0.0f, a different bit pattern, and the byte comparisons would then fail.
        const float sin = d.rotation == 0.0f ? 0.0f : std::sin(d.rotation);
        const float cos = d.rotation == 0.0f ? 1.0f : std::cos(d.rotation);
        // Culling comes before the region lookup, so a culled record's handle is never looked at.
        // A negative or NaN size fails these comparisons and skips the cull test.
        if (list.cull && d.size[0] >= 0.0f && d.size[1] >= 0.0f) {
            const auto& [min_x, min_y, max_x, max_y] = *list.cull;
            // `e` and `f` lead from the origin to the sprite's centre before rotation. With origin
            // 0 and size 8, `e` is 4; with origin 0.5 it is 0 and the sprite turns about its
            // centre. The next lines rotate that offset and add the position.
            const float e = (0.5f - d.origin[0]) * d.size[0];
            const float f = (0.5f - d.origin[1]) * d.size[1];
            const float cx = d.position[0] + cos * e - sin * f;
            const float cy = d.position[1] + sin * e + cos * f;
            // Half the width and height of the upright box around the turned sprite. For 8 × 8 at
            // 45° this is (0.707 · 8 + 0.707 · 8) / 2 ≈ 5.66. The order of the sums matters near
            // the float limit, where they may overflow before the halving.
            const float hx = (std::fabs(cos) * d.size[0] + std::fabs(sin) * d.size[1]) / 2.0f;
            const float hy = (std::fabs(sin) * d.size[0] + std::fabs(cos) * d.size[1]) / 2.0f;
            // Strict comparisons keep a sprite that only touches the rectangle. A comparison with
            // NaN is false, so a NaN bound culls nothing on its side. Rewriting this as a negated
            // "inside" test would change both the NaN cases and the expected counts.
            if (min_x > cx + hx || cx - hx > max_x || min_y > cy + hy || cy - hy > max_y) {
                ++out.culled;
                continue;
            }
        }
        const atlas::AtlasRegion region = atlas.atlas_region(d.texture).value();
        // A record with no area is dropped after its handle has been looked up, and it is not
        // added to `culled`.
        if (d.size[0] == 0.0f || d.size[1] == 0.0f) continue;
        const PixelRect rect = d.rect.value_or(PixelRect{0, 0, region.width, region.height});
        // A render target is a texture by itself, so its coordinates are divided by its own size;
        // an atlas image shares a page and is divided by the page size.
        const bool target = (region.page & atlas::RENDER_TARGET_BIT) != 0;
        const float tw = static_cast<float>(target ? region.width : atlas.config().page_size);
        const float th = static_cast<float>(target ? region.height : atlas.config().page_size);
        const std::uint32_t x0 = region.x + rect.x;
        const std::uint32_t y0 = region.y + rect.y;
        // Both ends sit half a texel inside the rectangle. Texels 3 to 6 of a 16-pixel page give
        // 3.5 / 16 and 6.5 / 16. The corner sums are made in unsigned integers and converted
        // afterwards, which also fixes the rounding for very large targets.
        std::array<float, 4> uv{(static_cast<float>(x0) + 0.5f) / tw, (static_cast<float>(y0) + 0.5f) / th,
                                (static_cast<float>(x0 + rect.width) - 0.5f) / tw,
                                (static_cast<float>(y0 + rect.height) - 0.5f) / th};
        // A flip swaps the two ends of an axis and leaves position and size alone, so it has no
        // effect on the bounds used for culling.
        if (d.flip[0]) std::swap(uv[0], uv[2]);
        if (d.flip[1]) std::swap(uv[1], uv[3]);
        items.push_back({d.layer,
                         region.page,
                         d.blend == SpriteBlend::Additive,
                         {d.position, d.size, {cos, sin, d.origin[0], d.origin[1]}, uv, d.color}});
    }
    std::stable_sort(items.begin(), items.end(), [&list](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        // With `keep_order` this is false for two records of one layer, so they count as equal and
        // the stable sort leaves them as submitted.
        return !list.keep_order && a.page < b.page;
    });
    for (const Item& item : items) {
        const auto p = static_cast<std::uint32_t>(out.instances.size());
        out.instances.push_back(item.instance);
        DrawBatch* last = out.batches.empty() ? nullptr : &out.batches.back();
        // Only the last batch can grow, so equal pages that are not neighbours stay apart. Pages
        // 0, 0, 1 give the ranges 0 to 2 and 2 to 3: each batch starts where the one before it
        // ends, and together they cover all instances.
        if (last && last->page == item.page && last->layer == item.layer && last->additive == item.additive) {
            last->end = p + 1;
        } else {
            out.batches.push_back({item.page, item.layer, p, p + 1, item.additive});
        }
    }
    return out;
}

/// An atlas of 64-pixel pages holding 90 textures of 6 × 6 (more than fit on one page, and
/// more than any small lookup table holds), one of 20 × 12, and two render targets.
struct ManyTextures {
    TextureAtlas atlas = TextureAtlas::create({.page_size = 64, .padding = 1, .max_pages = 8}).value();
    // Tests pick entries by number: 0 to 89 are the 6 × 6 images, 90 is the 20 × 12 one, 91 and 92
    // are the render targets. Adding a texture in between would shift what those tests use.
    std::vector<TextureHandle> textures;
    ManyTextures() {
        for (int i = 0; i < 90; ++i) {
            textures.push_back(atlas
                                   .register_texture("t" + std::to_string(i), 6, 6,
                                                     testing::solid_pixels(6, 6, static_cast<std::uint8_t>(i), 0, 0))
                                   .value());
        }
        textures.push_back(atlas.register_texture("wide", 20, 12, testing::solid_pixels(20, 12, 1, 2, 3)).value());
        textures.push_back(atlas.create_render_target("target:a", 256, 128).value());
        textures.push_back(atlas.create_render_target("target:b", 30, 10).value());
        atlas::rebuild_atlas(atlas).value();
    }
};

TEST(SpriteBatchTest, GivesTheSameBytesAsAStraightforwardBatcherOnATableOfScenes) {
    const ManyTextures f;
    // The pickers are plain function pointers, so the lambdas given for them must capture nothing;
    // the fixture and the generator are passed in instead.
    struct Scene {
        const char* name;
        bool keep_order;
        bool cull;
        // Picks the texture of record i.
        TextureHandle (*texture)(const ManyTextures&, int i, std::mt19937& rng);
        // Picks its layer.
        std::int32_t (*layer)(int i, std::mt19937& rng);
    };
    const auto any = [](const ManyTextures& m, int, std::mt19937& rng) {
        return m.textures[std::uniform_int_distribution<std::size_t>(0, m.textures.size() - 1)(rng)];
    };
    const auto flat = [](int, std::mt19937&) { return 0; };
    // Five layers for 600 records, so most of the order has to come from page and submission.
    const auto ties = [](int, std::mt19937& rng) { return std::uniform_int_distribution<std::int32_t>(-2, 2)(rng); };
    // The scenes range from a single texture to random ones, and from lists that need no
    // reordering to lists where nearly everything moves. In "already in order" both pickers only
    // step upwards: texture `i / 60` runs from 0 to 9 and layer `i / 100 - 2` from −2 to 3.
    const Scene scenes[] = {
        {"one texture", false, false, [](const ManyTextures& m, int, std::mt19937&) { return m.textures[7]; }, flat},
        {"two textures alternating", false, false,
         [](const ManyTextures& m, int i, std::mt19937&) { return m.textures[i % 2 == 0 ? 3 : 80]; }, flat},
        {"textures of two pages alternating in runs", false, true,
         [](const ManyTextures& m, int i, std::mt19937&) { return m.textures[(i / 3) % 2 == 0 ? 0 : 89]; }, flat},
        {"many textures and targets, layer ties", false, false, any, ties},
        {"many textures and targets, layer ties, paint order", true, false, any, ties},
        {"layers far apart, culled", false, true, any,
         [](int i, std::mt19937& rng) {
             return i % 5 == 0 ? std::uniform_int_distribution<std::int32_t>(-100000, 100000)(rng) : 3;
         }},
        {"already in order", false, true,
         [](const ManyTextures& m, int i, std::mt19937&) { return m.textures[i / 60]; },
         [](int i, std::mt19937&) { return i / 100 - 2; }},
        // The first record's group, written from the start, moves up over its own place.
        {"the first record's group drawn after a smaller one", false, false,
         [](const ManyTextures& m, int, std::mt19937&) { return m.textures[7]; },
         [](int i, std::mt19937&) { return i % 10 == 9 ? 0 : 1; }},
    };
    // The seed is fixed, but the standard leaves the distributions' exact output to the library.
    // Expected results are therefore worked out from the list at run time and not written down as
    // numbers.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> place(-40.0f, 140.0f), side(0.5f, 12.0f), unit(0.0f, 1.0f);
    SpriteBatch batch;  // one for every scene: each build starts from what the last one left
    for (const Scene& scene : scenes) {
        SpriteDrawList list;
        list.keep_order = scene.keep_order;
        if (scene.cull) list.cull = std::array<float, 4>{0, 0, 100, 100};
        for (int i = 0; i < 600; ++i) {
            SpriteDraw d;
            d.texture = scene.texture(f, i, rng);
            d.layer = scene.layer(i, rng);
            d.position = {place(rng), place(rng)};
            d.size = {side(rng), side(rng)};
            d.origin = {unit(rng), unit(rng)};
            d.color = {unit(rng), unit(rng), unit(rng), unit(rng)};
            // Kinds 0 and 1 cover both signed zeros, which must give identical bytes. The others
            // turn by −3.5 to 3.5 radians, a little more than half a turn either way.
            const int kind = i % 7;
            d.rotation = kind == 0 ? 0.0f : kind == 1 ? -0.0f : unit(rng) * 7.0f - 3.5f;
            if (kind == 2) d.size[i % 2] = 0.0f;  // nothing to draw
            const auto [width, height] = f.atlas.texture_size(d.texture).value();
            if (i % 3 != 0) {
                // The start is at most `width - 1` and the extent at most `width - x`, so the
                // rectangle is valid by construction: in a 6-pixel image x = 5 leaves only width
                // 1. Every third record has no rectangle and uses the whole region.
                const std::uint32_t x = std::uniform_int_distribution<std::uint32_t>(0, width - 1)(rng);
                const std::uint32_t y = std::uniform_int_distribution<std::uint32_t>(0, height - 1)(rng);
                d.rect = PixelRect{x, y, std::uniform_int_distribution<std::uint32_t>(1, width - x)(rng),
                                   std::uniform_int_distribution<std::uint32_t>(1, height - y)(rng)};
            }
            // The periods 4, 5, 7 and 11 share no factor, so flips, rotations and blends meet in
            // all combinations; record 17, for one, is flipped both ways.
            d.flip = {i % 4 == 1, i % 5 == 2};
            d.blend = i % 11 < 3 ? SpriteBlend::Additive : SpriteBlend::Alpha;
            list.sprites.push_back(d);
        }
        const ReferenceBatch expected = straightforward_batch(list, f.atlas);
        // The second build runs over the arrays its own first run filled and must give the same
        // result.
        for (int build = 0; build < 2; ++build) {
            ASSERT_TRUE(build_sprite_batch(list, f.atlas, batch)) << scene.name;
            EXPECT_EQ(batch.culled, expected.culled) << scene.name;
            EXPECT_EQ(batch.batches, expected.batches) << scene.name;
            // Stops the test on a difference in length, since the byte comparison below reads as
            // many instances from both arrays.
            ASSERT_EQ(batch.instances.size(), expected.instances.size()) << scene.name;
            // Comparing bytes is stricter than `==` on floats: it tells −0.0f from 0.0f and
            // accepts no rounding difference.
            EXPECT_EQ(std::memcmp(batch.instances.data(), expected.instances.data(),
                                  expected.instances.size() * sizeof(SpriteInstance)),
                      0)
                << scene.name;
        }
    }
}

TEST(SpriteBatchTest, NumbersAtTheEdgesOfTheFloatsAreCulledAndDrawnAsThePlainSumsSay) {
    const ManyTextures f;
    constexpr float BIG = 3e38f;
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    const auto record = [&f](std::array<float, 2> position, std::array<float, 2> size, std::array<float, 2> origin,
                             float rotation) {
        SpriteDraw d;
        d.texture = f.textures[1];
        d.position = position;
        d.size = size;
        d.origin = origin;
        d.rotation = rotation;
        return d;
    };
    // Finite records whose bounds overflow, or are tiny, against rectangles with bounds
    // that are infinite or not numbers.
    const std::vector<SpriteDraw> records = {
        record({BIG, 50}, {BIG, 8}, {0, 0}, 0),            // centre x overflows to +inf
        record({-BIG, 50}, {BIG, 8}, {1, 0}, 0),           // centre x overflows to −inf
        record({50, 50}, {BIG, BIG}, {0.5f, 0.5f}, 0.7f),  // half extents overflow
        record({50, -50}, {BIG, BIG}, {0.5f, 0.5f}, 0.7f),
        record({50, 50}, {1e-45f, 1e-45f}, {0.5f, 0.5f}, 0.3f),  // half extents round to 0
        record({1e30f, -1e30f}, {8, 8}, {0, 0}, 1e30f),
        record({-1e6f, 50}, {8, 8}, {0.5f, 0.5f}, 0),
        record({50, 1e6f}, {8, 8}, {0.5f, 0.5f}, 0),
        record({-4, 50}, {8, 8}, {0.5f, 0.5f}, 0),  // touches x = 0
    };
    const std::optional<std::array<float, 4>> rectangles[] = {
        std::nullopt,
        std::array<float, 4>{0, 0, 100, 100},
        std::array<float, 4>{-INF, -INF, INF, INF},
        std::array<float, 4>{NaN, 0, NaN, 100},
        std::array<float, 4>{0, NaN, 100, NaN},
        std::array<float, 4>{INF, -INF, -INF, INF},
        std::array<float, 4>{-BIG, -BIG, BIG, BIG},
    };
    // Whether each rectangle culls a record at x = +inf (else it is refused).
    const bool culls_infinite[] = {false, true, false, false, true, true, true};
    SpriteBatch batch;
    for (std::size_t r = 0; r < std::size(rectangles); ++r) {
        SpriteDrawList list;
        list.sprites = {record({INF, 50}, {8, 8}, {0.5f, 0.5f}, 0)};
        list.cull = rectangles[r];
        const auto built = build_sprite_batch(list, f.atlas, batch);
        EXPECT_EQ(built.has_value(), culls_infinite[r]) << r;
        if (built) {
            EXPECT_EQ(batch.culled, 1u) << r;
        }

        // The cull rectangle stays set from above, and `batch` comes straight from a build that
        // was refused or culled its only record.
        list.sprites = records;
        const ReferenceBatch expected = straightforward_batch(list, f.atlas);
        ASSERT_TRUE(build_sprite_batch(list, f.atlas, batch)) << r;
        EXPECT_EQ(batch.culled, expected.culled) << r;
        EXPECT_EQ(batch.batches, expected.batches) << r;
        ASSERT_EQ(batch.instances.size(), expected.instances.size()) << r;
        EXPECT_EQ(std::memcmp(batch.instances.data(), expected.instances.data(),
                              expected.instances.size() * sizeof(SpriteInstance)),
                  0)
            << r;
    }
}

TEST(SpriteBatchTest, ARectangleCheckedOnOneTextureIsCheckedAgainOnAnother) {
    const ManyTextures f;
    const TextureHandle small = f.textures[26];  // 6 x 6
    const TextureHandle wide = f.textures[90];   // 20 x 12, 64 slots further on
    // Slots 64 apart agree in their low six bits, so a lookup keyed on those bits alone would take
    // one texture for the other. The assertion keeps the test meaningful if the fixture's order
    // changes.
    ASSERT_EQ(wide.index - small.index, 64u);
    const auto with_rect = [](TextureHandle texture, PixelRect rect, bool flip_x = false) {
        SpriteDraw d = draw(texture);
        d.rect = rect;
        d.flip = {flip_x, false};
        return d;
    };
    // Fits the wide texture, not the small one.
    SpriteDrawList list;
    // The same rectangle passes on the wide texture first and must then fail on the small one,
    // since 20 is more than 6. A check remembered by rectangle alone would let it through.
    list.sprites = {with_rect(wide, {0, 0, 20, 12}), with_rect(small, {0, 0, 20, 12})};
    SpriteBatch batch;
    EXPECT_EQ(build_sprite_batch(list, f.atlas, batch).error().to_string(),
              "sprite rectangle is outside texture bounds or empty");
    // One rectangle on both, alternating, flipped or not: each gets its own texture's coordinates.
    list.sprites = {with_rect(small, {1, 1, 4, 4}), with_rect(wide, {1, 1, 4, 4}), with_rect(small, {1, 1, 4, 4}, true),
                    with_rect(wide, {1, 1, 4, 4}, true), with_rect(wide, {1, 1, 4, 4})};
    // Keeps instance i matched to record i, whatever pages the two textures lie on.
    list.keep_order = true;
    build_sprite_batch(list, f.atlas, batch).value();
    ASSERT_EQ(batch.instances.size(), list.sprites.size());
    for (std::size_t i = 0; i < list.sprites.size(); ++i) {
        // The last two arguments are sine then cosine, 0 and 1 for a sprite that is not turned.
        const auto one = make_sprite_instance(f.atlas, list.sprites[i], 0.0f, 1.0f).value().value();
        EXPECT_EQ(batch.instances[i], one.instance) << i;
    }
    EXPECT_NE(batch.instances[0].uv, batch.instances[1].uv);
    EXPECT_NE(batch.instances[0].uv, batch.instances[2].uv);
}

/// The instance `make_sprite_instance` gives record `d`, with the cos and sin the batcher
/// takes for its rotation.
SpriteInstance one_at_a_time(const TextureAtlas& atlas, const SpriteDraw& d) {
    // Treats −0.0f as not turned, so that the result can be compared byte for byte with a batch.
    const bool turned = d.rotation != 0.0f;
    return make_sprite_instance(atlas, d, turned ? std::sin(d.rotation) : 0.0f, turned ? std::cos(d.rotation) : 1.0f)
        .value()
        .value()
        .instance;
}

TEST(SpriteBatchTest, RectanglesOfOneTextureMixedInAListGiveTheBytesOfOneRecordAtATime) {
    ManyTextures f;
    const TextureHandle wide = f.textures[90];    // 20 x 12
    const TextureHandle target = f.textures[91];  // a 256 x 128 render target
    // A render target whose far edge lies past what signed 32-bit sums hold.
    const TextureHandle huge = f.atlas.create_render_target("target:huge", 0xFFFF'FFFFu, 3).value();
    // Picks record i's rectangle in a texture of `width` x `height`; nothing: the whole region.
    using Pick = std::optional<PixelRect> (*)(int i, std::uint32_t width, std::uint32_t height, std::mt19937& rng);
    struct Case {
        const char* name;
        TextureHandle texture;
        Pick rect;
    };
    // Frame `n` of the texture cut into 4 x 4 frames.
    static constexpr auto frame = [](std::uint32_t n, std::uint32_t width) {
        // The 20-pixel sheet has 5 frames across and 3 rows. Frame 9 is column 4, row 1, so its
        // rectangle is {16, 4, 4, 4}. The remainder by 3 wraps the rows, which keeps any `n`
        // inside the 12-pixel height.
        const std::uint32_t across = width / 4;
        return PixelRect{n % across * 4, n / across % 3 * 4, 4, 4};
    };
    // The return type is spelled out because a lambda converts to the `Pick` pointer only if its
    // return type matches exactly.
    const auto random_rect = [](int, std::uint32_t width, std::uint32_t height,
                                std::mt19937& rng) -> std::optional<PixelRect> {
        const std::uint32_t x = std::uniform_int_distribution<std::uint32_t>(0, width - 1)(rng);
        const std::uint32_t y = std::uniform_int_distribution<std::uint32_t>(0, height - 1)(rng);
        return PixelRect{x, y, std::uniform_int_distribution<std::uint32_t>(1, width - x)(rng),
                         std::uniform_int_distribution<std::uint32_t>(1, height - y)(rng)};
    };
    const Case cases[] = {
        {"a sheet's frames at random", wide,
         [](int, std::uint32_t width, std::uint32_t, std::mt19937& rng) -> std::optional<PixelRect> {
             return frame(std::uniform_int_distribution<std::uint32_t>(0, 14)(rng), width);
         }},
        {"runs of one frame", wide,
         [](int i, std::uint32_t width, std::uint32_t, std::mt19937&) -> std::optional<PixelRect> {
             return frame(static_cast<std::uint32_t>(i / 7), width);
         }},
        {"two frames alternating", wide,
         [](int i, std::uint32_t width, std::uint32_t, std::mt19937&) -> std::optional<PixelRect> {
             return frame(i % 2 == 0 ? 1 : 9, width);
         }},
        {"frames, and the whole region with and without a rectangle", wide,
         [](int i, std::uint32_t width, std::uint32_t height, std::mt19937&) -> std::optional<PixelRect> {
             if (i % 3 == 1) return std::nullopt;
             // The whole region given as a rectangle must produce the same bytes as no rectangle
             // at all, and both are mixed with frames so that neither follows only its own kind.
             if (i % 3 == 2 && i % 2 == 0) return PixelRect{0, 0, width, height};
             return frame(static_cast<std::uint32_t>(i), width);
         }},
        {"rectangles reaching the far edges", wide,
         [](int i, std::uint32_t width, std::uint32_t height, std::mt19937&) -> std::optional<PixelRect> {
             const auto k = static_cast<std::uint32_t>(i) % 5, m = static_cast<std::uint32_t>(i) % 3;
             // Start and extent add up to exactly the texture's size. Record 7 has k = 2 and m =
             // 1, which on 20 × 12 gives {17, 10, 3, 2}, ending at 20 and 12.
             return PixelRect{width - 1 - k, height - 1 - m, 1 + k, 1 + m};
         }},
        {"a render target's rectangles at random", target, random_rect},
        {"a huge render target's rectangles at random", huge, random_rect},
    };
    std::mt19937 rng(31);
    // Sides start at 0.5 and no cull rectangle is set, so no record is dropped and the instance
    // count must equal the record count.
    std::uniform_real_distribution<float> place(-40.0f, 140.0f), side(0.5f, 12.0f), unit(0.0f, 1.0f);
    SpriteBatch batch;
    for (const Case& c : cases) {
        const auto [width, height] = f.atlas.texture_size(c.texture).value();
        SpriteDrawList list;
        for (int i = 0; i < 300; ++i) {
            SpriteDraw d = draw(c.texture);
            d.position = {place(rng), place(rng)};
            d.size = {side(rng), side(rng)};
            d.origin = {unit(rng), unit(rng)};
            d.color = {unit(rng), unit(rng), unit(rng), unit(rng)};
            d.rotation = i % 4 == 0 ? 0.0f : unit(rng) * 7.0f - 3.5f;
            d.rect = c.rect(i, width, height, rng);
            // The x flip has period 4 and the y flip period 5, so within 20 records each of the
            // four flip combinations occurs.
            d.flip = {i % 4 == 1 || i % 4 == 3, i % 5 >= 3};
            list.sprites.push_back(d);
        }
        // One texture and layer: the instances come in submission order.
        ASSERT_TRUE(build_sprite_batch(list, f.atlas, batch)) << c.name;
        ASSERT_EQ(batch.instances.size(), list.sprites.size()) << c.name;
        for (std::size_t i = 0; i < list.sprites.size(); ++i) {
            const SpriteInstance expected = one_at_a_time(f.atlas, list.sprites[i]);
            ASSERT_EQ(std::memcmp(&batch.instances[i], &expected, sizeof(SpriteInstance)), 0) << c.name << ", " << i;
        }
    }
}

TEST(SpriteBatchTest, ARectangleIsCheckedAgainstItsTextureWhateverRectanglesCameBefore) {
    ManyTextures f;
    const TextureHandle wide = f.textures[90];  // 20 x 12
    const TextureHandle huge = f.atlas.create_render_target("target:huge", 0xFFFF'FFFFu, 3).value();
    constexpr std::uint32_t HALF = 1u << 31;
    constexpr std::uint32_t TOP = 0xFFFF'FFFFu;
    // The widest render target whose rectangles' corners still fit signed 32-bit sums.
    const TextureHandle edge = f.atlas.create_render_target("target:edge", HALF - 2, 3).value();
    struct Case {
        TextureHandle texture;
        PixelRect rect;
        bool fits;
    };
    // The cases sit on both sides of each limit. A corner computed in 32 bits can wrap: 0xFFFFFFFF
    // + 2 becomes 1, which would look like a small valid edge. On `edge` the last valid end is
    // HALF − 2, so x = HALF − 3 fits with width 1 and fails with width 2.
    const Case cases[] = {
        {wide, {19, 11, 1, 1}, true},       {wide, {0, 0, 20, 12}, true},       {wide, {0, 0, 21, 1}, false},
        {wide, {20, 0, 1, 1}, false},       {wide, {0, 11, 1, 2}, false},       {wide, {3, 3, 0, 2}, false},
        {wide, {3, 3, 2, 0}, false},        {wide, {TOP, 0, 2, 1}, false},  // x + width wraps to 1
        {wide, {1, 0, TOP, 1}, false},                                      // wraps to 0
        {wide, {0, TOP, 1, 3}, false},      {wide, {HALF, 0, 1, 1}, false},     {wide, {0, 0, HALF, 1}, false},
        {wide, {HALF - 1, 0, 1, 1}, false}, {wide, {0, 0, 1, HALF + 1}, false}, {huge, {HALF, 0, 5, 1}, true},
        {huge, {TOP - 16, 1, 16, 2}, true}, {huge, {0, 0, TOP, 3}, true},       {huge, {TOP, 0, 2, 1}, false},
        {huge, {0, 2, 1, 2}, false},        {edge, {HALF - 3, 2, 1, 1}, true},  {edge, {0, 0, HALF - 2, 3}, true},
        {edge, {HALF - 3, 0, 2, 1}, false}, {edge, {HALF - 2, 0, 1, 1}, false}, {edge, {0, 0, HALF - 1, 1}, false},
    };
    SpriteBatch batch;
    for (const Case& c : cases) {
        // Two other rectangles of the same texture come first, flipped and not.
        SpriteDrawList list;
        // The first two rectangles fit all three textures, even those only 3 high, so a refusal
        // can come only from the case's own rectangle, placed last.
        for (const PixelRect rect : {PixelRect{1, 1, 4, 2}, PixelRect{2, 0, 3, 3}, c.rect}) {
            SpriteDraw d = draw(c.texture);
            d.rect = rect;
            // The size of the list is the number of the record being added, so only the second one
            // is flipped in x.
            d.flip = {list.sprites.size() == 1, c.fits};
            list.sprites.push_back(d);
        }
        const auto built = build_sprite_batch(list, f.atlas, batch);
        const std::string name = std::to_string(c.rect.x) + ", " + std::to_string(c.rect.y) + ", " +
                                 std::to_string(c.rect.width) + ", " + std::to_string(c.rect.height);
        ASSERT_EQ(built.has_value(), c.fits) << name;
        if (!c.fits) {
            EXPECT_EQ(built.error().to_string(), "sprite rectangle is outside texture bounds or empty") << name;
            continue;
        }
        ASSERT_EQ(batch.instances.size(), 3u) << name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(batch.instances[i], one_at_a_time(f.atlas, list.sprites[i])) << name;
    }
}

TEST(SpriteBatchTest, ALiveTextureDoesNotVouchForAStaleOrForeignHandleOfItsSlot) {
    ManyTextures f;
    TextureAtlas other = TextureAtlas::with_defaults();
    const TextureHandle old = f.textures[4];
    // Releasing frees the slot, and the next registration takes it over. The old handle then
    // differs from the new one only in its generation.
    f.atlas.release_texture(old).value();
    const TextureHandle renewed = f.atlas.register_texture("again", 6, 6, testing::solid_pixels(6, 6, 9, 9, 9)).value();
    // If the slot were not reused, the stale handle would point somewhere else and the test would
    // no longer cover two handles of one slot.
    ASSERT_EQ(renewed.index, old.index);
    atlas::rebuild_atlas(f.atlas).value();
    // Slot and generation match the live texture; only the atlas identity differs.
    TextureHandle foreign = renewed;
    foreign.atlas = other.identity();
    for (const auto& [handle, message] :
         {std::pair{old, "stale texture handle"}, std::pair{foreign, "texture handle belongs to another atlas"}}) {
        SpriteDrawList list;
        // The live handle of the same slot is accepted twice before the bad one, so a check that
        // remembered only the slot would pass it. Every handle's atlas and generation must be
        // compared.
        list.sprites = {draw(renewed), draw(f.textures[5]), draw(renewed), draw(handle)};
        SpriteBatch batch;
        const auto built = build_sprite_batch(list, f.atlas, batch);
        ASSERT_FALSE(built) << message;
        EXPECT_EQ(built.error().to_string(), message);
    }
}

TEST(SpriteBatchTest, TextureCoordinatesSitHalfATexelInsideAndFlip) {
    TwoPages f;
    const auto region = f.atlas.atlas_region(f.page0).value();
    SpriteDraw one = draw(f.page0);
    one.rect = PixelRect{2, 3, 1, 1};
    one.flip = {true, false};
    const auto single = make_sprite_instance(f.atlas, one, 0.0f, 1.0f).value().value();
    // For a rectangle one texel wide the two ends, start + 0.5 and start + 1 − 0.5, are the same
    // point, so swapping them changes nothing.
    const float u = (static_cast<float>(region.x + 2) + 0.5f) / 16.0f;
    EXPECT_EQ(single.instance.uv[0], u);
    EXPECT_EQ(single.instance.uv[2], u);  // one texel: its centre, flipped or not
    EXPECT_EQ(single.page, region.page);

    SpriteDraw target = draw(f.target);
    target.flip = {false, true};
    target.rotation = 0.5f;
    target.origin = {0.25f, 0.75f};
    const auto t = make_sprite_instance(f.atlas, target, std::sin(0.5f), std::cos(0.5f)).value().value();
    // The values are left, top, right, bottom. The y flip puts 127.5 / 128 before 0.5 / 128, and
    // the divisors are the target's own 256 and 128, not the 16-pixel page.
    EXPECT_EQ(t.instance.uv, (std::array<float, 4>{0.5f / 256, 127.5f / 128, 255.5f / 256, 0.5f / 128}));
    // The instance stores cosine before sine, the reverse of the argument order, followed by the
    // origin.
    EXPECT_EQ(t.instance.rotation_origin, (std::array<float, 4>{std::cos(0.5f), std::sin(0.5f), 0.25f, 0.75f}));
    EXPECT_EQ(t.page, f.target.index);
}

}  // namespace
}  // namespace quillon_render::batch
