#include "quillon_render/vector/gpu.hpp"

#include "vector_fixture.hpp"

#include <quillon_gpu/recording.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace quillon_render::vector::gpu {
namespace {

using namespace quillon_gpu;
using map::VectorMap;
using testing::fill_style;
using testing::one_lod;
using testing::rect_cm;
using testing::TableSource;

// The vector shader's interface, enough for the recording backend to check the draws.
constexpr const char* TEST_SHADER = R"wgsl(
struct Camera { scale: vec4<f32>, fog_rect: vec4<f32>, fog_color: vec4<f32>, volume: vec4<f32>, tint: vec4<f32>, };
struct RunParams { origin: vec2<f32>, min_scale_per_px: f32, pad: f32, color: vec4<f32>, };
@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var fog_mask: texture_2d<f32>;
@group(0) @binding(2) var fog_sampler: sampler;
@group(0) @binding(3) var<uniform> run: RunParams;
struct ChunkVertex {
    @location(0) position: vec2<f32>, @location(1) normal: vec2<f32>, @location(2) half_width: f32,
    @location(3) min_half_px: f32, @location(4) color: vec4<f32>, @location(5) origin: vec2<f32>,
    @location(6) hatch: f32, @location(7) height: f32,
};
struct StampVertex { @location(0) shape: vec2<f32>, @location(1) offset: vec2<f32>, @location(2) rot: u32, @location(3) scale: u32, };
struct Out { @builtin(position) clip: vec4<f32>, @location(0) color: vec4<f32>, };
@vertex fn vs_main(v: ChunkVertex) -> Out {
    var out: Out;
    let p = v.origin + v.position + v.normal * max(v.half_width, v.min_half_px * camera.scale.z);
    out.clip = vec4<f32>(p * camera.scale.xy, v.hatch + v.height, 1.0);
    out.color = v.color;
    return out;
}
@vertex fn vs_stamp(v: StampVertex) -> Out {
    var out: Out;
    let p = run.origin + v.offset + v.shape * (f32(v.rot) + f32(v.scale) + run.min_scale_per_px);
    out.clip = vec4<f32>(p * camera.scale.xy, 0.0, 1.0);
    out.color = run.color;
    return out;
}
@fragment fn fs_main(in: Out) -> @location(0) vec4<f32> {
    return in.color * textureSample(fog_mask, fog_sampler, vec2<f32>(0.5, 0.5)).r * camera.tint.x;
}
)wgsl";

