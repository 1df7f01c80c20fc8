/*
 * Runs the map's GPU preparation and draw encoding on a recording device and checks the result
 * through its log of created, written and released objects. A test builds a map over a table of
 * chunks, prepares it for a view size, then reads the log, the per-map state and the map's
 * statistics; some also encode a pass and inspect its draws. The log accumulates until it is
 * cleared, so the clears mark the start of the frame being measured. The last two tests go through
 * the whole renderer, first for two maps at once and then for real pixels.
 */
#include "vector/gpu.hpp"

#include "../gpu_fixture.hpp"
#include "vector_fixture.hpp"

#include "quillon_render/capture.hpp"
#include "quillon_render/scene.hpp"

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

/// A recording device with the renderer's vector objects (its pipelines, buffers, fog mask
/// and camera groups) and this module's state.
struct GpuFixture {
    // The default of 256 MiB leaves room for the meshes used here; a test passes a smaller limit
    // to provoke an oversized buffer.
    explicit GpuFixture(std::uint64_t max_buffer_size = 268435456) {
        recording::RecordingOptions options;
        options.limits.max_buffer_size = max_buffer_size;
        Limits limits = options.limits;
        // The limits are set on the instance and requested again for the device, so both sides
        // agree on the maximum buffer size.
        device =
            recording::create_instance(options).request_adapter().value().request_device({"vector", limits}).value();
        queue = device.queue();
        // Device and queue have to exist first, as the shared objects are created on them. This
        // also fills the log, which is why tests that count creations clear it before preparing.
        shared = quillon_render::gpu::create_vector_map_gpu(device, queue, TextureFormat::Rgba8UnormSrgb, 1);
    }

    quillon::Expected<void, RenderError> prepare(VectorMap& map, std::uint32_t w, std::uint32_t h) {
        return prepare_vector_map(map, gpu, shared, device, queue, w, h);
    }

    recording::Log& log() { return recording::log_of(device); }

    /// Buffers (or textures) of `label` created and released since the log was cleared.
    std::size_t created(const std::string& label, ObjectKind kind = ObjectKind::Buffer) {
        // The comparison yields 0 or 1, so the sum counts exact label matches.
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
        // Writes are visited in log order and later matches overwrite earlier ones. The result
        // stays empty when nothing was written to that label.
        std::optional<recording::BufferWrite> last;
        for (const auto& w : log().all<recording::BufferWrite>())
            if (w.buffer.label == label) last = w;
        return last;
    }

    /// Records the frame's draws into a pass and returns it.
    recording::RenderPass encode() {
        // Clearing first makes the pass recorded below the first one in the log, which `at(0)`
        // relies on. It also discards the log of the preceding prepare, so writes have to be read
        // before calling this.
        log().clear();
        Texture target = device.create_texture({.label = "target",
                                                .size = {64, 64, 1},
                                                .format = TextureFormat::Rgba8UnormSrgb,
                                                .usage = TextureUsage::RenderAttachment});
        CommandEncoder encoder = device.create_command_encoder({"frame"});
        {
            // The inner block destroys the pass encoder before the command encoder is finished.
            RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{target.create_view()}}, {}});
            encode_vector_draws(gpu, shared, pass);
        }
        device.queue().submit(encoder.finish());
        return log().render_passes().at(0);
    }

    Device device;
    Queue queue;
    quillon_render::gpu::VectorMapGpu shared;
    VectorGpu gpu;
};

// `budget` is the cache limit in bytes; its default of 1 GiB keeps eviction out of tests that are
// not about it.
VectorMap map_over(std::shared_ptr<TableSource> source, VectorStyleSet styles, std::uint64_t budget = 1u << 30) {
    map::VectorMapConfig config;
    // The chunk count and time budgets are far above what the tests need, so a single prepare can
    // build the whole view and the result doesn't depend on the speed of the machine.
    config.chunks_per_frame = 1000;
    config.frame_budget_ms = 1e9;
    config.cache_budget_bytes = budget;
    auto map = VectorMap::create(std::move(source), std::move(styles), config, std::nullopt);
    // EXPECT is used because the ASSERT macros return without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE(map.has_value());
    return std::move(map).value();
}

