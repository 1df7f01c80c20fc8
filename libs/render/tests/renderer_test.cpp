/*
 * Checks what `create_renderer` builds and which multisample count is chosen, against a recording
 * device whose log keeps the created objects and the writes. The tests read the log for creation
 * order, labels and sizes, and read descriptors from the finished renderer for filters and
 * blending. Objects that depend on content, such as atlas pages, are expected to be absent until
 * they are needed. Adding, removing or reordering a fixed buffer, pipeline or sampler changes the
 * expected lists.
 */
#include "quillon_render/renderer.hpp"

#include "mesh3d_gpu.hpp"

#include "gpu_fixture.hpp"
#include "pipelines.hpp"

#include <gtest/gtest.h>

namespace quillon_render::gpu {
namespace {

using namespace quillon_gpu;
using testing::recording_device;

TEST(RendererTest, BuildsItsFixedObjectsInOrderWithTheirLabels) {
    RenderDevice device = recording_device();
    // The log belongs to the device and is taken by reference before the renderer is built, so it
    // shows what `create_renderer` adds.
    recording::Log& log = recording::log_of(device.device);
    const Renderer r = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    std::vector<std::pair<std::string, std::uint64_t>> buffers;
    for (const auto& c : log.created(ObjectKind::Buffer)) buffers.emplace_back(c.object.label, c.size);
    // Several buffers share the label "sprite instances", so position and size tell them apart.
    // The last one, with 2560 bytes, matches the capacity checked for `shape_instance_buffer`
    // below.
    EXPECT_EQ(buffers, (std::vector<std::pair<std::string, std::uint64_t>>{{"camera", 32},
                                                                           {"sprite instances", 64},
                                                                           {"sprite instances", 64},
                                                                           {"ui camera", 32},
                                                                           {"sprite instances", 64},
                                                                           {"sprite instances", 64},
                                                                           {"blit camera", 32},
                                                                           {"sprite instances", 64},
                                                                           {"vector camera", 80},
                                                                           {"vector stamp run params", 16384},
                                                                           {"vector chunk offsets", 256},
                                                                           {"sprite instances", 2560}}));
    std::vector<std::string> pipelines;
    for (const auto& c : log.created(ObjectKind::RenderPipeline)) pipelines.push_back(c.object.label);
    EXPECT_EQ(pipelines, (std::vector<std::string>{"sprite pipeline", "sprite pipeline", "vector pipeline",
                                                   "vector stamp pipeline", "shape pipeline"}));
    std::vector<std::string> samplers;
    for (const auto& c : log.created(ObjectKind::Sampler)) samplers.push_back(c.object.label);
    EXPECT_EQ(samplers, (std::vector<std::string>{"sprite sampler", "nearest sampler", "vector fog sampler"}));
    // The sprite sampler is nearest because the last argument of `create_renderer` was false; the
    // fog sampler is linear even so.
    EXPECT_EQ(r.sprite_sampler.descriptor().mag_filter, FilterMode::Nearest);
    EXPECT_EQ(r.vector_map.fog_sampler.descriptor().mag_filter, FilterMode::Linear);
    // The two sprite pipelines carry the same label and differ here by blend state: index 0 blends
    // by alpha, index 1 adds. Swapping them would leave the list of labels unchanged, so the
    // descriptors are checked too.
    EXPECT_EQ(r.sprite_pipelines[0].descriptor().fragment->targets[0].blend, alpha_blend_state());
    EXPECT_EQ(r.sprite_pipelines[1].descriptor().fragment->targets[0].blend, additive_blend_state());
    EXPECT_EQ(r.sprite_pipelines[0].descriptor().multisample.count, 1u);
    EXPECT_EQ(r.sample_count, 1u);
    EXPECT_TRUE(r.vector_map.srgb_target);
    EXPECT_EQ(r.shape_instance_buffer.capacity, 2560u);
    // These members are empty right after creation; code that uses them must handle that state.
    EXPECT_TRUE(r.atlas_pages.empty() && !r.uploaded_atlas_id && !r.lines && !r.pixel_buffer);
    // The 3D renderer is installed but makes its GPU objects on the first 3D view.
    ASSERT_NE(dynamic_cast<Mesh3dRenderPass*>(r.mesh3d.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<Mesh3dRenderPass&>(*r.mesh3d).state().gpu);
    // The fog mask starts as one fully revealed cell.
    const auto writes = log.all<recording::TextureWrite>();
    // One write in the whole log also means that creation uploads no other texture.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].texture.label, "vector fog mask");
    EXPECT_EQ(writes[0].data, (std::vector<std::byte>{std::byte{255}}));
}

TEST(RendererTest, TheSpriteFilterFollowsTheSettingAndTheSrgbFlagTheFormat) {
    const Renderer linear = create_renderer(recording_device(), TextureFormat::Rgba8Unorm, true);
    EXPECT_EQ(linear.sprite_sampler.descriptor().mag_filter, FilterMode::Linear);
    EXPECT_EQ(linear.sprite_sampler.descriptor().min_filter, FilterMode::Linear);
    // The setting changes the sprite sampler only; `nearest_sampler` stays nearest for users that
    // need unfiltered texels.
    EXPECT_EQ(linear.nearest_sampler.descriptor().mag_filter, FilterMode::Nearest);
    EXPECT_FALSE(linear.vector_map.srgb_target);
}

TEST(RendererTest, TheSampleCountIsTheLargestSupportedOneNotAboveTheRequest) {
    recording::RecordingOptions eight;
    // A bit's value is the sample count it stands for, so 1 | 2 | 4 | 8 offers the counts 1, 2, 4
    // and 8 for this format.
    eight.sample_count_masks[TextureFormat::Rgba8UnormSrgb] = 1 | 2 | 4 | 8;
    recording::RecordingOptions four;  // 1 and 4 only, as llvmpipe
    const Adapter with_eight = recording_device(eight).adapter;
    const Adapter with_four = recording_device(four).adapter;
    struct Case {
        std::uint32_t requested;
        std::uint32_t on_eight;
        std::uint32_t on_four;
    };
    // A request between two supported counts rounds down: 3 gives 2 on the first adapter but 1 on
    // the second, which has no 2, and 7 gives 4 on both. A request of 0 still gives 1, and 16 is
    // capped at the adapter's largest count, 8 or 4.
    for (const Case c :
         {Case{0, 1, 1}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 2, 1}, Case{4, 4, 4}, Case{7, 4, 4}, Case{16, 8, 4}}) {
        EXPECT_EQ(effective_sample_count(with_eight, TextureFormat::Rgba8UnormSrgb, c.requested), c.on_eight)
            << c.requested;
        EXPECT_EQ(effective_sample_count(with_four, TextureFormat::Rgba8UnormSrgb, c.requested), c.on_four)
            << c.requested;
    }
}

}  // namespace
}  // namespace quillon_render::gpu