/// A recording device with the renderer's vector layouts, buffer, sampler and pipelines.
struct GpuFixture {
    explicit GpuFixture(std::uint64_t max_buffer_size = 268435456) {
        recording::RecordingOptions options;
        options.limits.max_buffer_size = max_buffer_size;
        Limits limits = options.limits;
        device =
            recording::create_instance(options).request_adapter().value().request_device({"vector", limits}).value();
        BindGroupLayoutDescriptor layout{"vector camera layout",
                                         {{0, ShaderStage::Vertex | ShaderStage::Fragment,
                                           BufferBindingLayout{BufferBindingType::Uniform, false, 80}},
                                          {1, ShaderStage::Fragment, TextureBindingLayout{}},
                                          {2, ShaderStage::Fragment, SamplerBindingLayout{}}}};
        desc.camera_layout = device.create_bind_group_layout(layout);
        layout.entries.push_back({3, ShaderStage::Vertex, BufferBindingLayout{BufferBindingType::Uniform, true, 32}});
        desc.stamp_camera_layout = device.create_bind_group_layout(layout);
        desc.device = device;
        desc.queue = device.queue();
        desc.camera_buffer = device.create_buffer({"vector camera", 80, BufferUsage::Uniform | BufferUsage::CopyDst});
        desc.fog_sampler = device.create_sampler({.label = "vector fog sampler"});
        desc.srgb_target = true;
        ShaderModule module = device.create_shader_module({"vector shader", TEST_SHADER}).value();
        const auto f = [](VertexFormat format, std::uint64_t offset, std::uint32_t location) {
            return VertexAttribute{format, offset, location};
        };
        const VertexBufferLayout vertices{
            36,
            VertexStepMode::Vertex,
            {f(VertexFormat::Float32x2, 0, 0), f(VertexFormat::Float32x2, 8, 1), f(VertexFormat::Float32, 16, 2),
             f(VertexFormat::Float32, 20, 3), f(VertexFormat::Unorm8x4, 24, 4), f(VertexFormat::Float32, 28, 6),
             f(VertexFormat::Float32, 32, 7)}};
        const VertexBufferLayout origins{8, VertexStepMode::Instance, {f(VertexFormat::Float32x2, 0, 5)}};
        const VertexBufferLayout shape{8, VertexStepMode::Vertex, {f(VertexFormat::Float32x2, 0, 0)}};
        const VertexBufferLayout stamps{
            16,
            VertexStepMode::Instance,
            {f(VertexFormat::Float32x2, 0, 1), f(VertexFormat::Uint32, 8, 2), f(VertexFormat::Uint32, 12, 3)}};
        const auto pipeline = [&](const char* label, const BindGroupLayout& group, const char* entry,
                                  std::vector<VertexBufferLayout> buffers) {
            RenderPipelineDescriptor d;
            d.label = label;
            d.layout = device.create_pipeline_layout({"vector layout", {group}});
            d.vertex = {module, entry, std::move(buffers)};
            d.fragment = FragmentState{module, "fs_main", {{TextureFormat::Rgba8Unorm}}};
            return device.create_render_pipeline(d).value();
        };
        vector_pipeline = pipeline("vector pipeline", desc.camera_layout, "vs_main", {vertices, origins});
        stamp_pipeline = pipeline("vector stamp pipeline", desc.stamp_camera_layout, "vs_stamp", {shape, stamps});
    }

    recording::Log& log() { return recording::log_of(device); }

    /// Buffers (or textures) of `label` created and released since the log was cleared.
    std::size_t created(const std::string& label, ObjectKind kind = ObjectKind::Buffer) {
        std::size_t n = 0;
        for (const auto& c : log().created(kind)) n += c.object.label == label;
        return n;
    }
    std::size_t released(const std::string& label) {
        std::size_t n = 0;
        for (const auto& r : log().released(ObjectKind::Buffer)) n += r.object.label == label;
        return n;
    }
    /// The last write into buffer `label`.
    std::optional<recording::BufferWrite> last_write(const std::string& label) {
        std::optional<recording::BufferWrite> last;
        for (const auto& w : log().all<recording::BufferWrite>())
            if (w.buffer.label == label) last = w;
        return last;
    }

    /// Records the frame's draws into a pass and returns it.
    recording::RenderPass encode(const VectorGpu& gpu) {
        log().clear();
        Texture target = device.create_texture({.label = "target",
                                                .size = {64, 64, 1},
                                                .format = TextureFormat::Rgba8Unorm,
                                                .usage = TextureUsage::RenderAttachment});
        CommandEncoder encoder = device.create_command_encoder({"frame"});
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{target.create_view()}}, {}});
            encode_vector_draws(gpu, vector_pipeline, stamp_pipeline, pass);
        }
        device.queue().submit(encoder.finish());
        return log().render_passes().at(0);
    }

    Device device;
    VectorGpuDesc desc;
    RenderPipeline vector_pipeline;
    RenderPipeline stamp_pipeline;
};

VectorMap map_over(std::shared_ptr<TableSource> source, VectorStyleSet styles, std::uint64_t budget = 1u << 30) {
    map::VectorMapConfig config;
    config.chunks_per_frame = 1000;
    config.frame_budget_ms = 1e9;
    config.cache_budget_bytes = budget;
    auto map = VectorMap::create(std::move(source), std::move(styles), config, std::nullopt);
    EXPECT_TRUE(map.has_value());
    return std::move(map).value();
}