/// A chunk of `stamps` stamp instances: exactly 16 × `stamps` bytes to upload.
ChunkData stamp_chunk(std::size_t stamps) {
    ChunkLod lod;
    lod.stamps.assign(stamps, StampFeature{{10, 10}, 0, 0, 0, 256});
    return one_lod(lod);
}

// Style 0 is red in layer 2 and style 1 is green in layer -1, so style order and layer order are
// opposed. Shape 0 is a triangle and shape 1 a quad, which gives them different index counts.
VectorStyleSet stamp_styles() {
    VectorStyleSet styles = VectorStyleSet::create({fill_style({1, 0, 0, 1}, 2), fill_style({0, 1, 0, 1}, -1)}).value();
    styles.stamp_shapes = build_stamp_shapes({{{-1, 0}, {1, 0}, {0, 2}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}).value();
    return styles;
}

// 20 chunks in view (5 columns, 4 rows) at 1 m per pixel.
constexpr std::uint32_t W = 4999, H = 3999;
// The view spans 0.5 to 4999.5 m across and 0.5 to 3999.5 m down. One pixel less than the full
// 5000 by 4000 keeps its edges off the chunk borders, so no neighbouring column or row is touched.
void look_at_twenty(VectorMap& map) { map.camera = {{2500, 2000}, 1, 0}; }

// The chunks are all in the draw list from the first frame, while their uploads arrive in
// portions. A chunk gets no draw item until its upload exists.
TEST(VectorGpuTest, UploadsAreSpreadOverFramesBeyondEightMegabytes) {
    struct Case {
        std::size_t stamps;
        std::vector<std::size_t> uploads_per_frame;
    };
    // The limit is checked before an upload starts, so the upload that crosses it still goes
    // through. Chunks of 65,536 stamps take 1 MiB and stop at 8 per frame. Chunks of 98,304 take
    // 1.5 MiB: after five, 7.5 MiB is below the limit, so a sixth brings the frame to 9 MiB. Both
    // rows add up to the 20 chunks in view.
    const Case cases[] = {{65536, {8, 8, 4, 0}}, {98304, {6, 6, 6, 2}}};
    for (const Case& c : cases) {
        auto source = std::make_shared<TableSource>();
        source->fallback = stamp_chunk(c.stamps);
        VectorMap map = map_over(source, stamp_styles());
        look_at_twenty(map);
        GpuFixture fx;
        std::size_t total = 0;
        for (const std::size_t expected : c.uploads_per_frame) {
            // Creations are counted per frame, whereas `total` keeps growing over the frames.
            fx.log().clear();
            ASSERT_TRUE(fx.prepare(map, W, H).has_value());
            ASSERT_EQ(map.draws().size(), 20u);
            total += expected;
            EXPECT_EQ(fx.created("vector stamp instances"), expected);
            // These chunks hold stamps and no polygons, so the stamps at 16 bytes each are the
            // whole upload.
            EXPECT_EQ(map.stats.upload_bytes, expected * c.stamps * 16);
            // Chunks uploaded before keep drawing: one stamp run each.
            EXPECT_EQ(fx.gpu.items.size(), total);
            EXPECT_EQ(map.stats.draw_calls, total);
        }
    }
}

// Uploads are keyed by chunk, level and the sequence number of the cached mesh. A rebuild gives
// the mesh a new number, so the new key misses and is uploaded, and the upload under the old key
// is released.
TEST(VectorGpuTest, ARebuiltMeshReplacesItsUploadInTheSameFrame) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});
    source->fallback = one_lod(lod);
    VectorMap map = map_over(source, VectorStyleSet::create({fill_style({1, 1, 1, 1})}).value());
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    // The camera sits on the corner shared by chunks 4 and 5 on both axes, so a view of 960 by 540
    // m meets four chunks.
    EXPECT_EQ(fx.gpu.chunks.size(), 4u);
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    EXPECT_EQ(fx.created("vector chunk vertices"), 0u);  // uploaded once per mesh
    // Invalidating one of the four leaves the other three uploads untouched, as the counts of one
    // below show.
    map.invalidate_chunk({5, 5});
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    EXPECT_EQ(fx.created("vector chunk vertices"), 1u);
    EXPECT_EQ(fx.released("vector chunk vertices"), 1u);
    EXPECT_EQ(fx.gpu.chunks.size(), 4u);
    // The number is read from the cache after the rebuild, so the lookup below proves that the
    // upload belongs to the current mesh and not the replaced one.
    const std::uint64_t seq = map.cache().find(ChunkKey{{5, 5}, 0})->seq;
    EXPECT_TRUE(fx.gpu.chunks.contains(GpuChunkKey{5, 5, 0, seq}));
}

