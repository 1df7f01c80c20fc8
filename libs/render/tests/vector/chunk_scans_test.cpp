/*
 * Checks the chunk scans against hand-built maps keyed by chunk and level, with minimal local
 * structs standing in for cache entries and draws. The scans run over containers the test owns, so
 * the expected counts can be worked out by hand.
 */
#include "vector/chunk_scans.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace quillon_render::vector {
namespace {

// The scans read the entry's `stale` member, so one flag is enough here.
struct ScannedEntry {
    bool stale = false;
};
struct ScannedDraw {
    ChunkKey key;
};

TEST(ChunkScans, CancelsJobsOfOtherLevelsAndUnwantedChunks) {
    std::unordered_map<ChunkKey, int, ChunkKeyHash> jobs = {{{{0, 0}, 1}, 0}, {{{1, 0}, 1}, 0}, {{{0, 0}, 2}, 0}};
    std::unordered_set<VectorChunkId, VectorChunkIdHash> wanted = {{0, 0}};
    auto cancel = chunk_jobs_to_cancel(jobs, 1, wanted);
    // An unordered_map has no fixed iteration order, so the result is sorted before it is
    // compared.
    std::sort(cancel.begin(), cancel.end(),
              [](const ChunkKey& a, const ChunkKey& b) { return std::tie(a.id.x, a.lod) < std::tie(b.id.x, b.lod); });
    EXPECT_EQ(cancel, (std::vector<ChunkKey>{{{0, 0}, 2}, {{1, 0}, 1}}));
    // With nothing wanted, even the job at the current level is cancelled.
    EXPECT_EQ(chunk_jobs_to_cancel(jobs, 1, {}).size(), 3u);
}

TEST(ChunkScans, CountsPendingAndStaleChunksByTheirOwnEntries) {
    std::unordered_map<ChunkKey, ScannedEntry, ChunkKeyHash> cache = {
        {{{0, 0}, 1}, {false}}, {{{1, 0}, 1}, {true}}, {{{2, 0}, 0}, {true}}};
    const std::vector<VectorChunkId> wanted = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // At level 1, (1, 0) is stale, (2, 0) is cached at level 0 alone and (3, 0) is absent: 3
    // pending.
    EXPECT_EQ(count_pending_visible_chunks(cache, std::span<const VectorChunkId>(wanted), 1), 3u);
    const std::vector<ScannedDraw> draws = {{{{0, 0}, 1}}, {{{1, 0}, 1}}, {{{2, 0}, 0}}, {{{9, 9}, 1}}};
    // The draw of (9, 9) has no cache entry and is not counted as stale.
    EXPECT_EQ(count_stale_drawn_chunks(cache, std::span<const ScannedDraw>(draws)), 2u);
    const std::unordered_map<ChunkKey, ScannedEntry, ChunkKeyHash> empty;
    EXPECT_EQ(count_pending_visible_chunks(empty, std::span<const VectorChunkId>(wanted), 1), 4u);
    EXPECT_EQ(count_stale_drawn_chunks(empty, std::span<const ScannedDraw>(draws)), 0u);
}

}  // namespace
}  // namespace quillon_render::vector
