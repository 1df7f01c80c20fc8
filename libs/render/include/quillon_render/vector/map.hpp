#pragma once
// `VectorMap`: a large 2D map drawn from square chunks that a `VectorSource` produces on
// demand.
//
// The owner sets the map's camera (and fog, volume and tint) between frames. Every frame
// `prepare_vector_chunks` works out which chunks the viewport sees and at which level of
// detail, starts background jobs on the task pool that tessellate the missing ones (at
// most `max_pending_jobs` at once, nearest first; stale ones are cancelled), takes in the
// finished ones without ever waiting, keeps them in the byte-bounded chunk cache, and
// chooses for every visible chunk the best mesh that is ready, so that a zoom shows a
// coarser or finer chunk until the right one arrives instead of a hole. Without a pool the
// chunks are built on the calling thread within `chunks_per_frame` and `frame_budget_ms`.
// The result is `draws`, which the GPU preparation (vector/gpu.hpp) uploads and the map
// annotations (vector/markers.hpp) read.
//
//     auto map = VectorMap::create(source, std::move(styles), config).value();
//     map.camera = {.center = {x, y}, .meters_per_pixel = 2.0};
//     prepare_vector_chunks(map, 960, 540);      // or prepare_vector_map (both halves)

#include "quillon_render/error.hpp"
#include "quillon_render/vector.hpp"
#include "quillon_render/vector/map/cache.hpp"
#include "quillon_render/vector/source.hpp"
#include "quillon_render/vector/tessellate.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon_render::vector::map {

using tessellate::ChunkMesh;

/// How a map is built and bounded; the zero values are not meaningful, see the city's.
struct VectorMapConfig {
    /// Metres-per-pixel thresholds, increasing: n entries give n + 1 levels of detail.
    std::vector<double> zoom_levels;
    /// Tessellation tolerance in metres per level; the last serves all higher levels
    /// (0.05 when empty).
    std::vector<float> tolerances;
    /// Metres added on every side of the visible area.
    double margin = 0.0;
    /// Without a pool: chunks built per frame. With a cooperative pool: queued jobs the
    /// calling thread runs per frame.
    std::uint64_t chunks_per_frame = 8;
    /// Most background jobs outstanding at once.
    std::uint64_t max_pending_jobs = 16;
    /// Without a pool: milliseconds of building per frame (the first chunk is always built).
    double frame_budget_ms = 6.0;
    /// Byte budget of the chunk cache.
    std::uint64_t cache_budget_bytes = 536870912;
};

/// The map's own view: centre, metres per pixel and rotation (radians).
struct MapCamera {
    std::array<double, 2> center{0.0, 0.0};
    double meters_per_pixel = 1.0;
    double rotation = 0.0;
};

/// A fog-of-war mask over a world rectangle, drawn by the GPU preparation.
struct VectorFog {
    /// One byte per cell (255 known, 0 fogged), `width` × `height` in rows of `width`; the
    /// first row lies at the minimum y.
    std::vector<std::uint8_t> mask;
    /// Changed by the owner whenever it changes `mask`, so that the GPU copy is renewed.
    std::uint64_t revision = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<double, 2> min{0.0, 0.0};
    std::array<double, 2> max{0.0, 0.0};
    /// sRGB.
    std::array<float, 3> color{0.0f, 0.0f, 0.0f};
    /// 0 or less: no fog.
    float strength = 0.0f;
};

/// How far roofs of tall polygons are shifted on screen per metre of height, at most `cap_px`.
struct VectorVolume {
    std::array<float, 2> lift{0.15f, 0.5f};
    float cap_px = 40.0f;
};

/// One drawn chunk of this frame.
struct ChunkDraw {
    std::shared_ptr<const ChunkMesh> mesh;
    /// The cache entry's `seq`: identifies the mesh for the GPU side.
    std::uint64_t seq = 0;
    /// The chunk's minimum corner minus the camera centre in metres (computed in doubles).
    std::array<float, 2> origin{0.0f, 0.0f};
    /// The chunk and the level of the chosen mesh.
    ChunkKey key{};
};

/// Per-frame counters and running totals.
struct VectorMapStats {
    std::uint32_t visible_chunks = 0;
    std::uint32_t drawn_chunks = 0;
    /// Visible chunks without a current mesh at the current level.
    std::uint32_t missing_chunks = 0;
    std::uint32_t cached_chunks = 0;
    /// Meshes taken into the cache this frame.
    std::uint32_t loaded_chunks = 0;
    std::uint32_t pending_jobs = 0;
    /// Set by the GPU preparation.
    std::uint32_t draw_calls = 0;
    std::uint64_t cached_bytes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    std::uint64_t stamps = 0;
    std::uint64_t stamp_bytes = 0;
    /// Set by the GPU preparation.
    std::uint64_t upload_bytes = 0;
    std::uint64_t loaded_total = 0;
    std::uint64_t evicted_total = 0;
    std::uint64_t cancelled_total = 0;
    /// Milliseconds of the building phase.
    double load_ms = 0.0;
};