// Three views of four chunks each are visited against a cache that holds two views. GPU uploads
// follow the cache, not the view: leaving the view keeps them and eviction drops them.
TEST(VectorGpuTest, UploadsLiveWhileTheirChunkIsCached) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});
    source->fallback = one_lod(lod);
    // A rectangle has 4 vertices of 36 bytes and 6 indices of 4 bytes, so 168 bytes per chunk and
    // 672 per view. The budget of 1,344 bytes is filled exactly by two views and is exceeded by a
    // third.
    const std::uint64_t four_chunks = 4 * (4 * 36 + 6 * 4);
    VectorMap map = map_over(source, VectorStyleSet::create({fill_style({1, 1, 1, 1})}).value(), 2 * four_chunks);
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    // Out of view but still cached: the uploads stay.
    map.camera.center = {7000, 7000};
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    EXPECT_EQ(fx.gpu.chunks.size(), 8u);
    // Evicted and not drawn: released at the end of that frame.
    map.camera.center = {2000, 2000};
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    // The third view brings the cache to 2,016 bytes. The four chunks of the first view were used
    // longest ago, and dropping them returns it to 1,344.
    EXPECT_EQ(map.stats.evicted_total, 4u);
    EXPECT_EQ(fx.gpu.chunks.size(), 8u);
    EXPECT_EQ(fx.released("vector chunk vertices"), 4u);
    // Chunk (4, 4) belongs to the first view alone, so it stands for the evicted set.
    for (const auto& [key, chunk] : fx.gpu.chunks) EXPECT_FALSE(key.x == 4 && key.y == 4);
}

