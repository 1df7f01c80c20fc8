#pragma once
// The vector map's chunk cache: tessellated chunk meshes by chunk and level of detail,
// bounded by a byte budget.
//
// Every frame the map asks it whether a chunk is built at the wanted level (so no job is
// started), which built level to draw while the wanted one is missing (`best_for_draw`,
// through the level choice `probe_chunk_lod` / `pick_chunk_lod`), and which meshes to drop
// when the budget is exceeded (`evict`). It lives on the thread that prepares frames;
// background jobs never touch it.
//
// An entry's `flag` marks its mesh as out of date (`set_flag`): it is still drawn while
// nothing better is cached, ranks after every clear entry of the same chunk, and the map
// builds it again as if it were missing.

#include "quillon_render/vector/source.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace quillon_render::vector::tessellate {
struct ChunkMesh;
}

namespace quillon_render::vector::map::cache {

/// One cached mesh.
struct CachedChunk {
    /// Shared with the draw list and the GPU side; alive while any of them holds it.
    std::shared_ptr<const tessellate::ChunkMesh> mesh;
    /// Insertion number, unique within the cache (the first insertion gets 1): tells this
    /// mesh of the key from a rebuilt one.
    std::uint64_t seq = 0;
    /// The accounted size (`mesh_bytes`).
    std::uint64_t bytes = 0;
    /// The map's frame number at the last insert or touch.
    std::uint64_t last_used = 0;
    /// Set: the mesh is out of date. Clear when the entry is made.
    bool flag = false;
};

/// The level chosen for a chunk: ranked by `flag` (clear first), then `lod_distance`.
struct ChunkLodChoice {
    bool flag = false;
    /// |entry level − wanted level|.
    std::uint8_t lod_distance = 0;
    ChunkKey key{};
    friend bool operator==(const ChunkLodChoice&, const ChunkLodChoice&) = default;
};

/// 36 bytes per vertex and 4 per index over the mesh's layers, plus 16 per stamp instance
/// (the sizes uploaded); labels are not counted.
std::uint64_t mesh_bytes(const tessellate::ChunkMesh& mesh);

class ChunkCache {
public:
    /// Stores `mesh` under `key` with the next insertion number and `last_used` = `frame`,
    /// replacing (and releasing) an earlier entry of the key. Returns the new `seq`.
    std::uint64_t insert(ChunkKey key, std::shared_ptr<const tessellate::ChunkMesh> mesh, std::uint64_t frame);
    /// Removes the key's entry; false when there was none.
    bool remove(ChunkKey key);
    /// Sets the entry's `last_used` to `frame`; false when the key has no entry.
    bool touch(ChunkKey key, std::uint64_t frame);
    /// Marks the entry out of date; false when the key has no entry.
    bool set_flag(ChunkKey key);
    /// The entry of `key`, or null.
    const CachedChunk* find(ChunkKey key) const;
    /// True when `key` has an entry whose flag is clear: nothing needs building.
    bool is_current(ChunkKey key) const;

    /// The key to draw for chunk `id` among levels 0 ..= `level_count`: the first, in
    /// increasing level, of those with the best `ChunkLodChoice` (so, with no flags set, the
    /// level nearest `current`, the lower of two equally near). Absent when none is cached.
    std::optional<ChunkKey> best_for_draw(VectorChunkId id, std::uint8_t current, std::uint8_t level_count) const;

    /// When `cached_bytes` is above `budget`, removes entries not used in `frame`, least
    /// recently used first (ties by x, y, level), until it is not. Returns how many went.
    std::size_t evict(std::uint64_t budget, std::uint64_t frame);

    /// How many of `visible` have no current entry at level `current`.
    std::uint32_t missing(std::span<const VectorChunkId> visible, std::uint8_t current) const;

    std::size_t size() const { return entries_.size(); }
    /// The sum of `bytes` over all entries.
    std::uint64_t cached_bytes() const { return cached_bytes_; }
    /// Insertions so far (the last `seq` given).
    std::uint64_t insert_count() const { return insert_count_; }
    const std::unordered_map<ChunkKey, CachedChunk>& entries() const { return entries_; }

private:
    std::unordered_map<ChunkKey, CachedChunk> entries_;
    std::uint64_t cached_bytes_ = 0;
    std::uint64_t insert_count_ = 0;
};

/// The choice `key`'s entry gives for the `wanted` level, or none when it has no entry.
std::optional<ChunkLodChoice> probe_chunk_lod(const ChunkCache& cache, std::uint8_t wanted, ChunkKey key);

/// The better of `best` and the choice of {`id`, `level`}: a clear flag beats a set one,
/// then a strictly smaller distance wins; a tie keeps `best`, and so does a level without
/// an entry.
ChunkLodChoice pick_chunk_lod(const ChunkCache& cache, std::uint8_t wanted, VectorChunkId id, ChunkLodChoice best,
                              std::uint8_t level);

}  // namespace quillon_render::vector::map::cache
