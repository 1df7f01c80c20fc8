#pragma once
// The vector map's GPU preparation and draws.
//
// Right after the CPU half of a frame (`prepare_vector_chunks`) has chosen the draw list,
// `prepare_vector_gpu` turns it into GPU state: it uploads each drawn chunk mesh once and
// keeps its buffers while the chunk stays cached (new uploads stop for the frame once 8 MiB
// went up, so a burst of finished chunks spreads over frames), writes the per-instance
// buffer of chunk origins, the uniform parameters of the stamp runs (one 256-byte slot
// each), the fog mask and the map's 80-byte camera uniform, and leaves `items`, the frame's
// draws sorted by layer. `encode_vector_draws` records them into the renderer's open
// sprite pass with the two vector pipelines.
//
// The renderer owns the shared objects (its `VectorMapGpu`: camera buffer, run-parameter and
// offset buffers, fog mask and sampler, camera groups, the two pipelines) and, through
// `VectorMapRenderPass` in its `vector_map.pass` slot, this module's `VectorGpu`: the
// uploaded chunks and stamp shapes and the frame's draw items.
//
//     prepare_vector_map(map, gpu, renderer.vector_map, device, queue, width, height);
//     encode_vector_draws(gpu, renderer.vector_map, pass);

#include "quillon_render/error.hpp"
#include "quillon_render/vector.hpp"
#include "quillon_render/vector/map.hpp"
#include "quillon_render/vector/tessellate.hpp"

#include "quillon_render/vector_gpu.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quillon_render {
class RenderScene;
}

namespace quillon_render::vector::gpu {

/// New chunk uploads stop for the frame once this many bytes went up.
inline constexpr std::uint64_t UPLOAD_BYTES_PER_FRAME = 8388608;
/// Bytes of one stamp run's uniform slot.
inline constexpr std::uint64_t RUN_PARAMS_SLOT = 256;

/// The uniform of one stamp run, at the start of its 256-byte slot.
struct RunParams {
    std::array<float, 2> origin{};
    float min_scale_per_px = 0.0f;
    float pad = 0.0f;
    Rgba color{};
};
static_assert(sizeof(RunParams) == 32);

/// The map's camera uniform (binding 0), five vec4 of f32.
struct CameraUniform {
    /// 2 / (m × width), 2 / (m × height), m (metres per pixel), 1 for an sRGB target.
    std::array<float, 4> scale{};
    /// Fog minimum relative to the camera (x, y), 1 / fog width, 1 / fog height; zeros without fog.
    std::array<float, 4> fog_rect{};
    /// Fog colour and min(strength, 1); zeros without fog.
    std::array<float, 4> fog_color{};
    /// Roof lift (x, y) per metre, lift cap in pixels, camera rotation.
    std::array<float, 4> volume{};
    /// Brightness (the map's tint clamped to 0..4, 1 when not finite), 0, 0, 0.
    std::array<float, 4> tint{};
};
static_assert(sizeof(CameraUniform) == 80);

/// One layer of an uploaded chunk: indices `first_index` .. `end_index` from `base_vertex`.
struct LayerRun {
    std::uint32_t first_index = 0;
    std::uint32_t end_index = 0;
    std::int16_t layer = 0;
    std::uint32_t base_vertex = 0;
    friend bool operator==(const LayerRun&, const LayerRun&) = default;
};

/// An uploaded chunk mesh.
struct GpuChunk {
    /// "vector chunk vertices" and "vector chunk indices" (u32); empty handles when the
    /// mesh has no layers.
    quillon_gpu::Buffer vertices;
    quillon_gpu::Buffer indices;
    /// "vector stamp instances"; an empty handle without stamps.
    quillon_gpu::Buffer stamps;
    std::vector<LayerRun> layer_runs;
    std::vector<tessellate::StampRun> stamp_runs;
    /// The GPU frame counter when it was last drawn.
    std::uint64_t last_used = 0;
};

/// Identifies an uploaded mesh: chunk, level and the cache entry's `seq`.
struct GpuChunkKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t lod = 0;
    std::uint64_t seq = 0;
    friend auto operator<=>(const GpuChunkKey&, const GpuChunkKey&) = default;
};

/// One draw of the frame.
struct VectorDrawItem {
    enum class Kind : std::uint8_t { LayerRun = 0, StampRun = 1 };
    Kind kind = Kind::LayerRun;
    ChunkKey key{};
    std::uint64_t seq = 0;
    /// Sort key.
    std::int16_t layer = 0;
    /// Layer runs: base vertex, the chunk's origin in the offsets buffer, index range.
    std::uint32_t base_vertex = 0;
    std::uint32_t instance = 0;
    std::uint32_t first_index = 0;
    std::uint32_t end_index = 0;
    /// Stamp runs: the run-parameter slot and the run.
    std::uint32_t params = 0;
    tessellate::StampRun run{};
};

