#pragma once
// Scans of the vector map's chunk tables: the in-flight jobs to cancel, and the wanted and
// drawn chunks still waiting for fresh geometry. Each reads its inputs and changes none of
// them; the callers act on what they return.
//
// They take any map keyed by `ChunkKey` whose values have a `stale` flag (the cache) or any
// value at all (the in-flight jobs), and any list of draws that name their `key`.

#include "quillon_render/vector/source.hpp"

#include <quillon_base/hash_mix.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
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

}  // namespace quillon_render::vector
