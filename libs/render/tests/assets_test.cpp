/*
 * Checks how animation clips, sprite visuals and asset sets become drawable data. Tick counts are
 * mapped to frame ids, then a visual, a sprite and a placement are combined into one draw record
 * or a fixed error text, and last a texture atlas is copied into a new asset set. Expected values
 * are worked out from a four-frame clip and a 16 x 8 sprite that small helpers build.
 */
#include "quillon_render/assets.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::assets {
namespace {

DefId id(std::uint64_t i) { return DefId{i}; }

AnimationAsset four_frames(std::uint32_t ticks_per_frame, bool looping = true) {
    return AnimationAsset{{id(10), id(11), id(12), id(13)}, ticks_per_frame, looping, AnimationClock::Ticks};
}

quillon_defs::DefRef resolved(std::uint64_t i) { return quillon_defs::DefRef{DefId{i}, "demo:x"}; }

TEST(ClipFrameTest, OnceHoldsTheLastFrameAndReportsTheEnd) {
    const AnimationAsset clip = four_frames(2);
    // At 2 ticks a frame the index is t / 2, capped at 3. Frame 13 first shows at tick 6, but the
    // end is reported only from tick 8, when its own 2 ticks are over.
    const std::uint64_t expected[] = {10, 10, 11, 11, 12, 12, 13, 13, 13, 13, 13};
    for (std::uint64_t t = 0; t < std::size(expected); ++t) {
        const ClipFrame frame = clip_frame(clip, PlayMode::Once, t);
        EXPECT_EQ(frame.sprite, id(expected[t])) << t;
        EXPECT_EQ(frame.reached_end, t >= 8) << t;
    }
    // The largest 64-bit tick must still clamp to the last frame, so the arithmetic must not wrap
    // on the way.
    EXPECT_EQ(clip_frame(clip, PlayMode::Once, ~std::uint64_t{0}).sprite, id(13));
}

TEST(ClipFrameTest, LoopAndPingPongNeverEnd) {
    const AnimationAsset clip = four_frames(1);
    // Ping-pong shows an end frame once per turn, so four frames repeat every 2 * 4 - 2 = 6 ticks:
    // tick 6 is back at 10.
    const std::uint64_t pingpong[] = {10, 11, 12, 13, 12, 11, 10, 11, 12, 13, 12};
    const std::uint64_t loop[] = {10, 11, 12, 13, 10, 11, 12, 13, 10, 11, 12};
    for (std::uint64_t t = 0; t < std::size(pingpong); ++t) {
        EXPECT_EQ(clip_frame(clip, PlayMode::PingPong, t), (ClipFrame{id(pingpong[t]), false})) << t;
        EXPECT_EQ(clip_frame(clip, PlayMode::Loop, t), (ClipFrame{id(loop[t]), false})) << t;
    }
    // With one frame that period would be 2 * 1 - 2 = 0, which cannot be used as a divisor, so a
    // single frame is a case of its own.
    const AnimationAsset single{{id(7)}, 1, true, AnimationClock::Ticks};
    for (std::uint64_t t : {0u, 1u, 5u, 1000u}) EXPECT_EQ(clip_frame(single, PlayMode::PingPong, t).sprite, id(7));
    // A visual's own animation: looping or clamped, no end report.
    EXPECT_EQ(visual_animation_frame(four_frames(3, true), 13), id(10));
    // 13 / 3 is index 4: looping wraps it to 0, as above, while clamping holds it at 3.
    EXPECT_EQ(visual_animation_frame(four_frames(3, false), 13), id(13));
    EXPECT_EQ(visual_animation_frame(four_frames(3, false), 0), id(10));
}

SpriteAsset sprite() { return SpriteAsset{{7, 1, 0}, {2, 4, 16, 8}, {0.5f, 1.0f}, {16, 8}}; }

TEST(ValidateSpriteInstanceTest, NegativeScalesFlipAndTheRecordIsFilledIn) {
    SpriteVisual visual;
    visual.color = {1, 0.5f, 0.25f, 1};
    visual.layer = 3;
    // Scale -2 by 1 on the 16 x 8 sprite gives 32 x 8 and a horizontal flip: sizes stay positive
    // and the sign moves into the flip flags. The origin is the sprite's own, as the visual sets
    // none.
    const batch::SpriteDraw draw =
        validate_sprite_instance(visual, sprite(), SpritePlacement{4, 5, 0.5f, -2, 1, false, false}).value();
    EXPECT_EQ(draw, (batch::SpriteDraw{{7, 1, 0},
                                       {1, 0.5f, 0.25f, 1},
                                       {4, 5},
                                       {32, 8},
                                       {0.5f, 1.0f},
                                       0.5f,
                                       3,
                                       atlas::PixelRect{2, 4, 16, 8},
                                       {true, false},
                                       batch::SpriteBlend::Alpha}));
    // A negative scale toggles the placement's flip flag instead of setting it, so the two cancel
    // out on both axes.
    const batch::SpriteDraw unflipped =
        validate_sprite_instance(visual, sprite(), SpritePlacement{0, 0, 0, -2, -1, true, true}).value();
    EXPECT_EQ(unflipped.flip, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(unflipped.size, (std::array<float, 2>{32, 8}));
    // Negative zero is not below zero, and is refused as zero.
    visual.origin = std::array<float, 2>{0, 0};
    EXPECT_FALSE(validate_sprite_instance(visual, sprite(), SpritePlacement{0, 0, 0, -0.0f, 1, false, false}));
    // A visual's origin replaces the sprite's {0.5, 1}, even when it is zero. The default
    // placement is valid, which the refusal test below relies on.
    EXPECT_EQ(validate_sprite_instance(visual, sprite(), SpritePlacement{}).value().origin,
              (std::array<float, 2>{0, 0}));
}

TEST(ValidateSpriteInstanceTest, RefusesNonFiniteOrZeroValues) {
    // ASSERT_FALSE leaves only this lambda, which keeps error() from being read on a success; the
    // later cases still run.
    const auto refused = [](SpriteVisual visual, SpritePlacement placement) {
        auto result = validate_sprite_instance(visual, sprite(), placement);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), "invalid SpriteVisual transform/color");
    };
    const SpriteVisual plain;
    refused(plain, {0, 0, 0, 0, 1, false, false});
    refused(plain, {0, 0, 0, NAN, 1, false, false});
    refused(plain, {0, 0, 0, 1, INFINITY, false, false});
    refused(plain, {0, 0, NAN, 1, 1, false, false});
    refused(plain, {INFINITY, 0, 0, 1, 1, false, false});
    SpriteVisual dark = plain;
    dark.color[3] = NAN;
    refused(dark, {});
    SpriteVisual origin = plain;
    origin.origin = std::array<float, 2>{1, NAN};
    refused(origin, {});
}