// Follows runs from sorted draw items through parameter slots to recorded draws. Slots are
// numbered chunk by chunk before the layers are sorted, so the slot order differs from the draw
// order and each item has to carry its own slot.
TEST(VectorGpuTest, ItemsAreSortedByLayerAcrossChunksAndRunsGetSlots) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});              // layer 2
    lod.stamps = {StampFeature{{0, 0}, 1, 1, 0, 256}, StampFeature{{0, 0}, 0, 0, 0, 256}};  // layers -1 and 2
    source->fallback = one_lod(lod);
    VectorMap map = map_over(source, stamp_styles());
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    ASSERT_EQ(map.draws().size(), 4u);
    // Four chunks with three items each: one fill and two stamp runs.
    ASSERT_EQ(fx.gpu.items.size(), 12u);
    // Every layer −1 stamp run first, nearest chunk first; then per chunk its fill, then its stamps.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fx.gpu.items[i].kind, VectorDrawItem::Kind::StampRun);
        EXPECT_EQ(fx.gpu.items[i].layer, -1);
        EXPECT_EQ(fx.gpu.items[i].key, map.draws()[i].key);
        // Chunk i owns slots 2i and 2i + 1, the first for its run in layer -1 and the second for
        // its run in layer 2.
        EXPECT_EQ(fx.gpu.items[i].params, 2 * i);
        EXPECT_EQ(fx.gpu.items[4 + 2 * i].kind, VectorDrawItem::Kind::LayerRun);
        // A fill finds its chunk's origin by instance index, which is the chunk's place in the
        // draw list.
        EXPECT_EQ(fx.gpu.items[4 + 2 * i].instance, i);
        EXPECT_EQ(fx.gpu.items[5 + 2 * i].kind, VectorDrawItem::Kind::StampRun);
        EXPECT_EQ(fx.gpu.items[5 + 2 * i].params, 2 * i + 1);
    }
    // Eight runs write 2,048 bytes into the renderer's buffer, which holds 64 slots.
    EXPECT_EQ(fx.shared.run_params_capacity, 16384u);
    const auto params = fx.last_write("vector stamp run params");
    ASSERT_TRUE(params.has_value());
    ASSERT_EQ(params->data.size(), 2048u);
    RunParams slot3;
    // Slots are 256 bytes apart. Slot 3 is the second run of the second chunk, so it must hold the
    // origin of draw 1 and the red of style 0.
    std::memcpy(&slot3, params->data.data() + 3 * 256, sizeof slot3);
    EXPECT_EQ(slot3.origin, map.draws()[1].origin);
    EXPECT_EQ(slot3.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(slot3.pad, 0.0f);
    // The parameters take 32 bytes and the rest of the slot has to be zero.
    for (std::size_t b = 3 * 256 + 32; b < 4 * 256; ++b) EXPECT_EQ(params->data[b], std::byte{0});
    const auto offsets = fx.last_write("vector chunk offsets");
    ASSERT_TRUE(offsets.has_value());
    // Four origins of 8 bytes each are written, well within the 256 bytes of capacity.
    EXPECT_EQ(offsets->data.size(), 32u);
    EXPECT_EQ(fx.shared.chunk_offsets_capacity, 256u);

    // The pass: layer runs from the chunk's buffers with their origin instance, stamp runs
    // from the shape's index range with the run's instances and slot.
    const recording::RenderPass pass = fx.encode();
    const auto draws = pass.all<recording::DrawIndexed>();
    ASSERT_EQ(draws.size(), 12u);
    // The first item draws the layer -1 stamp, which uses shape 1. Shapes share one vertex and
    // index buffer, so the draw needs the shape's index range and its vertex start as the base
    // vertex.
    const StampShapeInfo square = map.styles()->stamp_shapes->shapes[1];
    EXPECT_EQ(draws[0].index_count, square.index_end - square.index_start);
    EXPECT_EQ(draws[0].first_index, square.index_start);
    EXPECT_EQ(draws[0].base_vertex, std::int32_t(square.vertex_start));
    EXPECT_EQ(draws[0].instance_count, 1u);
    EXPECT_EQ(draws[0].first_instance, 0u);  // the run (−1, 1, 1) holds the chunk's first instance
    // The fill is a rectangle, so two triangles.
    EXPECT_EQ(draws[4].index_count, 6u);
    EXPECT_EQ(draws[4].instance_count, 1u);
    EXPECT_EQ(draws[4].first_instance, 0u);  // the nearest chunk's origin
    EXPECT_EQ(draws[5].first_instance, 1u);  // the run (2, 0, 0)
    EXPECT_EQ(draws[6].first_instance, 1u);  // the second chunk's origin
    std::vector<std::uint32_t> dynamic;
    // Binds without a dynamic offset are skipped, which leaves one offset per stamp run in draw
    // order.
    for (const auto& set : pass.all<recording::SetBindGroup>()) {
        if (!set.dynamic_offsets.empty()) dynamic.push_back(set.dynamic_offsets[0]);
    }
    // The offsets are slot times 256: slots 0, 2, 4, 6 for layer -1, then 1, 3, 5, 7 for layer 2.
    EXPECT_EQ(dynamic, (std::vector<std::uint32_t>{0, 512, 1024, 1536, 256, 768, 1280, 1792}));
}

