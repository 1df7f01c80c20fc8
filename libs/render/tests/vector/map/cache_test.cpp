/*
 * Exercises the CPU chunk cache: its byte accounting, replacement, choice of a level to draw,
 * eviction and count of missing chunks. Entries are keyed by chunk and level, and carry the mesh,
 * a sequence number, the frame of last use and a flag that marks them as out of date. The tests
 * use tiny meshes whose size is known in bytes, so the totals and the eviction order can be
 * checked exactly.
 */
#include "quillon_render/vector/map/cache.hpp"

#include "quillon_render/vector/tessellate.hpp"

#include <gtest/gtest.h>

namespace quillon_render::vector::map::cache {
namespace {

using tessellate::ChunkMesh;

/// A mesh of `vertices` vertices and `indices` indices in one layer and `stamps` stamps.
std::shared_ptr<const ChunkMesh> mesh(std::size_t vertices, std::size_t indices, std::size_t stamps = 0) {
    ChunkMesh m;
    // With neither vertices nor indices the mesh gets no layer at all, which gives the zero-byte
    // mesh used in the eviction test.
    if (vertices + indices > 0) {
        m.layers.push_back({std::vector<tessellate::VectorVertex>(vertices), std::vector<std::uint32_t>(indices), 0});
    }
    m.stamp_instances.resize(stamps);
    return std::make_shared<const ChunkMesh>(std::move(m));
}

// The level is narrowed to eight bits, so callers must keep it within 0 to 255.
ChunkKey key(int x, int y, int lod) { return ChunkKey{{x, y}, std::uint8_t(lod)}; }

TEST(ChunkCacheTest, BytesCountVerticesIndicesAndStamps) {
    // 100 × 36 for vertices, 300 × 4 for indices and 2 × 16 for stamps make 4,832.
    EXPECT_EQ(mesh_bytes(*mesh(100, 300, 2)), 4832u);
    ChunkMesh labelled;
    labelled.point_labels.resize(3);
    // Labels don't count towards the budget.
    EXPECT_EQ(mesh_bytes(labelled), 0u);
}

TEST(ChunkCacheTest, InsertReplacesAndKeepsTheTotalTrue) {
    ChunkCache cache;
    const auto first = mesh(10, 30);
    // insert returns the entry's sequence number. Numbers rise across the whole cache, so
    // replacing a mesh gives its key a new one, 3 below, and users can tell the meshes apart.
    EXPECT_EQ(cache.insert(key(1, 2, 0), first, 5), 1u);
    EXPECT_EQ(cache.insert(key(3, 2, 0), mesh(1, 0), 5), 2u);
    const auto second = mesh(20, 60, 1);
    EXPECT_EQ(cache.insert(key(1, 2, 0), second, 6), 3u);
    EXPECT_EQ(cache.size(), 2u);
    const CachedChunk* entry = cache.find(key(1, 2, 0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mesh, second);
    EXPECT_EQ(entry->seq, 3u);
    EXPECT_EQ(entry->last_used, 6u);
    EXPECT_FALSE(entry->flag);
    // The old 480 bytes are taken off before the new 976 are added; the other chunk's 36 bring the
    // total to 1,012.
    EXPECT_EQ(cache.cached_bytes(), 36u * 20 + 4 * 60 + 16 + 36);
    // The replaced mesh was released; removing an absent key changes nothing.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_FALSE(cache.remove(key(9, 9, 0)));
    EXPECT_EQ(cache.cached_bytes(), 36u * 20 + 4 * 60 + 16 + 36);
    EXPECT_TRUE(cache.remove(key(1, 2, 0)));
    EXPECT_EQ(cache.cached_bytes(), 36u);
    // Touching an absent key reports false and doesn't create an entry.
    EXPECT_FALSE(cache.touch(key(1, 2, 0), 9));
    EXPECT_TRUE(cache.touch(key(3, 2, 0), 9));
    EXPECT_EQ(cache.find(key(3, 2, 0))->last_used, 9u);
}

TEST(ChunkCacheTest, LevelChoice) {
    struct Entry {
        int lod;
        bool flag;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int wanted;
        int levels;
        std::optional<int> chosen;
    };
    // An entry without the flag wins over a flagged one whatever the distance: with level 2
    // flagged and level 0 clear, a request for 2 gets 0. Among equals the nearer level wins, and
    // the lower one on a tie. A flagged entry is still drawn when there is nothing else.
    const Case cases[] = {
        {"nearest below", {{1, false}, {3, false}}, 2, 3, 1},
        {"lower of two equally near", {{0, false}, {2, false}}, 1, 3, 0},
        {"nearest above", {{2, false}, {3, false}}, 0, 3, 2},
        {"exact", {{0, false}, {1, false}, {2, false}}, 1, 3, 1},
        {"clear beats flagged", {{2, true}, {0, false}}, 2, 3, 0},
        {"flagged alone", {{2, true}}, 2, 3, 2},
        {"nothing cached", {}, 1, 3, std::nullopt},
        {"beyond the level count", {{4, false}}, 1, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        ChunkCache cache;
        for (const Entry& e : c.entries) {
            cache.insert(key(4, -2, e.lod), mesh(1, 0), 1);
            // The flag is set on an existing entry, so the insert has to come first.
            if (e.flag) cache.set_flag(key(4, -2, e.lod));
        }
        cache.insert(key(5, -2, 0), mesh(1, 0), 1);  // another chunk never interferes
        const auto chosen = cache.best_for_draw({4, -2}, std::uint8_t(c.wanted), std::uint8_t(c.levels));
        if (!c.chosen) {
            EXPECT_FALSE(chosen.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(chosen.has_value()) << c.name;
        EXPECT_EQ(*chosen, key(4, -2, *c.chosen)) << c.name;
    }
}

TEST(ChunkCacheTest, ProbeAndPick) {
    ChunkCache cache;
    EXPECT_FALSE(probe_chunk_lod(cache, 0, key(0, 0, 0)).has_value());
    cache.insert(key(0, 0, 2), mesh(1, 0), 1);
    cache.insert(key(0, 0, 5), mesh(1, 0), 1);
    // The probe reports the flag, the distance to the wanted level and the key. The distance has
    // no sign: from 5 to 2 and from 2 to 5 are both 3.
    EXPECT_EQ(probe_chunk_lod(cache, 5, key(0, 0, 2)), (ChunkLodChoice{false, 3, key(0, 0, 2)}));
    EXPECT_EQ(probe_chunk_lod(cache, 2, key(0, 0, 5)), (ChunkLodChoice{false, 3, key(0, 0, 5)}));
    // Level 9 isn't in the cache; pick takes the best so far as given and doesn't look it up.
    const ChunkLodChoice best{false, 1, key(0, 0, 9)};
    // No entry, or a tie: the best so far stays.
    EXPECT_EQ(pick_chunk_lod(cache, 3, {0, 0}, best, 4), best);
    EXPECT_EQ(pick_chunk_lod(cache, 3, {0, 0}, ChunkLodChoice{false, 1, key(0, 0, 2)}, 2),
              (ChunkLodChoice{false, 1, key(0, 0, 2)}));
    // Level 5 is one away from 4 and beats the best so far, which is two away.
    EXPECT_EQ(pick_chunk_lod(cache, 4, {0, 0}, ChunkLodChoice{false, 2, key(0, 0, 2)}, 5),
              (ChunkLodChoice{false, 1, key(0, 0, 5)}));
    cache.set_flag(key(0, 0, 5));
    // The candidate is at the exact level but flagged, so the clear entry three levels away stays.
    // The next check is the reverse: a clear candidate replaces a flagged exact match.
    EXPECT_EQ(pick_chunk_lod(cache, 5, {0, 0}, ChunkLodChoice{false, 3, key(0, 0, 2)}, 5),
              (ChunkLodChoice{false, 3, key(0, 0, 2)}));
    EXPECT_EQ(pick_chunk_lod(cache, 5, {0, 0}, ChunkLodChoice{true, 0, key(0, 0, 5)}, 2),
              (ChunkLodChoice{false, 3, key(0, 0, 2)}));
}

TEST(ChunkCacheTest, EvictionDropsTheLeastRecentlyUsedFirst) {
    ChunkCache cache;
    // 36 bytes each; used in frames 3, 1, 1, 1, 7 (the current one).
    cache.insert(key(0, 0, 0), mesh(1, 0), 3);
    cache.insert(key(2, 0, 0), mesh(1, 0), 1);
    cache.insert(key(1, 5, 1), mesh(1, 0), 1);
    cache.insert(key(1, 5, 0), mesh(1, 0), 1);
    cache.insert(key(9, 9, 0), mesh(1, 0), 7);
    // Five meshes of 36 bytes make exactly 180, and eviction needs the total to be above the
    // budget.
    EXPECT_EQ(cache.evict(180, 7), 0u);  // at the budget: nothing
    // Ties on last_used go by x, then y, then level: (1, 5, 0), (1, 5, 1), then (2, 0, 0).
    EXPECT_EQ(cache.evict(108, 7), 2u);
    EXPECT_EQ(cache.find(key(1, 5, 0)), nullptr);
    EXPECT_EQ(cache.find(key(1, 5, 1)), nullptr);
    EXPECT_NE(cache.find(key(2, 0, 0)), nullptr);
    // A budget of 0 takes everything not used in this frame, and no more.
    EXPECT_EQ(cache.evict(0, 7), 2u);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.find(key(9, 9, 0)), nullptr);
    EXPECT_EQ(cache.cached_bytes(), 36u);
    // An empty mesh costs nothing and never causes eviction.
    ChunkCache empty;
    // The total of 0 isn't above a budget of 0, so the entry stays even though it was last used
    // before the current frame.
    empty.insert(key(0, 0, 0), mesh(0, 0), 1);
    EXPECT_EQ(empty.evict(0, 9), 0u);
    EXPECT_EQ(empty.size(), 1u);
}

TEST(ChunkCacheTest, MissingCountsChunksWithoutACurrentMeshAtTheLevel) {
    ChunkCache cache;
    cache.insert(key(0, 0, 1), mesh(1, 0), 1);
    cache.insert(key(1, 0, 1), mesh(1, 0), 1);
    cache.insert(key(2, 0, 0), mesh(1, 0), 1);
    cache.set_flag(key(1, 0, 1));
    const std::vector<VectorChunkId> visible = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // At level 1 just (0, 0) is current: (1, 0) is flagged, (2, 0) is cached at another level and
    // (3, 0) is absent.
    EXPECT_EQ(cache.missing(visible, 1), 3u);
    // At level 0 just (2, 0) is current, as a mesh at another level doesn't count.
    EXPECT_EQ(cache.missing(visible, 0), 3u);
}

}  // namespace
}  // namespace quillon_render::vector::map::cache
