/*
 * Checks helper functions that decide what the renderer does with chunks, labels, render targets
 * and particle frames, using plain values and no GPU device. The chunk helpers work on keys made
 * of a chunk id and a level, so the same id at two levels counts as two separate entries. The
 * remaining helpers turn input lists into output lists, where order, duplicates and the exact
 * limits matter, and the cases sit right on those limits.
 */
#include "quillon_render/render_support.hpp"

#include "quillon_render/particle_assets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unordered_map>

namespace quillon_render {
namespace {

using vector::ChunkKey;
using vector::ChunkKeyHash;
using vector::VectorChunkId;

// The cache's value type is a template parameter of the counting functions, so a type with just a
// `stale` flag is enough to drive them.
struct Cached {
    bool stale = false;
};
struct Draw {
    ChunkKey key;
};

TEST(RenderSupportTest, CancelsJobsOfOtherLevelsAndUnwantedChunks) {
    // Three jobs against level 1 with only chunk (0, 0) wanted: (0, 0) at level 1 is kept, (1, 0)
    // goes because it is not wanted, and (0, 0) at level 2 goes because its level differs.
    std::unordered_map<ChunkKey, int, ChunkKeyHash> jobs = {{{{0, 0}, 1}, 0}, {{{1, 0}, 1}, 0}, {{{0, 0}, 2}, 0}};
    std::unordered_set<VectorChunkId, vector::VectorChunkIdHash> wanted = {{0, 0}};
    auto cancel = vector::chunk_jobs_to_cancel(jobs, 1, wanted);
    // The jobs come from an unordered map, so the result has no fixed order and is sorted before
    // comparing. The comparator leaves out y, which is 0 in all three keys.
    std::sort(cancel.begin(), cancel.end(),
              [](const ChunkKey& a, const ChunkKey& b) { return std::tie(a.id.x, a.lod) < std::tie(b.id.x, b.lod); });
    EXPECT_EQ(cancel, (std::vector<ChunkKey>{{{0, 0}, 2}, {{1, 0}, 1}}));
    EXPECT_EQ(vector::chunk_jobs_to_cancel(jobs, 1, {}).size(), 3u);
}

TEST(RenderSupportTest, CountsPendingAndStaleChunksByTheirOwnEntries) {
    std::unordered_map<ChunkKey, Cached, ChunkKeyHash> cache = {
        {{{0, 0}, 1}, {false}}, {{{1, 0}, 1}, {true}}, {{{2, 0}, 0}, {true}}};
    const std::vector<VectorChunkId> wanted = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Of the four wanted chunks at level 1, (1, 0) is stale, (2, 0) is cached at level 0 only and
    // (3, 0) is not cached, which makes 3.
    EXPECT_EQ(vector::count_pending_visible_chunks(cache, std::span<const VectorChunkId>(wanted), 1), 3u);
    const std::vector<Draw> draws = {{{{0, 0}, 1}}, {{{1, 0}, 1}}, {{{2, 0}, 0}}, {{{9, 9}, 1}}};
    // (1, 0) and (2, 0) are drawn from stale entries. The draw of (9, 9) has no cache entry and is
    // not counted, unlike a missing chunk in the pending count.
    EXPECT_EQ(vector::count_stale_drawn_chunks(cache, std::span<const Draw>(draws)), 2u);
    const std::unordered_map<ChunkKey, Cached, ChunkKeyHash> empty;
    EXPECT_EQ(vector::count_pending_visible_chunks(empty, std::span<const VectorChunkId>(wanted), 1), 4u);
    EXPECT_EQ(vector::count_stale_drawn_chunks(empty, std::span<const Draw>(draws)), 0u);
}

TEST(RenderSupportTest, LabelSegmentsAreClippedToTheViewAndLongEnough) {
    using P = std::array<float, 2>;
    struct Case {
        const char* name;
        std::vector<P> polyline;
        std::vector<vector::LabelSegment> expected;
    };
    const Case cases[] = {
        {"one point", {{5, 5}}, {}},
        {"vertical on x = 0", {{0, -10}, {0, 50}}, {{{0, 0}, {0, 50}, 50}}},
        {"vertical at x = -0.5", {{-0.5f, 0}, {-0.5f, 50}}, {}},
        {"through a corner only", {{-10, 10}, {10, -10}}, {}},
        {"crossing the right edge", {{60, 20}, {140, 20}}, {{{60, 20}, {100, 20}, 40}}},
        {"outside however long", {{-500, 200}, {500, 200}}, {}},
        {"exactly long enough", {{0, 10}, {30, 10}}, {{{0, 10}, {30, 10}, 30}}},
        {"a hair too short", {{0, 10}, {29.99f, 10}}, {}},
    };
    for (const Case& c : cases) {
        // The view spans 0 to 100 on both axes, and the length is measured after clipping: 60 to
        // 140 becomes 60 to 100, so 40 remains. With the last two arguments 5 and 20 the limit
        // falls at 30, which is itself accepted.
        EXPECT_EQ(vector::label_segments(c.polyline, 100, 100, 5, 20), c.expected) << c.name;
    }
}

TEST(RenderSupportTest, SampledTargetsComeFromTheTopBitAndSlotsBelowSixteen) {
    const std::uint32_t top = atlas::RENDER_TARGET_BIT;
    const std::vector<batch::DrawBatch> scene = {{top | 3}, {5}, {top | 16}, {top | 15}};
    const std::vector<batch::DrawBatch> ui = {{top | 3}, {top | 0}};
    // Scene batches come before UI batches and repeats are kept, so 3 appears twice. Batch 5 lacks
    // the top bit and slot 16 is past the last accepted slot, 15.
    EXPECT_EQ(support::sampled_render_targets(scene, ui), (std::vector<std::uint32_t>{3, 15, 3, 0}));
}

TEST(RenderSupportTest, ParticleFramesResolveInOrderAndFailAtTheFirstMissing) {
    using quillon_defs::DefId;
    quillon_defs::database::DefRecord effect;
    effect.id = "demo:sparks";
    const assets::SpriteAsset a{.texture = {1, 0, 0}, .rect = {0, 0, 4, 4}, .origin = {0.5f, 0.5f}, .size = {4, 4}};
    const assets::SpriteAsset b{.texture = {1, 1, 0}, .rect = {0, 0, 8, 8}, .origin = {0.5f, 0.5f}, .size = {8, 8}};
    const std::map<DefId, assets::SpriteAsset> sprites = {{DefId{1}, a}, {DefId{2}, b}};
    const std::vector<DefId> frames = {DefId{2}, DefId{1}, DefId{2}};
    EXPECT_EQ(support::particle_animation_frames(frames, sprites, effect).value(),
              (std::vector<assets::SpriteAsset>{b, a, b}));
    // An effect without animation frames is valid and gives an empty list, not an error.
    EXPECT_TRUE(support::particle_animation_frames({}, sprites, effect).value().empty());
    const std::vector<DefId> missing = {DefId{1}, DefId{7}, DefId{8}};
    auto failed = support::particle_animation_frames(missing, sprites, effect);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(),
              assets::particle_def_diagnostic(effect, "animation", "frame is not a loaded SpriteDef"));
    // The comparison above builds its expected text with the library's own helper; this one ties
    // the message to its literal wording.
    EXPECT_NE(failed.error().to_string().find("frame is not a loaded SpriteDef"), std::string::npos);
}

}  // namespace
}  // namespace quillon_render