// Steps one map through no fog, a mask, changed bytes, a changed revision and zero strength. The
// mask is uploaded again on a new revision, not on new content, so whoever edits the bytes must
// also raise the revision.
TEST(VectorGpuTest, FogMaskAndPlaceholder) {
    auto source = std::make_shared<TableSource>();
    VectorMap map = map_over(source, VectorStyleSet{});
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 100, 100));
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
    // At 1 m per pixel and 100 pixels, the scale is 2 / 100 = 0.02 on both axes. The last
    // component is 1 here and 0 in the CameraUniform test, where the final argument is false.
    EXPECT_EQ(written.scale, (std::array<float, 4>{0.02f, 0.02f, 1, 1}));

    // The mask is 3 wide and 2 high, so it needs exactly 6 bytes. It covers 3000 by 2000 m, and
    // its strength of 2 is out of range on purpose.
    map.fog = map::VectorFog{{0, 255, 128, 7, 1, 2}, 1, 3, 2, {4000, 4000}, {7000, 6000}, {0.1f, 0.2f, 0.3f}, 2.0f};
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    const auto writes = fx.log().all<recording::TextureWrite>();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size, (Extent3d{3, 2, 1}));
    EXPECT_EQ(writes[0].data.size(), 6u);
    EXPECT_EQ(writes[0].data[2], std::byte{128});
    const CameraUniform fogged = vector_camera_uniform(map, 100, 100, true);
    // The corner is relative to the camera, 4000 - 5000 = -1000, and the extents are stored as
    // reciprocals.
    EXPECT_EQ(fogged.fog_rect, (std::array<float, 4>{-1000, -1000, float(1.0 / 3000), float(1.0 / 2000)}));
    // The strength is clamped from 2 to 1.
    EXPECT_EQ(fogged.fog_color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    // New bytes without a new revision: not uploaded again; a new revision is.
    map.fog->mask[0] = 99;
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 0u);
    map.fog->revision = 2;
    // The log still covers the previous prepare, which created nothing, so the count of one
    // belongs to this call.
    ASSERT_TRUE(fx.prepare(map, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    // Fog off: the 1 × 1 placeholder, once.
    map.fog->strength = 0.0f;
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 100, 100));
    // The second prepare finds the placeholder in place and must not create another one.
    ASSERT_TRUE(fx.prepare(map, 100, 100));
    EXPECT_EQ(fx.created("vector fog mask", ObjectKind::Texture), 1u);
    EXPECT_TRUE(fx.gpu.fog_mask.placeholder);
    EXPECT_EQ(fx.gpu.fog_mask.width, 1u);
}

// Checks the uniform on the CPU alone; no device is involved.
TEST(VectorGpuTest, CameraUniform) {
    auto source = std::make_shared<TableSource>();
    VectorMap map = map_over(source, VectorStyleSet{});
    map.camera = {{10, 20}, 2.5, 0.75};
    map.volume = {{0.25f, 0.5f}, 30.0f};
    const CameraUniform u = vector_camera_uniform(map, 800, 400, false);
    // At 2.5 m per pixel, 800 pixels span 2000 m and 400 span 1000 m, so the scales are 0.001 and
    // 0.002.
    EXPECT_EQ(u.scale, (std::array<float, 4>{2.0f / (2.5f * 800.0f), 2.0f / (2.5f * 400.0f), 2.5f, 0.0f}));
    // The last component carries the camera's third value, 0.75.
    EXPECT_EQ(u.volume, (std::array<float, 4>{0.25f, 0.5f, 30.0f, 0.75f}));
    // Finite tints are clamped to 0 to 4, and anything not finite becomes 1. Infinity therefore
    // gives 1 and not the upper bound of 4, so the finiteness check has to come before the clamp.
    const std::pair<float, float> tints[] = {{5.0f, 4.0f}, {-1.0f, 0.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {0.5f, 0.5f}};
    for (const auto& [tint, brightness] : tints) {
        map.tint = tint;
        EXPECT_EQ(vector_camera_uniform(map, 800, 400, false).tint, (std::array<float, 4>{brightness, 0, 0, 0}));
    }
}

TEST(VectorGpuTest, OversizedChunksFailThePreparation) {
    auto source = std::make_shared<TableSource>();
    source->fallback = stamp_chunk(2000);  // 32,000 bytes of stamps
    VectorMap map = map_over(source, stamp_styles());
    map.camera = {{5000, 5000}, 1, 0};
    // A limit of 16,384 bytes still admits a run parameter buffer of 64 slots, but not the 32,000
    // bytes of one chunk's stamps. The failure thus comes from the mesh.
    GpuFixture fx(16384);
    auto done = fx.prepare(map, 960, 540);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().to_string(), "vector chunk mesh exceeds device buffer limit");
    // A failed upload leaves no entry behind.
    EXPECT_TRUE(fx.gpu.chunks.empty());
}

