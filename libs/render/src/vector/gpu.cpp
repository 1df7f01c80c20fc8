/*
 * Uploads the chunks of a vector map and records their draws. The render pass's prepare step first
 * brings the map's chunk list up to date, then uploads missing meshes, builds a list of draw items
 * sorted by layer, and writes origins, run parameters, fog mask and camera. Its draw step replays
 * that list and changes no state of its own, so it depends on a successful prepare before it.
 * Chunk buffers and draw items are kept per map, while pipelines, the camera, the fog mask and the
 * per-frame buffers are shared by all maps of a renderer.
 */
#include "vector/gpu.hpp"

#include "pipelines.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillon_render::vector::gpu {
namespace {

using namespace quillon_gpu;
using quillon_render::gpu::VectorMapGpu;

// A power of two comes back unchanged: 4096 stays 4096, and 4097 becomes 8192.
std::uint64_t next_power_of_two(std::uint64_t n) { return std::bit_ceil(n); }

template <typename T>
Buffer buffer_of(const Device& device, const char* label, const std::vector<T>& values, BufferUsage usage) {
    return device.create_buffer_init({.label = label, .contents = as_bytes(values), .usage = usage});
}

// A NaN strength compares false and so counts as no fog.
bool fog_active(const map::VectorMap& map) { return map.fog && map.fog->strength > 0.0f; }

// 2. The stamp shapes of the map's style set, uploaded when the set changes.
void upload_stamp_shapes(VectorGpu& gpu, const Device& device, const map::VectorMap& map) {
    // Compares which style set it is, not its contents, so a set edited in place would not be
    // uploaded again. The stored reference does not keep the set alive, and once that set is gone,
    // lock() gives null, so a new set at the same address is not mistaken for it.
    if (gpu.uploaded_styles.lock() == map.styles()) return;
    gpu.uploaded_styles = map.styles();
    // The old shapes go even if the new set has none. The shape infos are then empty, and a stamp
    // run that still names a shape panics at encoding.
    gpu.shape_points = {};
    gpu.shape_indices = {};
    gpu.shape_infos.reset();
    const std::optional<StampShapeSet>& shapes = map.styles()->stamp_shapes;
    if (!shapes) return;
    if (!shapes->points.empty()) {
        gpu.shape_points = buffer_of(device, "vector stamp shapes", shapes->points, BufferUsage::Vertex);
    }
    if (!shapes->indices.empty()) {
        gpu.shape_indices = buffer_of(device, "vector stamp shape indices", shapes->indices, BufferUsage::Index);
    }
    gpu.shape_infos = shapes->shapes;
}

// 4c. One chunk mesh into its own buffers; nothing is made when a buffer would exceed the
// device's limit.
quillon::Expected<GpuChunk, RenderError> upload_chunk(const Device& device, const tessellate::ChunkMesh& mesh,
                                                      std::uint64_t max_buffer_size, std::uint64_t& uploaded) {
    GpuChunk chunk;
    std::vector<tessellate::VectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(mesh.vertex_count());
    indices.reserve(mesh.index_count());
    for (const tessellate::LayerMesh& layer : mesh.layers) {
        // Recorded before the layer is appended, so the sizes are its starts. After a layer of 100
        // vertices and 300 indices, the next run begins at index 300 with base vertex 100. Indices
        // stay local to their layer, and the draw adds the base vertex.
        chunk.layer_runs.push_back(LayerRun{static_cast<std::uint32_t>(indices.size()),
                                            static_cast<std::uint32_t>(indices.size() + layer.indices.size()),
                                            layer.layer, static_cast<std::uint32_t>(vertices.size())});
        vertices.insert(vertices.end(), layer.vertices.begin(), layer.vertices.end());
        indices.insert(indices.end(), layer.indices.begin(), layer.indices.end());
    }
    // The factors 36, 4 and 16 are the bytes counted per vertex, index and stamp instance, and
    // must follow any change to those layouts. They also feed the frame's upload budget: 1000
    // vertices count as 36000 bytes.
    const std::uint64_t vertex_bytes = 36 * std::uint64_t(vertices.size());
    const std::uint64_t index_bytes = 4 * std::uint64_t(indices.size());
    const std::uint64_t stamp_bytes = 16 * std::uint64_t(mesh.stamp_instances.size());
    if (vertex_bytes > max_buffer_size || index_bytes > max_buffer_size || stamp_bytes > max_buffer_size) {
        return quillon::unexpected(RenderError::message("vector chunk mesh exceeds device buffer limit"));
    }
    if (!vertices.empty()) chunk.vertices = buffer_of(device, "vector chunk vertices", vertices, BufferUsage::Vertex);
    if (!indices.empty()) chunk.indices = buffer_of(device, "vector chunk indices", indices, BufferUsage::Index);
    if (!mesh.stamp_instances.empty()) {
        chunk.stamps = buffer_of(device, "vector stamp instances", mesh.stamp_instances, BufferUsage::Vertex);
    }
    chunk.stamp_runs = mesh.stamp_runs;
    // Reached on success only, so a refused mesh does not use up budget.
    uploaded += vertex_bytes + index_bytes + stamp_bytes;
    return chunk;
}

// 9. The fog mask the camera groups bind.
void update_fog_mask(VectorGpu& gpu, VectorMapGpu& shared, const Device& device, Queue& queue,
                     const map::VectorMap& map) {
    FogMaskState& mask = gpu.fog_mask;
    if (fog_active(map)) {
        const map::VectorFog& fog = *map.fog;
        // The mask is uploaded again when the map, its size or its revision changes. Edited cells
        // therefore need a new revision to show, whereas the fog's colour, strength and rectangle
        // travel in the camera uniform and need none.
        if (!mask.placeholder && mask.map == map.id() && mask.revision == fog.revision && mask.width == fog.width &&
            mask.height == fog.height) {
            return;
        }
        // A mask shorter than its stated size would be read past its end, so this ends in a panic
        // and not in an error. A longer one is accepted, and the surplus is ignored.
        if (fog.width == 0 || fog.height == 0 || fog.mask.size() < std::uint64_t(fog.width) * fog.height) {
            quillon::panic("vector fog mask of {} x {} cells holds {} bytes", fog.width, fog.height, fog.mask.size());
        }
        shared.fog_mask = quillon_render::gpu::create_vector_fog_mask(
            device, queue, fog.width, fog.height, std::span(fog.mask).first(std::size_t(fog.width) * fog.height));
        mask = FogMaskState{map.id(), fog.revision, fog.width, fog.height, false};
        // The camera groups still refer to the previous mask texture, so they have to be rebuilt
        // after each replacement.
        quillon_render::gpu::rebuild_vector_camera_groups(shared, device);
    } else if (!mask.placeholder) {
        // Without fog, one cell of full value replaces the mask, so the groups still have a
        // texture to bind. The placeholder flag keeps this from being repeated in each frame.
        const std::uint8_t known = 255;
        shared.fog_mask = quillon_render::gpu::create_vector_fog_mask(device, queue, 1, 1, {&known, 1});
        mask = FogMaskState{};
        quillon_render::gpu::rebuild_vector_camera_groups(shared, device);
    }
}

}  // namespace

