/*
 * Checks the fit that turns a sun direction, a scene box and a map size into a light matrix, and
 * the GPU state that holds the shadow map and its caster matrices. The fit tests send chosen world
 * points through the matrix and compare clip coordinates, with depth running from 0 to 1. The GPU
 * tests run on the recording backend: they first ensure the state, then upload a fit with its
 * casters, and read the outcome from the state, the write log or the returned error.
 */
#include "sun_shadow.hpp"

#include "pipelines.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::gpu {
namespace {

using namespace quillon_gpu;
using mesh3d::Aabb;
using mesh3d::Mat4;
using mesh3d::Vec3;

/// Clip coordinates of `p` under `m`.
std::array<float, 4> clip(const Mat4& m, Vec3 p) {
    std::array<float, 4> out{};
    // The matrix is stored column by column, so row r sits at r, 4 + r, 8 + r and 12 + r; the
    // point has w = 1, which adds the last column whole.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return out;
}

const Aabb BOX{{-5, -1, -1}, {5, 1, 1}};

TEST(FitSunShadowTest, LooksAlongTheSunWithAReferenceUpThatIsNeverParallelToIt) {
    // Nearly vertical suns take +z as the reference: the map's x axis then has no z part,
    // so moving along z does not move across the map; a steeper-than-0.99 tilt does not.
    const auto x_shift_along_z = [](Vec3 direction) {
        const SunShadowFit fit = fit_sun_shadow(direction, BOX, 1024).value();
        // The translation cancels in the difference, leaving the share of world z in the map's x.
        return clip(fit.light_view_proj, {0, 0, 1})[0] - clip(fit.light_view_proj, {0, 0, 0})[0];
    };
    EXPECT_EQ(x_shift_along_z({0, -1, 0}), 0.0f);
    // The unit direction's y is 1/√1.01 ≈ 0.995 in size here, past 0.99; with 0.2 below it is
    // 1/√1.04 ≈ 0.981, so the other reference applies.
    EXPECT_EQ(x_shift_along_z({0.1f, -1, 0}), 0.0f);
    EXPECT_NE(x_shift_along_z({0.2f, -1, 0}), 0.0f);
    // A sun straight down: the map's x runs along −x.
    const SunShadowFit down = fit_sun_shadow({0, -3, 0}, BOX, 1024).value();
    EXPECT_EQ(clip(down.light_view_proj, {5, 0, 0})[0], -1.0f);
    EXPECT_EQ(clip(down.light_view_proj, {-5, 0, 0})[0], 1.0f);
}

TEST(FitSunShadowTest, SnapsTheMapEdgesToWholeTexelsOfTheXExtent) {
    // The box is 10 wide in x, so a texel is 10 / 1024 = 0.009765625; 1.65 is 168.96 of these,
    // which rounds up to 169.
    const SunShadowFit fit = fit_sun_shadow({0, -1, 0}, Aabb{{0, 0, -1.65f}, {10, 1, 1.65f}}, 1024).value();
    EXPECT_EQ(fit.texel, 0.009765625f);
    EXPECT_EQ(fit.map_size, 1024u);
    EXPECT_EQ(fit.depth_bias, 0.005f);
    EXPECT_EQ(fit.normal_offset, 1.5f);
    // x: ±5 is a whole number of texels; y (world z): ±1.65 widens to ±169 texels.
    EXPECT_FLOAT_EQ(fit.light_view_proj[0], -0.2f);
    // Element 9 takes world z to the map's y: about 0.60592 after snapping, against 2 / 3.3 ≈
    // 0.60606 without it.
    EXPECT_FLOAT_EQ(fit.light_view_proj[9], 2.0f / (338.0f * 0.009765625f));
}

TEST(FitSunShadowTest, PadsTheDepthRangeByAQuarterOfTheBoxOrAtLeastAQuarterUnit) {
    // A flat scene: nothing along the sun, so 0.25 on each side.
    const SunShadowFit flat = fit_sun_shadow({0, -1, 0}, Aabb{{-1, 0, -1}, {1, 0, 1}}, 1024).value();
    // Depth grows away from the sun: the range is 0.5 long, from y = 0.25 down to y = −0.25.
    EXPECT_EQ(clip(flat.light_view_proj, {0, 0.25f, 0})[2], 0.0f);
    EXPECT_EQ(clip(flat.light_view_proj, {0, 0, 0})[2], 0.5f);
    EXPECT_EQ(clip(flat.light_view_proj, {0, -0.25f, 0})[2], 1.0f);
    // 8 units deep: 2 on each side, the box between depths 1/6 and 5/6.
    const SunShadowFit deep = fit_sun_shadow({0, -1, 0}, Aabb{{-1, 0, -1}, {1, 8, 1}}, 1024).value();
    // The range is 2 + 8 + 2 = 12 long and starts at y = 10, so y = 8 lies at 2 / 12 and y = 0 at
    // 10 / 12.
    EXPECT_FLOAT_EQ(clip(deep.light_view_proj, {0, 8, 0})[2], 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(clip(deep.light_view_proj, {0, 0, 0})[2], 5.0f / 6.0f);
}

TEST(FitSunShadowTest, NoFitForAnUnusableSunBoundsOrSize) {
    // A zero direction has no unit vector; one non-finite component or bound, or a map without
    // texels, is also enough for an empty result.
    EXPECT_FALSE(fit_sun_shadow({0, 0, 0}, BOX, 1024));
    EXPECT_FALSE(fit_sun_shadow({NAN, -1, 0}, BOX, 1024));
    EXPECT_FALSE(fit_sun_shadow({INFINITY, -1, 0}, BOX, 1024));
    EXPECT_FALSE(fit_sun_shadow({0, -1, 0}, Aabb{{-INFINITY, 0, 0}, {1, 1, 1}}, 1024));
    EXPECT_FALSE(fit_sun_shadow({0, -1, 0}, BOX, 0));
}

TEST(SunShadowGpuTest, IsRebuiltForAnotherMapSizeAndGrowsItsCasterBufferByPowersOfTwo) {
    RenderDevice gpu = testing::recording_device();
    auto& log = recording::log_of(gpu.device);
    const Mesh3dLayouts layouts = create_mesh3d_layouts(gpu.device);
    const Sampler sampler = create_mesh3d_shadow_sampler(gpu.device);
    std::optional<SunShadowGpu> state;
    ensure_sun_shadow_gpu(state, gpu.device, 1024, layouts.shadow, sampler);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->map.width(), 1024u);
    EXPECT_EQ(state->casters.capacity, 64u);
    const SunShadowFit fit = fit_sun_shadow({0, -1, 0}, BOX, 1024).value();

    const std::vector<Mat4> casters(3, mesh3d::MAT4_IDENTITY);
    const auto capacity_after = [&](std::size_t count) {
        // ASSERT_TRUE returns from the enclosing function, so the lambda must return void, and a
        // failure here ends only the lambda.
        ASSERT_TRUE(upload_sun_shadow(state, gpu.device, gpu.queue, fit, std::span(casters).first(count)));
    };
    capacity_after(1);
    EXPECT_EQ(state->casters.capacity, 64u);
    // One matrix is 16 floats, 64 bytes, and fills the first buffer; two need 128, and three need
    // 192, which rounds up to 256.
    capacity_after(2);
    EXPECT_EQ(state->casters.capacity, 128u);
    capacity_after(3);
    EXPECT_EQ(state->casters.capacity, 256u);
    EXPECT_EQ(state->casters.buffer.label(), "mesh3d shadow instances");
    const auto writes = log.all<recording::BufferWrite>();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].buffer.label, "mesh3d shadow light");
    // Only the three matrices are written, 3 × 64 bytes, not the whole capacity.
    EXPECT_EQ(writes.back().data.size(), 192u);

    // The same size does nothing; another rebuilds everything with a fresh 64-byte buffer.
    const Texture before = state->map;
    ensure_sun_shadow_gpu(state, gpu.device, 1024, layouts.shadow, sampler);
    EXPECT_EQ(state->map, before);
    ensure_sun_shadow_gpu(state, gpu.device, 2048, layouts.shadow, sampler);
    EXPECT_EQ(state->map.width(), 2048u);
    EXPECT_EQ(state->map.format(), TextureFormat::Depth32Float);
    EXPECT_EQ(state->casters.capacity, 64u);
    EXPECT_EQ(state->map_size, 2048u);
}

TEST(SunShadowGpuTest, CasterDataPastTheLargestBufferIsRefused) {
    recording::RecordingOptions options;
    RenderDevice gpu = testing::recording_device(options);
    Limits small = Limits::downlevel_webgl2();
    // Three matrices need 192 bytes, over this limit, while the 64-byte starting buffer still
    // fits, so the state itself can be made.
    small.max_buffer_size = 128;
    Device tiny = gpu.adapter.request_device({"tiny", small}).value();
    const Mesh3dLayouts layouts = create_mesh3d_layouts(tiny);
    std::optional<SunShadowGpu> state;
    ensure_sun_shadow_gpu(state, tiny, 1024, layouts.shadow, create_mesh3d_shadow_sampler(tiny));
    const std::vector<Mat4> casters(3, mesh3d::MAT4_IDENTITY);
    Queue queue = tiny.queue();
    const auto done = upload_sun_shadow(state, tiny, queue, fit_sun_shadow({0, -1, 0}, BOX, 1024).value(), casters);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), "mesh3d shadow instances exceed device buffer limit");
}

}  // namespace
}  // namespace quillon_render::gpu