// Checks both buffers just past a size step, since growth has to round up to a power of two and
// keep what refers to the buffer in line with it.
TEST(VectorGpuTest, RunParametersAndOffsetsGrowToPowersOfTwo) {
    // 17 styles in one layer: 17 runs per chunk, 68 in the four chunks in view (17,408 bytes).
    std::vector<VectorStyle> list(17, fill_style({1, 1, 1, 1}, 0));
    VectorStyleSet styles = VectorStyleSet::create(list).value();
    styles.stamp_shapes = build_stamp_shapes({{{-1, 0}, {1, 0}, {0, 2}}}).value();
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    for (std::uint16_t style = 0; style < 17; ++style) lod.stamps.push_back(StampFeature{{0, 0}, 0, style, 0, 256});
    source->fallback = one_lod(lod);
    VectorMap map = map_over(source, std::move(styles));
    map.camera = {{5000, 5000}, 1, 0};
    GpuFixture fx;
    fx.log().clear();
    ASSERT_TRUE(fx.prepare(map, 960, 540));
    // 17,408 bytes exceed the 16,384 that 64 slots take, so the capacity doubles.
    EXPECT_EQ(fx.shared.run_params_capacity, 32768u);
    EXPECT_EQ(fx.created("vector stamp run params"), 1u);
    // A bind group keeps referring to the buffer it was made with, so replacing the buffer means
    // creating the camera groups again.
    EXPECT_EQ(fx.created("vector camera group", ObjectKind::BindGroup), 2u);
    // Forty chunks in view need 320 bytes of origins.
    map.camera.center = {5000, 5500};
    fx.log().clear();
    // The view runs from 1000.5 to 8999.5 m across and 3000.5 to 7999.5 m down: 8 columns by 5
    // rows.
    ASSERT_TRUE(fx.prepare(map, 7999, 4999));
    EXPECT_EQ(map.draws().size(), 40u);
    // 40 origins of 8 bytes no longer fit in 256 bytes, and 512 is the next power of two.
    EXPECT_EQ(fx.shared.chunk_offsets_capacity, 512u);
    EXPECT_EQ(fx.created("vector chunk offsets"), 1u);
    // The pass draws every run of every chunk.
    EXPECT_EQ(fx.encode().all<recording::DrawIndexed>().size(), 40u * 17);
}