CameraUniform vector_camera_uniform(const map::VectorMap& map, std::uint32_t width, std::uint32_t height,
                                    bool srgb_target) {
    CameraUniform u;
    const map::MapCamera& camera = map.camera;
    const float m = static_cast<float>(camera.meters_per_pixel);
    // The first two factors take metres to clip space, which spans 2 units across the view. At 2
    // metres per pixel and 1000 pixels, the factor is 2 / 2000 = 0.001, so a point 1000 metres
    // from the centre lands on the edge at 1. The size and the metres per pixel must not be zero.
    u.scale = {2.0f / (m * static_cast<float>(width)), 2.0f / (m * static_cast<float>(height)), m,
               srgb_target ? 1.0f : 0.0f};
    if (fog_active(map)) {
        const map::VectorFog& fog = *map.fog;
        // The camera centre is subtracted before the cast to float, so rounding affects the offset
        // from the camera and not the full map coordinate. The last two values are reciprocals of
        // the extent: for 400 metres, 0.0025, which turns an offset of 100 into 0.25. The extent
        // must not be zero.
        u.fog_rect = {
            static_cast<float>(fog.min[0] - camera.center[0]), static_cast<float>(fog.min[1] - camera.center[1]),
            static_cast<float>(1.0 / (fog.max[0] - fog.min[0])), static_cast<float>(1.0 / (fog.max[1] - fog.min[1]))};
        u.fog_color = {fog.color[0], fog.color[1], fog.color[2], std::min(fog.strength, 1.0f)};
    }
    u.volume = {map.volume.lift[0], map.volume.lift[1], map.volume.cap_px, static_cast<float>(camera.rotation)};
    // The finite test comes first because clamp would pass NaN through. NaN and infinity both give
    // 1, while 6 becomes 4 and -1 becomes 0.
    u.tint = {std::isfinite(map.tint) ? std::clamp(map.tint, 0.0f, 4.0f) : 1.0f, 0.0f, 0.0f, 0.0f};
    return u;
}