/// A chunk of `stamps` stamp instances: exactly 16 × `stamps` bytes to upload.
ChunkData stamp_chunk(std::size_t stamps) {
    ChunkLod lod;
    lod.stamps.assign(stamps, StampFeature{{10, 10}, 0, 0, 0, 256});
    return one_lod(lod);
}

VectorStyleSet stamp_styles() {
    VectorStyleSet styles = VectorStyleSet::create({fill_style({1, 0, 0, 1}, 2), fill_style({0, 1, 0, 1}, -1)}).value();
    styles.stamp_shapes = build_stamp_shapes({{{-1, 0}, {1, 0}, {0, 2}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}).value();
    return styles;
}

// 20 chunks in view (5 columns, 4 rows) at 1 m per pixel.
constexpr std::uint32_t W = 4999, H = 3999;
void look_at_twenty(VectorMap& map) { map.camera = {{2500, 2000}, 1, 0}; }

TEST(VectorGpuTest, UploadsAreSpreadOverFramesBeyondEightMegabytes) {
    struct Case {
        std::size_t stamps;
        std::vector<std::size_t> uploads_per_frame;
    };
    const Case cases[] = {{65536, {8, 8, 4, 0}}, {98304, {6, 6, 6, 2}}};
    for (const Case& c : cases) {
        auto source = std::make_shared<TableSource>();
        source->fallback = stamp_chunk(c.stamps);
        VectorMap map = map_over(source, stamp_styles());
        look_at_twenty(map);
        GpuFixture fx;
        VectorGpu gpu = create_vector_gpu(fx.desc);
        std::size_t total = 0;
        for (const std::size_t expected : c.uploads_per_frame) {
            fx.log().clear();
            ASSERT_TRUE(prepare_vector_map(map, gpu, W, H).has_value());
            ASSERT_EQ(map.draws().size(), 20u);
            total += expected;
            EXPECT_EQ(fx.created("vector stamp instances"), expected);
            EXPECT_EQ(map.stats.upload_bytes, expected * c.stamps * 16);
            // Chunks uploaded before keep drawing: one stamp run each.
            EXPECT_EQ(gpu.items.size(), total);
            EXPECT_EQ(map.stats.draw_calls, total);
        }
    }
}

TEST(VectorGpuTest, ARebuiltMeshReplacesItsUploadInTheSameFrame) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});
    source->fallback = one_lod(lod);
    VectorMap map = map_over(source, VectorStyleSet::create({fill_style({1, 1, 1, 1})}).value());
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    VectorGpu gpu = create_vector_gpu(fx.desc);
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    EXPECT_EQ(gpu.chunks.size(), 4u);
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    EXPECT_EQ(fx.created("vector chunk vertices"), 0u);  // uploaded once per mesh
    map.invalidate_chunk({5, 5});
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    EXPECT_EQ(fx.created("vector chunk vertices"), 1u);
    EXPECT_EQ(fx.released("vector chunk vertices"), 1u);
    EXPECT_EQ(gpu.chunks.size(), 4u);
    const std::uint64_t seq = map.cache().find(ChunkKey{{5, 5}, 0})->seq;
    EXPECT_TRUE(gpu.chunks.contains(GpuChunkKey{5, 5, 0, seq}));
}

TEST(VectorGpuTest, UploadsLiveWhileTheirChunkIsCached) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});
    source->fallback = one_lod(lod);
    const std::uint64_t four_chunks = 4 * (4 * 36 + 6 * 4);
    VectorMap map = map_over(source, VectorStyleSet::create({fill_style({1, 1, 1, 1})}).value(), 2 * four_chunks);
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    VectorGpu gpu = create_vector_gpu(fx.desc);
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    // Out of view but still cached: the uploads stay.
    map.camera.center = {7000, 7000};
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    EXPECT_EQ(gpu.chunks.size(), 8u);
    // Evicted and not drawn: released at the end of that frame.
    map.camera.center = {2000, 2000};
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    EXPECT_EQ(map.stats.evicted_total, 4u);
    EXPECT_EQ(gpu.chunks.size(), 8u);
    EXPECT_EQ(fx.released("vector chunk vertices"), 4u);
    for (const auto& [key, chunk] : gpu.chunks) EXPECT_FALSE(key.x == 4 && key.y == 4);
}

