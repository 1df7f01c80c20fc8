// Render-target slots and the pixel buffer on the recording backend, and the pixel frame's fit.

#include "quillon_render/targets.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

// Members are initialised in this order, and both the renderer and the log are built from the
// device, so the device has to stay first.
struct TargetsTest : ::testing::Test {
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    recording::Log& log = recording::log_of(device.device);
};

TEST(PixelFrameFitTest, MagnifiesByAWholeFactorAndCentres) {
    struct Case {
        std::uint32_t sw, sh, pw, ph;
        PixelFrameFit expected;
    };
    // The factor is the smaller whole quotient of the two axes, but at least 1, and each offset is
    // half of what is left over. For 1300x730 the factor is 4, leaving 20 and 10 pixels, so 10 and
    // 5. A surface of 300x200 is narrower than the frame, so the factor stays 1 and x starts at
    // (300 − 320) / 2 = −10. For 64x40 the quotients are 4 and 5, and 4 wins.
    const Case cases[] = {
        {1280, 720, 320, 180, {4, 0.0f, 0.0f}},
        {1300, 730, 320, 180, {4, 10.0f, 5.0f}},
        {300, 200, 320, 180, {1, -10.0f, 10.0f}},
        {64, 40, 16, 8, {4, 0.0f, 4.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel_frame_fit(c.sw, c.sh, c.pw, c.ph), c.expected) << c.sw << "x" << c.sh;
}

TEST_F(TargetsTest, SlotsKeepTheirTextureUntilTheSizeChanges) {
    // Drops what the fixture's renderer created, so the counts below cover this slot alone.
    log.clear();
    ensure_render_target(renderer, 3, 256, 128).value();
    // The list grows just far enough to hold slot 3, and the slots before it stay empty.
    ASSERT_EQ(renderer.render_targets.size(), 4u);
    EXPECT_FALSE(renderer.render_targets[0]);
    ASSERT_TRUE(renderer.render_targets[3]);
    const auto made = log.created(ObjectKind::Texture);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].object.label, "render target");
    EXPECT_EQ(made[0].texture->usage, TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
    const auto passes = log.render_passes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].label, "render target clear");
    EXPECT_EQ(passes[0].color_attachments[0].clear_value, (Color{0, 0, 0, 0}));

    log.clear();
    ensure_render_target(renderer, 3, 256, 128).value();
    EXPECT_TRUE(log.created().empty());
    // A new size replaces the texture in place, so the old one shows up as released.
    ensure_render_target(renderer, 3, 64, 64).value();
    EXPECT_EQ(renderer.render_targets[3]->texture.width(), 64u);
    EXPECT_EQ(log.released(ObjectKind::Texture).size(), 1u);

    const std::uint32_t largest = device.device.limits().max_texture_dimension_2d;
    // The refusals are a zero width, a zero height, the first slot past the sixteen, and one pixel
    // over the device's limit.
    for (const auto& [slot, w, h] :
         {std::tuple{0u, 0u, 64u}, std::tuple{0u, 64u, 0u}, std::tuple{16u, 8u, 8u}, std::tuple{0u, largest + 1, 8u}}) {
        auto refused = ensure_render_target(renderer, slot, w, h);
        ASSERT_FALSE(refused) << slot << " " << w << "x" << h;
        EXPECT_EQ(refused.error().to_string(), "render target exceeds device limits");
    }
}

TEST_F(TargetsTest, SampledTargetsAreCheckedAndMadeAtTheirRegisteredSize) {
    RenderScene scene;
    auto& atlas = scene.assets.atlas;
    const auto a = atlas.create_render_target("target:a", 32, 16).value();
    const auto b = atlas.create_render_target("target:b", 8, 8).value();
    renderer.sprite_batch.batches = {{a.index, 0, 0, 1, false}};
    renderer.ui_batch.batches = {{b.index, 0, 0, 1, false}, {a.index, 0, 1, 2, false}};
    // Neither slot exists yet: the check makes both from the sizes in the registry, so no earlier
    // ensure call is needed.
    check_sampled_targets(renderer, atlas.targets(), std::nullopt).value();
    EXPECT_EQ(renderer.render_targets[0]->texture.width(), 32u);
    EXPECT_EQ(renderer.render_targets[1]->texture.width(), 8u);
    // The last argument is the slot being drawn into; 1 is the slot of b, which the UI batch
    // samples.
    EXPECT_EQ(check_sampled_targets(renderer, atlas.targets(), 1u).error().to_string(),
              "target scene samples its own render target");
    // The batches still name b after its release, so the check refuses them instead of sampling
    // the old texture.
    atlas.release_texture(b).value();
    EXPECT_EQ(check_sampled_targets(renderer, atlas.targets(), std::nullopt).error().to_string(),
              "render target texture was removed");
    // A released registry entry empties its slot at the next frame's start.
    release_stale_targets(renderer, atlas.targets());
    EXPECT_TRUE(renderer.render_targets[0]);
    EXPECT_FALSE(renderer.render_targets[1]);
    // The stale slot is emptied, not erased, so the other slot indices stay valid.
    EXPECT_EQ(renderer.render_targets.size(), 2u);
}

TEST_F(TargetsTest, ThePixelBufferIsRemadeOnlyForANewSize) {
    // The log is not cleared in this test, so creations are counted by label to leave out textures
    // made in the setup.
    const auto made = [this] {
        std::size_t n = 0;
        for (const auto& c : log.created(ObjectKind::Texture)) n += c.object.label == "pixel buffer";
        return n;
    };
    provide_pixel_buffer(renderer, 320, 180).value();
    provide_pixel_buffer(renderer, 320, 180).value();
    EXPECT_EQ(made(), 1u);
    provide_pixel_buffer(renderer, 640, 360).value();
    // Going back to an earlier size makes a third texture, because the replaced one is not kept
    // for reuse.
    provide_pixel_buffer(renderer, 320, 180).value();
    EXPECT_EQ(made(), 3u);
    EXPECT_EQ(renderer.pixel_buffer->width, 320u);
    std::size_t live = 0;
    for (const auto& c : log.created(ObjectKind::Texture)) live += c.object.label == "pixel buffer";
    // Three were created, so exactly two textures may have been released, whatever their label.
    EXPECT_EQ(live - log.released(ObjectKind::Texture).size(), 1u);  // one buffer at a time
}

TEST(Targets, SampledTargetsComeFromTheTopBitAndSlotsBelowSixteen) {
    const std::uint32_t top = atlas::RENDER_TARGET_BIT;
    const std::vector<batch::DrawBatch> scene = {{top | 3}, {5}, {top | 16}, {top | 15}};
    const std::vector<batch::DrawBatch> ui = {{top | 3}, {top | 0}};
    // Without the top bit, 5 is an ordinary texture, and slot 16 is out of range. The scene's
    // slots come before the UI's, and the repeated 3 is kept.
    EXPECT_EQ(sampled_render_targets(scene, ui), (std::vector<std::uint32_t>{3, 15, 3, 0}));
}

}  // namespace
}  // namespace quillon_render::gpu
