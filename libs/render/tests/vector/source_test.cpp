/*
 * Checks the printed form, equality, ordering and hashing of chunk keys on small literal values,
 * without any chunk data.
 */
#include "quillon_render/vector/source.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quillon_render::vector {
namespace {

TEST(ChunkKeyTest, DebugFormNamesTheFields) {
    EXPECT_EQ(debug_string(VectorChunkId{3, -1}), "VectorChunkId { x: 3, y: -1 }");
    EXPECT_EQ(debug_string(ChunkKey{{3, -1}, 0}), "ChunkKey { id: VectorChunkId { x: 3, y: -1 }, lod: 0 }");
    EXPECT_EQ(fmt::format("{}", ChunkKey{{-7, 12}, 3}), "ChunkKey { id: VectorChunkId { x: -7, y: 12 }, lod: 3 }");
}

TEST(ChunkKeyTest, KeysAreEqualWhenAllThreeNumbersAre) {
    EXPECT_EQ((ChunkKey{{1, 2}, 3}), (ChunkKey{{1, 2}, 3}));
    EXPECT_NE((ChunkKey{{1, 2}, 3}), (ChunkKey{{1, 2}, 4}));
    EXPECT_NE((ChunkKey{{2, 1}, 3}), (ChunkKey{{1, 2}, 3}));
    // Ordered by x, then y, then level.
    EXPECT_LT((ChunkKey{{0, 9}, 9}), (ChunkKey{{1, 0}, 0}));
    // The level 9 key still comes first, because y decides before the level. The comparison must
    // be signed: read as unsigned, -5 would sort after 0.
    EXPECT_LT((ChunkKey{{1, -5}, 9}), (ChunkKey{{1, 0}, 0}));
    EXPECT_LT((ChunkKey{{1, 0}, 0}), (ChunkKey{{1, 0}, 1}));
    // The hash tells nearby keys apart.
    std::unordered_set<std::size_t> hashes;
    // 8 × 8 × 4 = 256 distinct keys, so a single collision leaves the set short.
    for (int x = -4; x < 4; ++x)
        for (int y = -4; y < 4; ++y)
            for (int lod = 0; lod < 4; ++lod) hashes.insert(std::hash<ChunkKey>{}(ChunkKey{{x, y}, std::uint8_t(lod)}));
    EXPECT_EQ(hashes.size(), 256u);
}

}  // namespace
}  // namespace quillon_render::vector