TEST(VectorGpuTest, ItemsAreSortedByLayerAcrossChunksAndRunsGetSlots) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});              // layer 2
    lod.stamps = {StampFeature{{0, 0}, 1, 1, 0, 256}, StampFeature{{0, 0}, 0, 0, 0, 256}};  // layers -1 and 2
    source->fallback = one_lod(lod);
    VectorMap map = map_over(source, stamp_styles());
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    VectorGpu gpu = create_vector_gpu(fx.desc);
    ASSERT_TRUE(prepare_vector_map(map, gpu, 960, 540));
    ASSERT_EQ(map.draws().size(), 4u);
    ASSERT_EQ(gpu.items.size(), 12u);
    // Every layer −1 stamp run first, nearest chunk first; then per chunk its fill, then its stamps.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gpu.items[i].kind, VectorDrawItem::Kind::StampRun);
        EXPECT_EQ(gpu.items[i].layer, -1);
        EXPECT_EQ(gpu.items[i].key, map.draws()[i].key);
        EXPECT_EQ(gpu.items[i].params, 2 * i);
        EXPECT_EQ(gpu.items[4 + 2 * i].kind, VectorDrawItem::Kind::LayerRun);
        EXPECT_EQ(gpu.items[4 + 2 * i].instance, i);
        EXPECT_EQ(gpu.items[5 + 2 * i].kind, VectorDrawItem::Kind::StampRun);
        EXPECT_EQ(gpu.items[5 + 2 * i].params, 2 * i + 1);
    }
    // Eight runs need 2,048 bytes: the buffer grows from 256 and both groups are rebuilt.
    EXPECT_EQ(gpu.run_params_capacity, 2048u);
    const auto params = fx.last_write("vector stamp run params");
    ASSERT_TRUE(params.has_value());
    ASSERT_EQ(params->data.size(), 2048u);
    RunParams slot3;
    std::memcpy(&slot3, params->data.data() + 3 * 256, sizeof slot3);
    EXPECT_EQ(slot3.origin, map.draws()[1].origin);
    EXPECT_EQ(slot3.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(slot3.pad, 0.0f);
    for (std::size_t b = 3 * 256 + 32; b < 4 * 256; ++b) EXPECT_EQ(params->data[b], std::byte{0});
    const auto offsets = fx.last_write("vector chunk offsets");
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->data.size(), 32u);
    EXPECT_EQ(gpu.offsets_capacity, 32u);

    // The pass: layer runs from the chunk's buffers with their origin instance, stamp runs
    // from the shape's index range with the run's instances and slot.
    const recording::RenderPass pass = fx.encode(gpu);
    const auto draws = pass.all<recording::DrawIndexed>();
    ASSERT_EQ(draws.size(), 12u);
    const StampShapeInfo square = map.styles()->stamp_shapes->shapes[1];
    EXPECT_EQ(draws[0].index_count, square.index_end - square.index_start);
    EXPECT_EQ(draws[0].first_index, square.index_start);
    EXPECT_EQ(draws[0].base_vertex, std::int32_t(square.vertex_start));
    EXPECT_EQ(draws[0].instance_count, 1u);
    EXPECT_EQ(draws[0].first_instance, 0u);  // the run (−1, 1, 1) holds the chunk's first instance
    EXPECT_EQ(draws[4].index_count, 6u);
    EXPECT_EQ(draws[4].instance_count, 1u);
    EXPECT_EQ(draws[4].first_instance, 0u);  // the nearest chunk's origin
    EXPECT_EQ(draws[5].first_instance, 1u);  // the run (2, 0, 0)
    EXPECT_EQ(draws[6].first_instance, 1u);  // the second chunk's origin
    std::vector<std::uint32_t> dynamic;
    for (const auto& set : pass.all<recording::SetBindGroup>()) {
        if (!set.dynamic_offsets.empty()) dynamic.push_back(set.dynamic_offsets[0]);
    }
    EXPECT_EQ(dynamic, (std::vector<std::uint32_t>{0, 512, 1024, 1536, 256, 768, 1280, 1792}));
}

