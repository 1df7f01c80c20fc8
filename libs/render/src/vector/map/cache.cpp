/*
 * Stores chunk meshes by chunk and level, keeps a running total of their bytes, and picks which
 * stored level stands in for a wanted one. A flagged entry is no longer current but stays drawable
 * until an insert under the same key replaces it. Entries used in a frame must be touched before
 * evict is called with that frame's number, because the number is what protects them.
 */
#include "quillon_render/vector/map/cache.hpp"

#include "quillon_render/vector/tessellate.hpp"

#include <algorithm>
#include <vector>

namespace quillon_render::vector::map::cache {

// A mesh of 100 vertices, 300 indices and 10 stamps counts as 3600 + 1200 + 160 = 4960 bytes.
std::uint64_t mesh_bytes(const tessellate::ChunkMesh& mesh) {
    return 36 * mesh.vertex_count() + 4 * mesh.index_count() + 16 * std::uint64_t(mesh.stamp_instances.size());
}

std::uint64_t ChunkCache::insert(ChunkKey key, std::shared_ptr<const tessellate::ChunkMesh> mesh, std::uint64_t frame) {
    ++insert_count_;
    const std::uint64_t bytes = mesh_bytes(*mesh);
    cached_bytes_ += bytes;
    // The insert count becomes the entry's sequence number, so a rebuilt mesh can be told from the
    // one it replaces under the same key.
    CachedChunk entry{std::move(mesh), insert_count_, bytes, frame, false};
    if (auto [it, inserted] = entries_.try_emplace(key); !inserted) {
        // The new size is already in the total, so only the old one comes off: replacing 200 bytes
        // with 300 takes a total of 500 to 600.
        cached_bytes_ -= it->second.bytes;
        it->second = std::move(entry);
    } else {
        it->second = std::move(entry);
    }
    return insert_count_;
}

bool ChunkCache::remove(ChunkKey key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    cached_bytes_ -= it->second.bytes;
    entries_.erase(it);
    return true;
}

bool ChunkCache::touch(ChunkKey key, std::uint64_t frame) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    it->second.last_used = frame;
    return true;
}

bool ChunkCache::set_flag(ChunkKey key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    it->second.flag = true;
    return true;
}

const CachedChunk* ChunkCache::find(ChunkKey key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

bool ChunkCache::is_current(ChunkKey key) const {
    const CachedChunk* entry = find(key);
    return entry != nullptr && !entry->flag;
}

// The first loop stops at the first cached level and the second compares the remaining levels with
// it, continuing from the same counter. The last argument is itself a valid level, hence the
// inclusive tests.
std::optional<ChunkKey> ChunkCache::best_for_draw(VectorChunkId id, std::uint8_t current,
                                                  std::uint8_t level_count) const {
    int level = 0;
    std::optional<ChunkLodChoice> best;
    for (; level <= level_count && !best; ++level) {
        best = probe_chunk_lod(*this, current, ChunkKey{id, static_cast<std::uint8_t>(level)});
    }
    if (!best) return std::nullopt;
    for (; level <= level_count; ++level) {
        best = pick_chunk_lod(*this, current, id, *best, static_cast<std::uint8_t>(level));
    }
    return best->key;
}

std::size_t ChunkCache::evict(std::uint64_t budget, std::uint64_t frame) {
    if (cached_bytes_ <= budget) return 0;
    std::vector<std::pair<std::uint64_t, ChunkKey>> candidates;
    for (const auto& [key, entry] : entries_) {
        // Entries used in this frame are never candidates, so the total can stay above the budget.
        if (entry.last_used < frame) candidates.emplace_back(entry.last_used, key);
    }
    // Least recently used first, then x, y and level.
    std::sort(candidates.begin(), candidates.end());
    std::size_t removed = 0;
    for (const auto& [last_used, key] : candidates) {
        if (cached_bytes_ <= budget) break;
        remove(key);
        ++removed;
    }
    return removed;
}

std::uint32_t ChunkCache::missing(std::span<const VectorChunkId> visible, std::uint8_t current) const {
    std::uint32_t count = 0;
    for (const VectorChunkId id : visible) count += is_current(ChunkKey{id, current}) ? 0 : 1;
    return count;
}

std::optional<ChunkLodChoice> probe_chunk_lod(const ChunkCache& cache, std::uint8_t wanted, ChunkKey key) {
    const CachedChunk* entry = cache.find(key);
    if (!entry) return std::nullopt;
    const std::uint8_t distance = key.lod > wanted ? key.lod - wanted : wanted - key.lod;
    return ChunkLodChoice{entry->flag, distance, key};
}

// An unflagged entry beats a flagged one at any distance. Between equals only a strictly nearer
// level wins, so with level 2 wanted and levels 1 and 3 cached, the earlier choice of 1 stays.
ChunkLodChoice pick_chunk_lod(const ChunkCache& cache, std::uint8_t wanted, VectorChunkId id, ChunkLodChoice best,
                              std::uint8_t level) {
    const std::optional<ChunkLodChoice> candidate = probe_chunk_lod(cache, wanted, ChunkKey{id, level});
    if (!candidate) return best;
    if (!candidate->flag && best.flag) return *candidate;
    if (candidate->flag == best.flag && candidate->lod_distance < best.lod_distance) return *candidate;
    return best;
}

}  // namespace quillon_render::vector::map::cache
