/*
 * Keeps the meshes of a chunked vector map ready and decides what a frame draws. A frame picks a
 * level of detail from the zoom, lists the grid chunks in view nearest first, builds missing ones
 * as pool jobs or on the calling thread, and then takes the best cached level of each visible
 * chunk. These steps share the cache, the visible list and the frame number, so their order
 * matters: building reads the list and level just stored, and eviction runs last because it spares
 * entries stamped with the current frame.
 */
#include "quillon_render/vector/map.hpp"

#include <quillon_base/math.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

namespace quillon_render::vector::map {
namespace {

/// Most chunks a source's grid may have.
constexpr double MAX_GRID_CHUNKS = 4'000'000.0;

bool finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

/// A double to an integer, saturating; NaN gives 0.
std::int64_t saturate(double value) {
    // Casting NaN or an out-of-range double to an integer is undefined behaviour, so those cases
    // are settled before the cast.
    if (std::isnan(value)) return 0;
    if (value <= double(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
    // The largest 64-bit integer rounds up to 2^63 as a double, which is already out of range,
    // hence the inclusive comparison.
    if (value >= double(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

double milliseconds_since(quillon::MonotonicClock::time_point start) {
    return std::chrono::duration<double, std::milli>(quillon::MonotonicClock::now() - start).count();
}

bool valid_camera(const MapCamera& c) {
    return std::isfinite(c.center[0]) && std::isfinite(c.center[1]) && std::abs(c.center[0]) <= 1e9 &&
           std::abs(c.center[1]) <= 1e9 && std::isfinite(c.rotation) && std::isfinite(c.meters_per_pixel) &&
           c.meters_per_pixel >= 0.01 && c.meters_per_pixel <= 1000.0;
}

}  // namespace

// Counts the leading zoom levels that do not exceed the scale, which relies on create having
// demanded rising levels. With levels {1, 4}, a scale of 0.5 gives 0, 1 gives 1 and 10 gives 2, so
// n levels make n + 1 levels of detail.
std::uint8_t lod_for_zoom(const std::vector<double>& zoom_levels, double meters_per_pixel) {
    std::size_t level = 0;
    while (level < zoom_levels.size() && !(zoom_levels[level] > meters_per_pixel)) ++level;
    return static_cast<std::uint8_t>(std::min<std::size_t>(level, 255));
}

// Levels past the end share the last tolerance, so the list may be shorter than the number of
// levels: with {0.1, 0.5}, level 3 gives 0.5.
float tolerance_for_lod(const std::vector<float>& tolerances, std::uint8_t lod) {
    if (tolerances.empty()) return 0.05f;
    return tolerances[std::min<std::size_t>(lod, tolerances.size() - 1)];
}

quillon::Expected<VectorMap, RenderError> VectorMap::create(std::shared_ptr<const VectorSource> source,
                                                            VectorStyleSet styles, VectorMapConfig config) {
    // A null source is passed on without making a pool; the other overload turns it into an error.
    if (!source) return create(std::move(source), std::move(styles), std::move(config), std::nullopt);
    return create(std::move(source), std::move(styles), std::move(config), quillon_tasks::TaskPool());
}

// Checks the configuration and the source before any map exists, so a failure uses up no id.
// Without a pool, the map builds its chunks on the calling thread during each frame.
quillon::Expected<VectorMap, RenderError> VectorMap::create(std::shared_ptr<const VectorSource> source,
                                                            VectorStyleSet styles, VectorMapConfig config,
                                                            std::optional<quillon_tasks::TaskPool> pool) {
    // The highest level of detail equals the number of zoom levels and is kept in eight bits,
    // which sets this limit.
    bool valid = config.zoom_levels.size() <= 255;
    for (std::size_t i = 0; i < config.zoom_levels.size(); ++i) {
        const double z = config.zoom_levels[i];
        valid = valid && finite_positive(z) && (i == 0 || z > config.zoom_levels[i - 1]);
    }
    for (const float t : config.tolerances) valid = valid && std::isfinite(t) && t > 0.0f;
    if (!valid) return quillon::unexpected(RenderError::message("invalid vector map configuration"));
    if (!source) return quillon::unexpected(RenderError::message("invalid vector source bounds or chunk size"));
    const std::array<double, 4> b = source->bounds();
    const double k = source->chunk_size();
    // The chunk count is worked out in doubles, so a huge grid fails the limit instead of
    // overflowing an integer. Bounds of 1000 by 500 with a chunk size of 300 give 4 × 2 = 8
    // chunks.
    const bool bounds_ok = finite_positive(k) && std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) &&
                           std::isfinite(b[3]) && b[2] - b[0] > 0.0 && b[3] - b[1] > 0.0 &&
                           std::ceil((b[2] - b[0]) / k) * std::ceil((b[3] - b[1]) / k) <= MAX_GRID_CHUNKS;
    if (!bounds_ok) return quillon::unexpected(RenderError::message("invalid vector source bounds or chunk size"));
    // Ids start at 1, which leaves 0 free for the fog placeholder that belongs to no map. Relaxed
    // ordering is enough because only uniqueness matters.
    static std::atomic<std::uint64_t> next_id{1};
    VectorMap map;
    map.id_ = next_id.fetch_add(1, std::memory_order_relaxed);
    map.config_ = std::move(config);
    map.source_ = std::move(source);
    // The styles are immutable and shared because pool jobs hold their own reference and may still
    // read them after the map is gone.
    map.styles_ = std::make_shared<const VectorStyleSet>(std::move(styles));
    map.pool_ = std::move(pool);
    map.bounds_ = b;
    map.chunk_size_ = k;
    map.camera.center = {0.5 * (b[0] + b[2]), 0.5 * (b[1] + b[3])};
    return map;
}

std::uint8_t VectorMap::highest_lod() const { return static_cast<std::uint8_t>(config_.zoom_levels.size()); }

// Flags the chunk's cached entries instead of removing them: they stop being current and get
// rebuilt when wanted, while the old mesh can still be drawn until its replacement is inserted.
void VectorMap::invalidate_chunk(VectorChunkId id) {
    // The counter is an int because an eight-bit one could never pass a highest level of 255, and
    // the loop would not end.
    for (int level = 0; level <= highest_lod(); ++level)
        cache_.set_flag(ChunkKey{id, static_cast<std::uint8_t>(level)});
}

// Uses its arguments alone and no members of the map, so the map can move on while a job runs.
// Errors become strings here, and build_with_pool wraps them in a RenderError that names the
// chunk.
quillon::Expected<ChunkMesh, std::string> run_chunk_job(const quillon_tasks::TaskContext& context,
                                                        const VectorSource& source, const VectorStyleSet& styles,
                                                        ChunkKey key, float tolerance) {
    // A cancelled job builds nothing; the pool turns its outcome into a cancellation, as it
    // does for one cancelled while it built.
    if (context.is_cancelled()) return quillon::unexpected(std::string("cancelled"));
    auto mesh = tessellate::tessellate_chunk(source, styles, key, tolerance);
    if (!mesh) return quillon::unexpected(mesh.error().to_string());
    return std::move(mesh).value();
}

void VectorMap::spawn(ChunkKey key, std::size_t rank, float tolerance) {
    const quillon_tasks::TaskSpec spec{.name = "vector chunk",
                                       .order = static_cast<std::int64_t>(rank),
                                       .task_class = quillon_tasks::TaskClass::Cpu,
                                       .priority = 2};
    // The lambda copies the shared pointers and does not capture this, so the source and styles
    // live as long as the job even if the map is moved or destroyed.
    auto handle =
        pool_->spawn(spec, [source = source_, styles = styles_, key, tolerance](quillon_tasks::TaskContext& context) {
            return run_chunk_job(context, *source, *styles, key, tolerance);
        });
    // The id is read before the handle moves into the pending record; finished jobs are later
    // sorted by it.
    const std::uint64_t seq = handle.id();
    pending_.insert_or_assign(key, PendingChunkJob{handle.name(), std::move(handle), seq});
}

// Brings pending_ in line with the view, then collects results. Unwanted jobs go first, which
// frees room under max_pending_jobs for the chunks now in view. A job started here may finish in a
// later frame and stays in pending_ until then.
quillon::Expected<void, RenderError> VectorMap::build_with_pool(float tolerance) {
    // a. Cancel the jobs of another level or of chunks out of view.
    const std::set<VectorChunkId> visible(visible_.begin(), visible_.end());
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->first.lod != current_lod_ || !visible.contains(it->first.id)) {
            it->second.handle.cancel();
            it = pending_.erase(it);
            ++stats.cancelled_total;
        } else {
            ++it;
        }
    }
    // b. Start jobs for the missing chunks, nearest first.
    for (std::size_t rank = 0; rank < visible_.size(); ++rank) {
        const ChunkKey key{visible_[rank], current_lod_};
        if (cache_.is_current(key)) {
            cache_.touch(key, frame_);
            continue;
        }
        if (pending_.contains(key)) continue;
        // The list is nearest first, so the limit holds back the farthest chunks: with a limit of
        // 2 and five chunks missing, the two nearest start now and the others wait for room in a
        // later frame.
        if (pending_.size() >= config_.max_pending_jobs) break;
        spawn(key, rank, tolerance);
    }
    // c. A cooperative pool wants the calling thread's help.
    if (pool_->cooperative()) quillon_tasks::help_run_queued_tasks(*pool_, config_.chunks_per_frame);
    // d. Take in the finished jobs in the order they were started.
    std::vector<std::pair<std::uint64_t, ChunkKey>> ready;
    // The keys are gathered before any job is taken out, since extracting entries from pending_
    // while iterating over it would invalidate the iterator. Sorting the pairs compares the start
    // number first.
    for (const auto& [key, job] : pending_) {
        if (job.handle.is_finished()) ready.emplace_back(job.seq, key);
    }
    std::sort(ready.begin(), ready.end());
    for (const auto& [seq, key] : ready) {
        // The job leaves pending_ whatever its outcome, so a cancelled or failed chunk can be
        // started again by a later frame.
        auto node = pending_.extract(key);
        std::optional<quillon_tasks::TaskOutcome<ChunkMesh>> outcome = node.mapped().handle.try_take();
        if (!outcome) continue;
        if (outcome->has_value()) {
            cache_.insert(key, std::make_shared<const ChunkMesh>(std::move(*outcome).value()), frame_);
            ++stats.loaded_chunks;
            continue;
        }
        if (std::holds_alternative<quillon_tasks::TaskCancelled>(outcome->error())) continue;
        // A failure also drops any older mesh under this key. Finished jobs later in the order are
        // not lost, as they remain in pending_ for the next call.
        cache_.remove(key);
        // The early return skips the statistics at the end of prepare_vector_chunks, so the
        // missing count is refreshed here.
        stats.missing_chunks = cache_.missing(visible_, current_lod_);
        return quillon::unexpected(RenderError::message(
            fmt::format("chunk {}: {}", debug_string(key), quillon_tasks::to_string(outcome->error()))));
    }
    return {};
}

// Builds nearest chunks first until the count or time limit is reached. Both are tested only
// between chunks, so one slow chunk can overrun the budget. With a budget of 8 ms, a second chunk
// that ends at 9 ms is kept and the third waits for another frame.
quillon::Expected<void, RenderError> VectorMap::build_here(float tolerance, quillon::MonotonicClock::time_point start) {
    std::uint64_t built = 0;
    for (const VectorChunkId id : visible_) {
        const ChunkKey key{id, current_lod_};
        if (cache_.is_current(key)) {
            cache_.touch(key, frame_);
            continue;
        }
        // The first chunk of a frame is always built.
        if (built > 0 && (built >= config_.chunks_per_frame || milliseconds_since(start) > config_.frame_budget_ms)) {
            break;
        }
        auto mesh = tessellate::tessellate_chunk(*source_, *styles_, key, tolerance);
        if (!mesh) {
            cache_.remove(key);
            stats.missing_chunks = cache_.missing(visible_, current_lod_);
            return quillon::unexpected(std::move(mesh).error());
        }
        cache_.insert(key, std::make_shared<const ChunkMesh>(std::move(mesh).value()), frame_);
        ++stats.loaded_chunks;
        ++built;
    }
    return {};
}

quillon::Expected<void, RenderError> prepare_vector_chunks(VectorMap& map, std::uint32_t width, std::uint32_t height) {
    // 1.–2. Checks that leave the map untouched.
    if (!valid_camera(map.camera)) return quillon::unexpected(RenderError::message("invalid map camera"));
    if (width == 0 || height == 0) return quillon::unexpected(RenderError::message("empty viewport"));
    // Advances only once the checks have passed. Cache entries touched from here on carry this
    // number, which is how eviction recognises them as in use.
    ++map.frame_;
    // This counter covers a single frame: the builders raise it, and the statistics step adds it
    // to loaded_total.
    map.stats.loaded_chunks = 0;

    // 4. Level of detail.
    const MapCamera& camera = map.camera;
    const std::uint8_t lod = lod_for_zoom(map.config_.zoom_levels, camera.meters_per_pixel);
    const float tolerance = tolerance_for_lod(map.config_.tolerances, lod);

    // 5. The visible area: the bounding box of the rotated viewport plus the margin.
    const double hw = double(width) * 0.5 * camera.meters_per_pixel;
    const double hh = double(height) * 0.5 * camera.meters_per_pixel;
    const double s = std::abs(quillon::math::sin_f64(camera.rotation));
    const double c = std::abs(quillon::math::cos_f64(camera.rotation));
    // Absolute sine and cosine make the box right for any angle. At a quarter turn they are about
    // 1 and 0, so half extents of 200 by 100 become 100 by 200 before the margin.
    const double half_x = hw * c + hh * s + map.config_.margin;
    const double half_y = hw * s + hh * c + map.config_.margin;
    const double min_x = camera.center[0] - half_x, max_x = camera.center[0] + half_x;
    const double min_y = camera.center[1] - half_y, max_y = camera.center[1] + half_y;

    // 6. Visible chunks of the grid.
    // Plain names rather than a structured binding: lambdas below capture them.
    const double x0 = map.bounds_[0], y0 = map.bounds_[1], x1 = map.bounds_[2], y1 = map.bounds_[3];
    const double k = map.chunk_size_;
    const std::int64_t nx = saturate(std::ceil((x1 - x0) / k));
    const std::int64_t ny = saturate(std::ceil((y1 - y0) / k));
    std::vector<VectorChunkId> visible;
    if (max_x >= x0 && max_y >= y0) {
        // Clamping trims the range to the grid: with chunks of 100 starting at x = 0, a view from
        // -30 to 250 gives columns -1 to 2, trimmed to 0 to 2 if the grid has that many. A view
        // beyond the last column leaves col0 above col1, and the loops add nothing.
        const std::int64_t col0 = std::max<std::int64_t>(saturate(std::floor((min_x - x0) / k)), 0);
        const std::int64_t col1 = std::min<std::int64_t>(saturate(std::floor((max_x - x0) / k)), nx - 1);
        const std::int64_t row0 = std::max<std::int64_t>(saturate(std::floor((min_y - y0) / k)), 0);
        const std::int64_t row1 = std::min<std::int64_t>(saturate(std::floor((max_y - y0) / k)), ny - 1);
        for (std::int64_t row = row0; row <= row1; ++row) {
            for (std::int64_t col = col0; col <= col1; ++col) {
                // The casts cannot overflow, because create limits the whole grid to four million
                // chunks.
                visible.push_back(VectorChunkId{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)});
            }
        }
    }

    // 7. Nearest first; equal distances by x, then y.
    const auto distance = [&](VectorChunkId id) {
        // Measured from the chunk's centre and left squared, since only the order matters.
        const double dx = x0 + id.x * k + k / 2.0 - camera.center[0];
        const double dy = y0 + id.y * k + k / 2.0 - camera.center[1];
        return dx * dx + dy * dy;
    };
    std::sort(visible.begin(), visible.end(), [&](VectorChunkId a, VectorChunkId b) {
        const double da = distance(a), db = distance(b);
        if (da != db) return std::strong_order(da, db) < 0;
        return a < b;
    });
    // Both builders read the visible list and the level from the map, so these must be stored
    // before building.
    map.visible_ = std::move(visible);
    map.current_lod_ = lod;

    // 8.–10. Building.
    const auto start = quillon::MonotonicClock::now();
    auto built = map.pool_ ? map.build_with_pool(tolerance) : map.build_here(tolerance, start);
    // On failure the draw list is not rebuilt and still holds the entries of an earlier frame.
    if (!built) return built;
    map.stats.load_ms = milliseconds_since(start);

    // 11. The draw list: the best cached level of every visible chunk.
    map.draws_.clear();
    for (const VectorChunkId id : map.visible_) {
        const std::optional<ChunkKey> key = map.cache_.best_for_draw(id, lod, map.highest_lod());
        if (!key) continue;
        // The chosen level may differ from the wanted one, which the builders do not touch;
        // without this stamp, eviction could remove a mesh that is about to be drawn.
        map.cache_.touch(*key, map.frame_);
        const cache::CachedChunk& entry = *map.cache_.find(*key);
        // An empty mesh counts as loaded but needs no draw, so drawn_chunks can be lower than
        // visible_chunks with nothing missing.
        if (entry.mesh->empty()) continue;
        // The camera is subtracted in double precision before narrowing. Near 1,000,000 metres a
        // float moves in steps of 0.0625, while the small difference keeps its detail.
        const double ox = k * id.x + x0 - camera.center[0];
        const double oy = k * id.y + y0 - camera.center[1];
        map.draws_.push_back(ChunkDraw{entry.mesh, entry.seq, {static_cast<float>(ox), static_cast<float>(oy)}, *key});
    }

    // 12. Eviction, now that everything drawn carries this frame's number.
    map.stats.evicted_total += map.cache_.evict(map.config_.cache_budget_bytes, map.frame_);

    // 13. Statistics.
    VectorMapStats& st = map.stats;
    st.cached_bytes = map.cache_.cached_bytes();
    st.cached_chunks = static_cast<std::uint32_t>(map.cache_.size());
    st.pending_jobs = static_cast<std::uint32_t>(map.pending_.size());
    st.visible_chunks = static_cast<std::uint32_t>(map.visible_.size());
    st.drawn_chunks = static_cast<std::uint32_t>(map.draws_.size());
    st.loaded_total += st.loaded_chunks;
    // Counts visible chunks without a current mesh at the wanted level, including those drawn from
    // another level or from a flagged entry.
    st.missing_chunks = map.cache_.missing(map.visible_, lod);
    st.vertices = st.indices = st.stamps = 0;
    for (const ChunkDraw& draw : map.draws_) {
        st.vertices += draw.mesh->vertex_count();
        st.indices += draw.mesh->index_count();
        st.stamps += draw.mesh->stamp_instances.size();
    }
    st.stamp_bytes = 16 * st.stamps;
    return {};
}

}  // namespace quillon_render::vector::map