TEST(VectorGpuTest, FogMaskAndPlaceholder) {
    auto source = std::make_shared<TableSource>();
    VectorMap map = map_over(source, VectorStyleSet{});
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    VectorGpu gpu = create_vector_gpu(fx.desc);
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 0u);
    // Nothing drawn: no offsets, no run parameters, but the camera.
    EXPECT_FALSE(fx.last_write("vector chunk offsets"));
    EXPECT_FALSE(fx.last_write("vector stamp run params"));
    const auto camera_write = fx.last_write("vector camera");
    ASSERT_TRUE(camera_write.has_value());
    CameraUniform written;
    ASSERT_EQ(camera_write->data.size(), sizeof written);
    std::memcpy(&written, camera_write->data.data(), sizeof written);
    EXPECT_EQ(written.fog_rect, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(written.fog_color, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(written.scale, (std::array<float, 4>{0.02f, 0.02f, 1, 1}));

    map.fog = map::VectorFog{{0, 255, 128, 7, 1, 2}, 1, 3, 2, {4000, 4000}, {7000, 6000}, {0.1f, 0.2f, 0.3f}, 2.0f};
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    const auto writes = fx.log().all<recording::TextureWrite>();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size, (Extent3d{3, 2, 1}));
    EXPECT_EQ(writes[0].data.size(), 6u);
    EXPECT_EQ(writes[0].data[2], std::byte{128});
    const CameraUniform fogged = vector_camera_uniform(map, 100, 100, true);
    EXPECT_EQ(fogged.fog_rect, (std::array<float, 4>{-1000, -1000, float(1.0 / 3000), float(1.0 / 2000)}));
    EXPECT_EQ(fogged.fog_color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    // New bytes without a new revision: not uploaded again; a new revision is.
    map.fog->mask[0] = 99;
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 0u);
    map.fog->revision = 2;
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    // Fog off: the 1 × 1 placeholder, once.
    map.fog->strength = 0.0f;
    fx.log().clear();
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    ASSERT_TRUE(prepare_vector_map(map, gpu, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    EXPECT_TRUE(gpu.fog_mask.placeholder);
    EXPECT_EQ(gpu.fog_mask.width, 1u);
}

TEST(VectorGpuTest, CameraUniform) {
    auto source = std::make_shared<TableSource>();
    VectorMap map = map_over(source, VectorStyleSet{});
    map.camera = {{10, 20}, 2.5, 0.75};
    map.volume = {{0.25f, 0.5f}, 30.0f};
    const CameraUniform u = vector_camera_uniform(map, 800, 400, false);
    EXPECT_EQ(u.scale, (std::array<float, 4>{2.0f / (2.5f * 800.0f), 2.0f / (2.5f * 400.0f), 2.5f, 0.0f}));
    EXPECT_EQ(u.volume, (std::array<float, 4>{0.25f, 0.5f, 30.0f, 0.75f}));
    const std::pair<float, float> tints[] = {{5.0f, 4.0f}, {-1.0f, 0.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {0.5f, 0.5f}};
    for (const auto& [tint, brightness] : tints) {
        map.tint = tint;
        EXPECT_EQ(vector_camera_uniform(map, 800, 400, false).tint, (std::array<float, 4>{brightness, 0, 0, 0}));
    }
}

TEST(VectorGpuTest, OversizedChunksFailThePreparation) {
    auto source = std::make_shared<TableSource>();
    source->fallback = stamp_chunk(100);  // 1,600 bytes of stamps
    VectorMap map = map_over(source, stamp_styles());
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx(1024);
    VectorGpu gpu = create_vector_gpu(fx.desc);
    auto done = prepare_vector_map(map, gpu, 960, 540);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().to_string(), "vector chunk mesh exceeds device buffer limit");
    EXPECT_TRUE(gpu.chunks.empty());
}

}  // namespace
}  // namespace quillon_render::vector::gpu