/// What the fog mask bound in the camera groups was made from.
struct FogMaskState {
    /// The `VectorMap::id` of the map whose fog it is (0 for the placeholder).
    std::uint64_t map = 0;
    std::uint64_t revision = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    /// The 1 × 1 fully known mask shown while there is no fog (the renderer starts with it).
    bool placeholder = true;
};

/// The map's part of the renderer's GPU state: what the uploads and draws of the frames
/// keep. The shared objects (camera buffer, run parameters, offsets, fog mask, camera
/// groups, pipelines) are the renderer's `quillon_render::gpu::VectorMapGpu`.
struct VectorGpu {
    /// Incremented once per preparation.
    std::uint64_t frame = 0;
    /// This frame's draws, by layer.
    std::vector<VectorDrawItem> items;
    /// The style set whose stamp shapes are uploaded.
    std::weak_ptr<const VectorStyleSet> uploaded_styles;
    /// "vector stamp shapes" (vertex) and "vector stamp shape indices" (index).
    quillon_gpu::Buffer shape_points;
    quillon_gpu::Buffer shape_indices;
    std::optional<std::vector<StampShapeInfo>> shape_infos;
    std::map<GpuChunkKey, GpuChunk> chunks;
    FogMaskState fog_mask;

    /// Reused by every frame.
    std::vector<std::array<float, 2>> scratch_origins;
    std::vector<RunParams> scratch_runs;
};

/// The 80-byte camera block of `map` for a target of `width` × `height` pixels.
CameraUniform vector_camera_uniform(const map::VectorMap& map, std::uint32_t width, std::uint32_t height,
                                    bool srgb_target);

/// The GPU half of a frame after `prepare_vector_chunks`, over the renderer's vector
/// objects `shared`: fails with "vector chunk mesh exceeds device buffer limit" at the
/// first such chunk (entries uploaded before it stay). Sets the map's `upload_bytes` and
/// `draw_calls`.
quillon::Expected<void, RenderError> prepare_vector_gpu(VectorGpu& gpu, quillon_render::gpu::VectorMapGpu& shared,
                                                        const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                        map::VectorMap& map, std::uint32_t width, std::uint32_t height);

/// Both halves of a frame: `prepare_vector_chunks`, then `prepare_vector_gpu`.
quillon::Expected<void, RenderError> prepare_vector_map(map::VectorMap& map, VectorGpu& gpu,
                                                        quillon_render::gpu::VectorMapGpu& shared,
                                                        const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                        std::uint32_t width, std::uint32_t height);

/// Records `items` into `pass`: layer runs with the vector pipeline (chunk vertices, the
/// origin instance, the chunk's indices), stamp runs with the stamp pipeline (shape points,
/// the chunk's stamp instances, the shape's indices, the run's slot). Never fails.
void encode_vector_draws(const VectorGpu& gpu, const quillon_render::gpu::VectorMapGpu& shared,
                         quillon_gpu::RenderPassEncoder& pass);

/// The renderer's vector map slot: prepares the scene's map (when it has one) with the
/// renderer's device and vector objects, and draws it in the sprite pass.
class VectorMapRenderPass final : public quillon_render::gpu::VectorMapPass {
public:
    bool has_map(const RenderScene& scene) const override;
    quillon::Expected<void, RenderError> prepare(quillon_render::gpu::Renderer& renderer, RenderScene& scene,
                                                 std::uint32_t view_width, std::uint32_t view_height) override;
    void draw(const quillon_render::gpu::Renderer& renderer, quillon_gpu::RenderPassEncoder& pass) override;

    /// The state of the map with `VectorMap::id` `map`, if it was prepared lately.
    const VectorGpu* state(std::uint64_t map) const;

    /// Calls of `prepare` after which the state of a map no longer prepared is dropped.
    static constexpr std::uint64_t IDLE_CALLS = 1024;

private:
    struct MapState {
        VectorGpu gpu;
        std::uint64_t last_call = 0;
    };
    /// One state per map (a render-target scene may hold a map of its own).
    std::map<std::uint64_t, MapState> states_;
    std::uint64_t calls_ = 0;
    /// The fog mask bound in the renderer's camera groups, whichever map made it.
    FogMaskState bound_fog_;
    /// The map prepared for the scene being drawn, or none.
    const VectorGpu* prepared_ = nullptr;
};

/// A new `VectorMapRenderPass`, for `Renderer::vector_map.pass`.
std::unique_ptr<quillon_render::gpu::VectorMapPass> make_vector_map_pass();

}  // namespace quillon_render::vector::gpu
