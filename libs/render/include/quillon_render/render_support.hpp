#pragma once
// Small routines that serve other render areas: the vector map's chunk-cache scans, the
// placement segments of a label that follows a line, the render targets a scene's
// batches sample, and the sprite frames of a particle effect's animation. Each reads its
// inputs and changes none of them; the callers act on what they return.
//
// The chunk scans take the vector map's own tables: any map keyed by `ChunkKey` whose
// values have a `stale` flag (the cache) or any value at all (the in-flight jobs), and any
// list of draws that name their `key`.

#include <quillon_base/hash_mix.hpp>
#include "quillon_render/assets.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/sprite_batch.hpp"
#include "quillon_render/vector/source.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database_records.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillon_render::vector {

/// Hash of a chunk for the unordered tables of the chunk scans.
struct VectorChunkIdHash {
    std::size_t operator()(const VectorChunkId& id) const {
        const std::uint64_t bits = (std::uint64_t(std::uint32_t(id.x)) << 32) | std::uint32_t(id.y);
        return static_cast<std::size_t>(quillon::fibonacci_hash(bits));
    }
};

struct ChunkKeyHash {
    std::size_t operator()(const ChunkKey& key) const {
        return static_cast<std::size_t>(quillon::hash_combine(VectorChunkIdHash{}(key.id), key.lod));
    }
};

/// The in-flight jobs to cancel, in the table's iteration order: every job of another
/// level, every job when nothing is wanted, and every job whose chunk is not wanted.
template <typename JobTable>
std::vector<ChunkKey> chunk_jobs_to_cancel(const JobTable& jobs, std::uint8_t lod,
                                           const std::unordered_set<VectorChunkId, VectorChunkIdHash>& wanted) {
    std::vector<ChunkKey> cancel;
    for (const auto& [key, job] : jobs) {
        static_cast<void>(job);
        const ChunkKey& k = key;
        if (k.lod != lod || wanted.empty() || !wanted.contains(k.id)) cancel.push_back(k);
    }
    return cancel;
}

/// The wanted chunks of level `lod` whose cache entry is missing or stale.
template <typename ChunkCache>
std::uint32_t count_pending_visible_chunks(const ChunkCache& cache, std::span<const VectorChunkId> wanted,
                                           std::uint8_t lod) {
    std::uint32_t pending = 0;
    for (const VectorChunkId& id : wanted) {
        const auto entry = cache.find(ChunkKey{id, lod});
        if (entry == cache.end() || entry->second.stale) ++pending;
    }
    return pending;
}

/// The drawn chunks whose own cache entry is present and stale.
template <typename ChunkCache, typename ChunkDraw>
std::uint32_t count_stale_drawn_chunks(const ChunkCache& cache, std::span<const ChunkDraw> draws) {
    std::uint32_t stale = 0;
    for (const ChunkDraw& draw : draws) {
        const auto entry = cache.find(draw.key);
        if (entry != cache.end() && entry->second.stale) ++stale;
    }
    return stale;
}

/// A segment of a label's polyline clipped to the view, in the polyline's direction.
struct LabelSegment {
    std::array<float, 2> start{0.0f, 0.0f};
    std::array<float, 2> end{0.0f, 0.0f};
    float length = 0.0f;
    friend bool operator==(const LabelSegment&, const LabelSegment&) = default;
};

/// The polyline's segments clipped to the view (0, 0)–(`width`, `height`), in polyline
/// order, that are at least 2 × `margin` + `text_width` long inside it.
std::vector<LabelSegment> label_segments(std::span<const std::array<float, 2>> polyline, float width, float height,
                                         float margin, float text_width);

}  // namespace quillon_render::vector

namespace quillon_render::support {

/// The render-target slots (below 16) the batches sample: the scene's batches first, then
/// the UI's, each in list order, duplicates kept.
std::vector<std::uint32_t> sampled_render_targets(std::span<const batch::DrawBatch> scene,
                                                  std::span<const batch::DrawBatch> ui);

/// The loaded sprites of an animation's frames, in frame order; the first frame that is no
/// loaded sprite fails at the effect's "animation" field with "frame is not a loaded
/// SpriteDef" (the `particle_def_diagnostic` text of particle_assets.hpp).
quillon::Expected<std::vector<assets::SpriteAsset>, RenderError> particle_animation_frames(
    std::span<const quillon_defs::DefId> frames, const std::map<quillon_defs::DefId, assets::SpriteAsset>& sprites,
    const quillon_defs::database::DefRecord& effect);

}  // namespace quillon_render::support