quillon::Expected<void, RenderError> prepare_vector_gpu(VectorGpu& gpu, VectorMapGpu& shared, const Device& device,
                                                        Queue& queue, map::VectorMap& map, std::uint32_t width,
                                                        std::uint32_t height) {
    // Advanced before any chunk is marked, so that last_used equal to this number means drawn in
    // this call.
    ++gpu.frame;
    upload_stamp_shapes(gpu, device, map);
    const std::uint64_t max_buffer_size = device.limits().max_buffer_size;
    gpu.items.clear();
    gpu.scratch_origins.clear();
    gpu.scratch_runs.clear();
    std::uint64_t uploaded = 0;

    // 4. Every drawn chunk: uploaded once per mesh, then drawn from its buffers.
    for (const map::ChunkDraw& draw : map.draws()) {
        // The sequence number is part of the key, so a rebuilt mesh of the same chunk is not found
        // and gets uploaded.
        const GpuChunkKey key{draw.key.id.x, draw.key.id.y, draw.key.lod, draw.seq};
        auto found = gpu.chunks.find(key);
        if (found == gpu.chunks.end()) {
            // The budget is tested before an upload, not against its size, so the chunk that
            // crosses it still goes up whole, and a single chunk larger than the budget is not
            // held back forever. A skipped chunk gets no draw items this time, but later chunks
            // that are already uploaded are still drawn.
            if (uploaded >= UPLOAD_BYTES_PER_FRAME) continue;  // next frame
            auto chunk = upload_chunk(device, *draw.mesh, max_buffer_size, uploaded);
            if (!chunk) return quillon::unexpected(std::move(chunk).error());
            // The mesh this one replaces goes now.
            std::erase_if(gpu.chunks, [&](const auto& entry) {
                const GpuChunkKey& k = entry.first;
                return k.x == key.x && k.y == key.y && k.lod == key.lod && k.seq != key.seq;
            });
            found = gpu.chunks.emplace(key, std::move(chunk).value()).first;
        }
        GpuChunk& chunk = found->second;
        chunk.last_used = gpu.frame;
        // One origin per drawn chunk. Its position in the list becomes the first instance of the
        // chunk's layer draws, which is how they reach their origin in the offsets buffer.
        const auto instance = static_cast<std::uint32_t>(gpu.scratch_origins.size());
        gpu.scratch_origins.push_back(draw.origin);
        for (const LayerRun& run : chunk.layer_runs) {
            VectorDrawItem item;
            item.kind = VectorDrawItem::Kind::LayerRun;
            item.key = draw.key;
            item.seq = draw.seq;
            item.layer = run.layer;
            item.base_vertex = run.base_vertex;
            item.instance = instance;
            item.first_index = run.first_index;
            item.end_index = run.end_index;
            gpu.items.push_back(item);
        }
        for (const tessellate::StampRun& run : chunk.stamp_runs) {
            VectorDrawItem item;
            item.kind = VectorDrawItem::Kind::StampRun;
            item.key = draw.key;
            item.seq = draw.seq;
            item.layer = run.layer;
            // The slot number of this run's parameters. It is stored in the item because the sort
            // below changes the order of the items but not that of the slots.
            item.params = static_cast<std::uint32_t>(gpu.scratch_runs.size());
            item.run = run;
            gpu.scratch_runs.push_back(RunParams{draw.origin, run.min_scale_per_px, 0.0f, run.color});
            gpu.items.push_back(item);
        }
    }

    // 5. Lower layers first over all chunks; within a layer, chunk order and run order.
    std::stable_sort(gpu.items.begin(), gpu.items.end(),
                     [](const VectorDrawItem& a, const VectorDrawItem& b) { return a.layer < b.layer; });

    // 6. Meshes neither drawn nor cached any more are released.
    std::erase_if(gpu.chunks, [&](const auto& entry) {
        const GpuChunkKey& k = entry.first;
        // Chunks drawn in this call always stay, so the draw items still find theirs. An undrawn
        // chunk keeps its buffers while the cache holds its position and level, and can return
        // without an upload.
        return entry.second.last_used != gpu.frame && map.cache().find(ChunkKey{{k.x, k.y}, k.lod}) == nullptr;
    });

    // 7. The origins, in a buffer grown to powers of two.
    const std::uint64_t offsets_bytes = 8 * std::uint64_t(gpu.scratch_origins.size());
    // Three origins take 24 bytes and get a buffer of 32. This buffer is bound directly while
    // encoding, so replacing it needs no new bind group, unlike the run parameters below.
    if (offsets_bytes > shared.chunk_offsets_capacity) {
        shared.chunk_offsets_capacity = next_power_of_two(offsets_bytes);
        shared.chunk_offsets = device.create_buffer({.label = "vector chunk offsets",
                                                     .size = shared.chunk_offsets_capacity,
                                                     .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
    }
    if (!gpu.scratch_origins.empty()) queue.write_buffer(shared.chunk_offsets, 0, as_bytes(gpu.scratch_origins));

    // 8. The run parameters, one 256-byte slot each.
    if (!gpu.scratch_runs.empty()) {
        const std::uint64_t needed = RUN_PARAMS_SLOT * gpu.scratch_runs.size();
        if (needed > shared.run_params_capacity) {
            shared.run_params_capacity = next_power_of_two(needed);
            shared.run_params = device.create_buffer({.label = "vector stamp run params",
                                                      .size = shared.run_params_capacity,
                                                      .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
            // The stamp camera group refers to the parameter buffer, so a new buffer needs new
            // groups before anything is drawn.
            quillon_render::gpu::rebuild_vector_camera_groups(shared, device);
        }
        // Each record is copied to the start of its slot, and the rest of the slot stays zero. The
        // draws address slots by byte offset, so the records cannot be packed closer.
        std::vector<std::byte> bytes(needed);
        for (std::size_t slot = 0; slot < gpu.scratch_runs.size(); ++slot) {
            std::memcpy(bytes.data() + slot * RUN_PARAMS_SLOT, &gpu.scratch_runs[slot], sizeof(RunParams));
        }
        queue.write_buffer(shared.run_params, 0, bytes);
    }

    // 9.–11. Fog, the camera, the statistics.
    update_fog_mask(gpu, shared, device, queue, map);
    const CameraUniform camera = vector_camera_uniform(map, width, height, shared.srgb_target);
    queue.write_buffer(shared.camera, 0, std::as_bytes(std::span(&camera, 1)));
    map.stats.draw_calls = static_cast<std::uint32_t>(gpu.items.size());
    // Counts chunk meshes alone; origins, run parameters, stamp shapes, fog and camera are left
    // out.
    map.stats.upload_bytes = uploaded;
    return {};
}

quillon::Expected<void, RenderError> prepare_vector_map(map::VectorMap& map, VectorGpu& gpu, VectorMapGpu& shared,
                                                        const Device& device, Queue& queue, std::uint32_t width,
                                                        std::uint32_t height) {
    // This must come first, since the GPU step reads the draw list of the map. If it fails, no GPU
    // state has been touched.
    if (auto done = map::prepare_vector_chunks(map, width, height); !done) return done;
    return prepare_vector_gpu(gpu, shared, device, queue, map, width, height);
}

void encode_vector_draws(const VectorGpu& gpu, const VectorMapGpu& shared, RenderPassEncoder& pass) {
    // Which pipeline and chunk are bound, so that runs of one chunk bind once.
    int bound_kind = -1;
    const GpuChunk* bound_chunk = nullptr;
    for (const VectorDrawItem& item : gpu.items) {
        const auto found = gpu.chunks.find(GpuChunkKey{item.key.id.x, item.key.id.y, item.key.lod, item.seq});
        if (found == gpu.chunks.end()) quillon::panic("vector draw item names a chunk that is not uploaded");
        const GpuChunk& chunk = found->second;
        const int kind = static_cast<int>(item.kind);
        if (item.kind == VectorDrawItem::Kind::LayerRun) {
            if (bound_kind != kind) {
                pass.set_pipeline(shared.pipeline);
                pass.set_bind_group(0, shared.camera_group);
                pass.set_vertex_buffer(1, shared.chunk_offsets);
                // The two kinds use the vertex slots differently: layers take the chunk in slot 0
                // and the origins in slot 1, stamps take the shape points in slot 0 and the chunk
                // in slot 1. Forgetting the chunk on a switch makes the same chunk bind again in
                // its new slot.
                bound_chunk = nullptr;
            }
            if (bound_chunk != &chunk) {
                pass.set_vertex_buffer(0, chunk.vertices);
                pass.set_index_buffer(chunk.indices, IndexFormat::Uint32);
            }
            pass.draw_indexed(item.end_index - item.first_index, 1, item.first_index,
                              static_cast<std::int32_t>(item.base_vertex), item.instance);
        } else {
            if (!gpu.shape_infos || item.run.shape >= gpu.shape_infos->size()) {
                quillon::panic("vector stamp run names stamp shape {} that is not uploaded", item.run.shape);
            }
            const StampShapeInfo& shape = (*gpu.shape_infos)[item.run.shape];
            if (bound_kind != kind) {
                pass.set_pipeline(shared.stamp_pipeline);
                pass.set_vertex_buffer(0, gpu.shape_points);
                pass.set_index_buffer(gpu.shape_indices, IndexFormat::Uint32);
                bound_chunk = nullptr;
            }
            const std::uint32_t offset = static_cast<std::uint32_t>(item.params * RUN_PARAMS_SLOT);
            // Set for each run, even within one chunk, because the offset selects the run's
            // parameters. With slots of 256 bytes, slot 3 lies at offset 768.
            pass.set_bind_group(0, shared.stamp_camera_group, std::span(&offset, 1));
            if (bound_chunk != &chunk) pass.set_vertex_buffer(1, chunk.stamps);
            // Draws the shape once per stamp of the run. A run from 10 to 25 draws 15 instances
            // starting at 10, and the vertex start shifts the shape's local indices to its own
            // points.
            pass.draw_indexed(shape.index_end - shape.index_start, item.run.end - item.run.start, shape.index_start,
                              static_cast<std::int32_t>(shape.vertex_start), item.run.start);
        }
        bound_kind = kind;
        bound_chunk = &chunk;
    }
}

bool VectorMapRenderPass::has_map(const RenderScene& scene) const {
    return prepared_ != nullptr && scene.vector_map.has_value();
}

// Null for a map that has not been prepared or whose state was dropped as idle. The pointer ends
// with that state, so it should not be kept across calls to prepare.
const VectorGpu* VectorMapRenderPass::state(std::uint64_t map) const {
    const auto found = states_.find(map);
    return found == states_.end() ? nullptr : &found->second.gpu;
}

quillon::Expected<void, RenderError> VectorMapRenderPass::prepare(quillon_render::gpu::Renderer& renderer,
                                                                  RenderScene& scene, std::uint32_t view_width,
                                                                  std::uint32_t view_height) {
    // Cleared first, because it may point at a state erased just below, and so that draw does
    // nothing when the scene has no map or preparing fails.
    prepared_ = nullptr;
    ++calls_;
    // Calls without a map count too, so unused maps still age out. Were IDLE_CALLS 3, a map last
    // prepared in call 10 would stay through call 13 and go in call 14. A map that returns later
    // starts empty and uploads its chunks again.
    std::erase_if(states_, [&](const auto& entry) { return entry.second.last_call + IDLE_CALLS < calls_; });
    if (!scene.vector_map) return {};
    MapState& state = states_[scene.vector_map->id()];
    state.last_call = calls_;
    // The fog mask is the renderer's, shared by every map drawn.
    state.gpu.fog_mask = bound_fog_;
    auto done = prepare_vector_map(*scene.vector_map, state.gpu, renderer.vector_map, renderer.gpu.device,
                                   renderer.gpu.queue, view_width, view_height);
    // Copied back before the result is checked, so the record follows the shared texture on
    // failure as well.
    bound_fog_ = state.gpu.fog_mask;
    if (!done) return done;
    prepared_ = &state.gpu;
    return {};
}

void VectorMapRenderPass::draw(const quillon_render::gpu::Renderer& renderer, RenderPassEncoder& pass) {
    if (prepared_) encode_vector_draws(*prepared_, renderer.vector_map, pass);
}

std::unique_ptr<quillon_render::gpu::VectorMapPass> make_vector_map_pass() {
    return std::make_unique<VectorMapRenderPass>();
}

}  // namespace quillon_render::vector::gpu