TEST(ValidateSpriteVisualTest, ChecksReferencesAndDrawsTheFirstFrame) {
    RenderAssets assets;
    assets.sprites[id(1)] = sprite();
    assets.sprites[id(2)] = SpriteAsset{{7, 2, 0}, {0, 0, 4, 4}, {0, 0}, {4, 4}};
    // The first frame is sprite 2 and not the visual's own sprite 1, so the draw shows which of
    // them was used.
    assets.animations[id(3)] = AnimationAsset{{id(2), id(1)}, 5, true, AnimationClock::Ticks};

    SpriteVisual visual;
    visual.sprite = resolved(1);
    visual.scale = {2, 3};
    visual.rotation = 0.25f;
    const batch::SpriteDraw own = validate_sprite_visual(visual, assets).value();
    EXPECT_EQ(own.position, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(own.size, (std::array<float, 2>{32, 24}));
    EXPECT_EQ(own.rotation, 0.25f);

    visual.animation = resolved(3);
    const batch::SpriteDraw animated = validate_sprite_visual(visual, assets).value();
    EXPECT_EQ(animated.texture, (atlas::TextureHandle{7, 2, 0}));
    EXPECT_EQ(animated.rect, (atlas::PixelRect{0, 0, 4, 4}));
    // The visual's scale now applies to the 4 x 4 frame: 4 * 2 by 4 * 3.
    EXPECT_EQ(animated.size, (std::array<float, 2>{8, 12}));

    struct Case {
        std::optional<quillon_defs::DefRef> sprite;
        std::optional<quillon_defs::DefRef> animation;
        std::string message;
    };
    const quillon_defs::DefRef unresolved{std::nullopt, "demo:x"};
    // The third case has both references wrong and pins that the sprite is checked first. Id 9 is
    // resolved but names no stored asset; in the last case id 1 exists, but as a sprite and not as
    // an animation.
    const Case cases[] = {
        {unresolved, std::nullopt, "SpriteVisual.sprite must reference a concrete SpriteDef"},
        {resolved(9), std::nullopt, "SpriteVisual.sprite must reference a concrete SpriteDef"},
        {resolved(9), unresolved, "SpriteVisual.sprite must reference a concrete SpriteDef"},
        {resolved(1), unresolved, "unresolved animation"},
        {resolved(1), resolved(1), "SpriteVisual.animation must reference an AnimationDef"},
    };
    for (const Case& c : cases) {
        SpriteVisual v;
        v.sprite = *c.sprite;
        v.animation = c.animation;
        EXPECT_EQ(validate_sprite_visual(v, assets).error().to_string(), c.message);
    }
}

TEST(RenderAssetsTest, AFreshSetOverACopiedAtlasKeepsItsTextures) {
    RenderAssets running;
    const atlas::TextureHandle h = running.atlas.register_texture("kept.png", 1, 1, quillon::Bytes(4, 255)).value();
    ASSERT_TRUE(running.atlas.rebuild().has_value());
    running.sprites[id(1)] = sprite();
    // Only the atlas is passed on, so the sprite table starts empty. The copied atlas keeps its
    // identity, which is part of each handle, and its finished placements, so h can be looked up
    // without another rebuild.
    const RenderAssets fresh(running.atlas);
    EXPECT_TRUE(fresh.sprites.empty());
    EXPECT_EQ(fresh.texture_handle("kept.png"), h);
    EXPECT_EQ(fresh.atlas.atlas_region(h).value(), running.atlas.atlas_region(h).value());
    EXPECT_NE(RenderAssets().atlas.identity(), running.atlas.identity());
}

}  // namespace
}  // namespace quillon_render::assets