/// A job started and not yet taken in.
struct PendingChunkJob {
    std::string name;
    quillon_tasks::TaskHandle<ChunkMesh> handle;
    /// The pool's job number.
    std::uint64_t seq = 0;
};

class VectorMap {
public:
    /// Validates the configuration ("invalid vector map configuration") and the source's
    /// bounds and chunk size ("invalid vector source bounds or chunk size"; at most
    /// 4,000,000 chunks), shares the style set and starts a task pool with the default
    /// worker count. The camera looks at the middle of the bounds at 1 metre per pixel.
    static quillon::Expected<VectorMap, RenderError> create(std::shared_ptr<const VectorSource> source,
                                                            VectorStyleSet styles, VectorMapConfig config);
    /// The same over `pool` (shared with the rest of the program), or over no pool at all:
    /// chunks are then built on the preparing thread within the per-frame bounds.
    static quillon::Expected<VectorMap, RenderError> create(std::shared_ptr<const VectorSource> source,
                                                            VectorStyleSet styles, VectorMapConfig config,
                                                            std::optional<quillon_tasks::TaskPool> pool);

    /// Set by the owner between frames.
    MapCamera camera;
    std::optional<VectorFog> fog;
    VectorVolume volume;
    /// Brightness of the whole map.
    float tint = 1.0f;
    /// Written by the preparations.
    VectorMapStats stats;

    const VectorMapConfig& config() const { return config_; }
    const std::shared_ptr<const VectorSource>& source() const { return source_; }
    const std::shared_ptr<const VectorStyleSet>& styles() const { return styles_; }
    const std::optional<quillon_tasks::TaskPool>& pool() const { return pool_; }
    const cache::ChunkCache& cache() const { return cache_; }
    const std::map<ChunkKey, PendingChunkJob>& pending() const { return pending_; }
    /// This frame's visible chunks, nearest first.
    const std::vector<VectorChunkId>& visible() const { return visible_; }
    std::uint8_t current_lod() const { return current_lod_; }
    /// This frame's draw list, nearest first.
    const std::vector<ChunkDraw>& draws() const { return draws_; }
    /// Incremented by every preparation that passes the camera and viewport checks.
    std::uint64_t frame() const { return frame_; }
    /// Number of levels above 0 (the count of `zoom_levels`).
    std::uint8_t highest_lod() const;
    /// Unique within the process; tells the GPU side's state of one map from another's.
    std::uint64_t id() const { return id_; }

    /// Marks every cached level of chunk `id` out of date: each is drawn until its rebuild
    /// arrives, and rebuilt when it is wanted (for a source whose data changed).
    void invalidate_chunk(VectorChunkId id);

private:
    friend quillon::Expected<void, RenderError> prepare_vector_chunks(VectorMap& map, std::uint32_t width,
                                                                      std::uint32_t height);
    VectorMap() = default;

    quillon::Expected<void, RenderError> build_with_pool(float tolerance);
    quillon::Expected<void, RenderError> build_here(float tolerance, quillon::MonotonicClock::time_point start);
    void spawn(ChunkKey key, std::size_t rank, float tolerance);

    VectorMapConfig config_;
    std::shared_ptr<const VectorSource> source_;
    std::shared_ptr<const VectorStyleSet> styles_;
    std::optional<quillon_tasks::TaskPool> pool_;
    cache::ChunkCache cache_;
    std::map<ChunkKey, PendingChunkJob> pending_;
    std::vector<VectorChunkId> visible_;
    std::uint8_t current_lod_ = 0;
    std::vector<ChunkDraw> draws_;
    std::uint64_t frame_ = 0;
    std::uint64_t id_ = 0;
    /// Cached from the source at creation.
    std::array<double, 4> bounds_{};
    double chunk_size_ = 0.0;
};

/// The level of detail of `meters_per_pixel`: how many leading thresholds are not above it.
std::uint8_t lod_for_zoom(const std::vector<double>& zoom_levels, double meters_per_pixel);

/// The tessellation tolerance of `lod` (the last entry for higher levels; 0.05 when empty).
float tolerance_for_lod(const std::vector<float>& tolerances, std::uint8_t lod);

/// The CPU half of a frame for a target of `width` × `height` pixels: the camera and
/// viewport checks ("invalid map camera", "empty viewport", leaving the map untouched),
/// the level of detail, the visible chunks, the building phase, the draw list, eviction
/// and the statistics. A job that failed ends it with "chunk {key}: {task error}"; without
/// a pool a tessellation error is returned unchanged. Never waits for a job.
quillon::Expected<void, RenderError> prepare_vector_chunks(VectorMap& map, std::uint32_t width, std::uint32_t height);

/// The body of one background job: nothing when the job was cancelled (the pool then
/// reports the cancellation), else `tessellate_chunk`, its error as its display text.
quillon::Expected<ChunkMesh, std::string> run_chunk_job(const quillon_tasks::TaskContext& context,
                                                        const VectorSource& source, const VectorStyleSet& styles,
                                                        ChunkKey key, float tolerance);

}  // namespace quillon_render::vector::map