TEST(VectorGpuTest, TheRenderersPassKeepsEachMapApart) {
    // Two scenes with maps of their own (a render-target scene and the main one) drawn by
    // one renderer every frame: neither map's uploads, draws or fog leak into the other's.
    quillon_render::gpu::Renderer renderer = quillon_render::gpu::create_renderer(
        quillon_render::testing::recording_device(), TextureFormat::Rgba8UnormSrgb, false);
    // The renderer holds the pass through a base type, and the cast gives access to the per-map
    // state.
    auto* pass = dynamic_cast<VectorMapRenderPass*>(renderer.vector_map.pass.get());
    ASSERT_NE(pass, nullptr);
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 1000, 1000)}, 0, 0});
    source->fallback = one_lod(lod);
    RenderScene a, b, none;
    a.vector_map = map_over(source, VectorStyleSet::create({fill_style({1, 0, 0, 1})}).value());
    b.vector_map = map_over(source, VectorStyleSet::create({fill_style({0, 1, 0, 1})}).value());
    a.vector_map->camera = {{5000, 5000}, 1, 0};
    b.vector_map->camera = {{2000, 2000}, 1, 0};
    a.vector_map->fog = map::VectorFog{{0, 255, 0, 255}, 1, 2, 2, {0, 0}, {10000, 10000}, {0, 0, 0}, 1.0f};
    recording::Log& log = recording::log_of(renderer.gpu.device);
    // Repeating the sequence shows that the alternation is steady, and that state left by one
    // frame doesn't change the next.
    for (int frame = 0; frame < 3; ++frame) {
        log.clear();
        ASSERT_TRUE(pass->prepare(renderer, a, 960, 540));
        EXPECT_TRUE(pass->has_map(a));
        ASSERT_TRUE(pass->prepare(renderer, b, 960, 540));
        // A scene without a map must prepare without error and leave the other two maps' states as
        // they are.
        ASSERT_TRUE(pass->prepare(renderer, none, 960, 540));
        EXPECT_FALSE(pass->has_map(none));
        std::size_t masks = 0;
        for (const auto& c : log.created(ObjectKind::Texture)) masks += c.object.label == "vector fog mask";
        // Every frame: a's mask, then b's placeholder (a's seen with the same revision still
        // has to come back after b's).
        EXPECT_EQ(masks, 2u) << frame;
    }
    // States are looked up by map id, so one pass can hold several maps side by side.
    const VectorGpu* state_a = pass->state(a.vector_map->id());
    const VectorGpu* state_b = pass->state(b.vector_map->id());
    ASSERT_NE(state_a, nullptr);
    ASSERT_NE(state_b, nullptr);
    EXPECT_EQ(state_a->chunks.size(), 4u);
    EXPECT_EQ(state_b->chunks.size(), 4u);
    // The camera of the first map covers columns 4 and 5 and that of the second columns 1 and 2,
    // so a leaked chunk would show up in its key.
    for (const auto& [key, chunk] : state_a->chunks) EXPECT_GE(key.x, 4);
    for (const auto& [key, chunk] : state_b->chunks) EXPECT_LE(key.x, 2);
}

/// The renderer draws the scene's map under its sprites: a red block on the left half of the
/// view, a blue sprite over part of it.
class VectorMapPixels : public quillon_render::testing::PixelTest {};

// Draws one frame and samples single pixels on both sides of the block's edge.
TEST_F(VectorMapPixels, TheRendererDrawsTheScenesMapUnderItsSprites) {
    using quillon_render::testing::BLACK;
    using quillon_render::testing::BLUE;
    using quillon_render::testing::pixel;
    using quillon_render::testing::RED;
    // The source is limited to a single chunk of 1000 m, which is why one draw call is expected at
    // the end.
    auto source = std::make_shared<TableSource>(std::array<double, 4>{0, 0, 1000, 1000}, 1000);
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 800, 1600)}, 0, 0});  // 8 m × 16 m
    source->fallback = one_lod(lod);
    RenderScene scene;
    scene.vector_map = map_over(source, VectorStyleSet::create({fill_style({1, 0, 0, 1})}).value());
    // The 8 m block covers pixel columns 0 to 15, so column 15 is red and column 17 is background.
    // It fills the full 16 m of height, so the result doesn't depend on the direction of the
    // vertical axis.
    scene.vector_map->camera = {{8, 8}, 0.5, 0};  // 32 × 32 pixels over 16 m
    // Sprites use the scene's own camera in pixels, independent of the map's camera in metres.
    scene.camera = quillon_render::testing::pixel_camera(32, 32);
    const auto blue = quillon_render::testing::solid_texture(scene, "blue", 2, 2, BLUE);
    scene.sprites.sprites.push_back(quillon_render::testing::quad(blue, 0, 0, 4, 4));
    const CaptureImage image = draw(scene, quillon_render::testing::black_settings(), 32, 32);
    EXPECT_EQ(pixel(image, 8, 16), RED);
    EXPECT_EQ(pixel(image, 15, 30), RED);
    EXPECT_EQ(pixel(image, 17, 16), BLACK);
    EXPECT_EQ(pixel(image, 2, 2), BLUE);  // the sprite lies over the map
    EXPECT_EQ(scene.vector_map->stats.draw_calls, 1u);
}

}  // namespace
}  // namespace quillon_render::vector::gpu
