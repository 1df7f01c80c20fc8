/*
 * Tests the vector map: its creation checks, the choice of level of detail, and what a call of
 * prepare_vector_chunks does to the visible set, cache, draw list and statistics. A test sets the
 * camera, prepares one or more frames and then reads the map's state, because a camera change
 * shows no effect until the next prepared frame. The table source stands in for real map data,
 * counts its calls, and can be told to fail for a chunk or to hold jobs back. Without a pool,
 * chunks are built inside the prepare call, so results are exact per frame. With a pool, finished
 * jobs are picked up by later frames, so those tests poll against a deadline.
 */
#include "quillon_render/vector/map.hpp"

#include "vector_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <thread>

namespace quillon_render::vector::map {
namespace {

using testing::fill_style;
using testing::one_lod;
using testing::rect_cm;
using testing::TableSource;

VectorMapConfig city_config() {
    VectorMapConfig c;
    // Three thresholds separate four levels, 0 to 3, and the four tolerances below give each level
    // its own entry.
    c.zoom_levels = {0.75, 3, 12};
    c.tolerances = {0.02f, 0.1f, 0.5f, 2.0f};
    // With no margin the visible chunks follow from camera and viewport alone, so the expected
    // sets can be worked out by hand.
    c.margin = 0;
    // No time budget: a loaded machine must not cut a frame's builds short. The tests of
    // the budget set their own.
    c.frame_budget_ms = 1e9;
    return c;
}

/// A source whose every chunk holds one filled square.
std::shared_ptr<TableSource> square_source() {
    // The fallback answers for chunks without an entry of their own. The square runs from 0 to
    // 10000 cm, and the statistics tests count it as 4 vertices and 6 indices per chunk.
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    lod.polygons.push_back(PolygonFeature{{rect_cm(0, 0, 10000, 10000)}, 0.0f, 0});
    source->fallback = one_lod(lod);
    return source;
}

VectorStyleSet one_style() { return VectorStyleSet::create({fill_style({0.5f, 0.5f, 0.5f, 1})}).value(); }

// Passing std::nullopt as the pool makes the map build chunks on the calling thread; passing a
// pool turns the builds into jobs. The tests keep their own pointer to the source, so they can
// change it and read its call count while the map uses it.
VectorMap map_over(std::shared_ptr<TableSource> source, VectorMapConfig config,
                   std::optional<quillon_tasks::TaskPool> pool) {
    auto map = VectorMap::create(std::move(source), one_style(), std::move(config), std::move(pool));
    EXPECT_TRUE(map.has_value()) << map.error().to_string();
    return std::move(map).value();
}

// Drops the nearest-first order, for checks where only membership matters.
std::set<VectorChunkId> as_set(const std::vector<VectorChunkId>& ids) { return {ids.begin(), ids.end()}; }

/// Prepares frames until `done` holds (at most five seconds of waiting on workers).
template <typename Done>
void prepare_until(VectorMap& map, std::uint32_t w, std::uint32_t h, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        // The frame comes before the test of `done`, since finished jobs reach the statistics only
        // through a prepared frame.
        ASSERT_TRUE(prepare_vector_chunks(map, w, h).has_value());
        if (done()) return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the jobs did not finish";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Each case starts from the valid city configuration and spoils one thing, so the message can only
// come from that change. An empty message stands for success.
TEST(VectorMapTest, CreationChecksTheConfigurationAndTheSource) {
    struct Case {
        const char* name;
        std::function<void(VectorMapConfig&)> change;
        std::array<double, 4> bounds;
        double chunk;
        std::string message;
    };
    const std::array<double, 4> ok{0, 0, 10000, 10000};
    // The chunk limit is tested on both sides: 2000 × 2000 at chunk size 1 gives exactly 4,000,000
    // chunks and passes, while half a unit more height is refused.
    const Case cases[] = {
        {"city", [](VectorMapConfig&) {}, ok, 1000, ""},
        {"empty lists", [](VectorMapConfig& c) { c.zoom_levels.clear(), c.tolerances.clear(); }, ok, 1000, ""},
        {"zoom not increasing",
         [](VectorMapConfig& c) {
             c.zoom_levels = {1, 1};
         },
         ok, 1000, "invalid vector map configuration"},
        {"zoom zero", [](VectorMapConfig& c) { c.zoom_levels = {0}; }, ok, 1000, "invalid vector map configuration"},
        {"tolerance NaN", [](VectorMapConfig& c) { c.tolerances = {NAN}; }, ok, 1000,
         "invalid vector map configuration"},
        {"chunk size 0", [](VectorMapConfig&) {}, ok, 0, "invalid vector source bounds or chunk size"},
        {"empty bounds", [](VectorMapConfig&) {}, {0, 0, 0, 10}, 1, "invalid vector source bounds or chunk size"},
        {"infinite bounds",
         [](VectorMapConfig&) {},
         {0, 0, INFINITY, 10},
         1,
         "invalid vector source bounds or chunk size"},
        {"4,000,000 chunks", [](VectorMapConfig&) {}, {0, 0, 2000, 2000}, 1, ""},
        {"4,000,001 chunks",
         [](VectorMapConfig&) {},
         {0, 0, 2000, 2000.5},
         1,
         "invalid vector source bounds or chunk size"},
    };
    for (const Case& c : cases) {
        VectorMapConfig config = city_config();
        c.change(config);
        auto map =
            VectorMap::create(std::make_shared<TableSource>(c.bounds, c.chunk), one_style(), config, std::nullopt);
        EXPECT_EQ(map ? "" : map.error().to_string(), c.message) << c.name;
    }
    // The default: a started pool, the camera on the middle of the bounds.
    auto map = VectorMap::create(std::make_shared<TableSource>(std::array<double, 4>{-500, 0, 1500, 4000}, 1000),
                                 one_style(), city_config());
    ASSERT_TRUE(map.has_value());
    // Leaving the pool argument out is not the same as passing std::nullopt: the default brings a
    // pool, std::nullopt means none.
    EXPECT_TRUE(map->pool().has_value());
    // x is (-500 + 1500) / 2 = 500 and y is (0 + 4000) / 2 = 2000.
    EXPECT_EQ(map->camera.center, (std::array<double, 2>{500, 2000}));
    EXPECT_EQ(map->camera.meters_per_pixel, 1.0);
    EXPECT_EQ(map->volume.lift, (std::array<float, 2>{0.15f, 0.5f}));
    EXPECT_EQ(map->tint, 1.0f);
}

// The level is the number of thresholds at or below the zoom, so a threshold belongs to the
// coarser level: 0.7499 gives 0, 0.75 gives 1. A level past the end of the tolerances takes the
// last one, and an empty list gives 0.05.
TEST(VectorMapTest, LevelOfDetailAndTolerance) {
    const std::vector<double> levels = {0.75, 3, 12};
    const std::pair<double, int> zooms[] = {{0.01, 0}, {0.7499, 0}, {0.75, 1}, {2.99, 1}, {3, 2}, {12, 3}, {1000, 3}};
    for (const auto& [zoom, lod] : zooms) EXPECT_EQ(lod_for_zoom(levels, zoom), lod) << zoom;
    EXPECT_EQ(lod_for_zoom({}, 500), 0);
    const std::vector<float> tolerances = {0.02f, 0.1f};
    EXPECT_EQ(tolerance_for_lod(tolerances, 0), 0.02f);
    EXPECT_EQ(tolerance_for_lod(tolerances, 1), 0.1f);
    EXPECT_EQ(tolerance_for_lod(tolerances, 3), 0.1f);
    EXPECT_EQ(tolerance_for_lod({}, 2), 0.05f);
}

TEST(VectorMapTest, CameraAndViewportChecksLeaveTheMapUntouched) {
    VectorMap map = map_over(square_source(), city_config(), std::nullopt);
    struct Case {
        MapCamera camera;
        std::uint32_t w, h;
        std::string message;
    };
    // The limits of 0.01 and 1000 metres per pixel are themselves valid; 0.005 and 1000.5 fall
    // just outside them.
    const Case cases[] = {
        {{{5000, 5000}, 0.005, 0}, 100, 100, "invalid map camera"},
        {{{5000, 5000}, 1000.5, 0}, 100, 100, "invalid map camera"},
        {{{2e9, 5000}, 1, 0}, 100, 100, "invalid map camera"},
        {{{5000, 5000}, 1, NAN}, 100, 100, "invalid map camera"},
        {{{5000, 5000}, 1, 0}, 0, 100, "empty viewport"},
        {{{5000, 5000}, 0.01, 0}, 100, 100, ""},
        {{{5000, 5000}, 1000, 0}, 100, 100, ""},
    };
    for (const Case& c : cases) {
        map.camera = c.camera;
        const std::uint64_t frame = map.frame();
        auto done = prepare_vector_chunks(map, c.w, c.h);
        EXPECT_EQ(done ? "" : done.error().to_string(), c.message);
        // A refused call must not advance the frame counter, and a successful one advances it by
        // exactly one.
        EXPECT_EQ(map.frame(), frame + (c.message.empty() ? 1 : 0));
    }
}

TEST(VectorMapTest, VisibleChunksNearestFirst) {
    VectorMap map = map_over(std::make_shared<TableSource>(), city_config(), std::nullopt);
    map.camera = {{5000, 5000}, 1, 0};
    // At 1 m per pixel the view covers x 4520 to 5480 and y 4730 to 5270, which touches columns 4
    // and 5 and rows 4 and 5.
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    // Four equidistant chunks: by x, then y.
    EXPECT_EQ(map.visible(), (std::vector<VectorChunkId>{{4, 4}, {4, 5}, {5, 4}, {5, 5}}));
    // A wide view, then the same view turned a quarter: the area swaps its extents.
    map.camera = {{5000, 5000}, 1, 0};
    // The view now covers x 4000 to 6000. Its right edge lies exactly on the start of column 6,
    // which counts as visible, while column 3 only ends at 4000 and does not.
    ASSERT_TRUE(prepare_vector_chunks(map, 2000, 200));
    EXPECT_EQ(as_set(map.visible()), (std::set<VectorChunkId>{{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}}));
    EXPECT_EQ(map.visible().front(), (VectorChunkId{4, 4}));
    map.camera.rotation = std::numbers::pi / 2;
    ASSERT_TRUE(prepare_vector_chunks(map, 2000, 200));
    EXPECT_EQ(as_set(map.visible()), (std::set<VectorChunkId>{{4, 4}, {5, 4}, {4, 5}, {5, 5}, {4, 6}, {5, 6}}));
    // Nearest first off-centre.
    map.camera = {{4100, 4100}, 1, 0};
    // The view spans x 3620 to 4580 and y 3830 to 4370. The camera stands inside chunk (4, 4), and
    // the diagonal neighbour (3, 3) is the farthest of the four.
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    EXPECT_EQ(map.visible().front(), (VectorChunkId{4, 4}));
    EXPECT_EQ(map.visible().back(), (VectorChunkId{3, 3}));
    // Outside the bounds: nothing visible, nothing built or drawn.
    map.camera = {{-5000, 5000}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    EXPECT_TRUE(map.visible().empty());
    EXPECT_TRUE(map.draws().empty());
}

TEST(VectorMapTest, WithoutAPoolChunksAreBuiltWithinTheFrameBounds) {
    struct Case {
        std::uint64_t chunks_per_frame;
        double budget_ms;
        std::uint32_t per_frame;
    };
    // 12 visible chunks: 0 per frame still builds one; a budget of 0 ms stops after the first.
    const Case cases[] = {{0, 1e9, 1}, {3, 1e9, 3}, {100, 1e9, 12}, {100, 0.0, 1}};
    for (const Case& c : cases) {
        auto source = square_source();
        VectorMapConfig config = city_config();
        config.chunks_per_frame = c.chunks_per_frame;
        config.frame_budget_ms = c.budget_ms;
        VectorMap map = map_over(source, config, std::nullopt);
        map.camera = {{5000, 5000}, 1, 0};
        // 3500 to 6500 in x touches columns 3 to 6 and 4000 to 6000 in y touches rows 4 to 6,
        // hence 4 × 3 = 12 chunks.
        ASSERT_TRUE(prepare_vector_chunks(map, 3000, 2000));
        ASSERT_EQ(map.visible().size(), 12u);
        EXPECT_EQ(map.stats.loaded_chunks, c.per_frame);
        EXPECT_EQ(map.stats.drawn_chunks, c.per_frame);
        EXPECT_EQ(map.stats.missing_chunks, 12 - c.per_frame);
        // Each build asks the source once, so the call count shows that no chunk beyond the limit
        // was started.
        EXPECT_EQ(source->calls.load(), int(c.per_frame));
        // The nearest chunks come first.
        EXPECT_EQ(map.draws().front().key, (ChunkKey{map.visible().front(), 1}));  // 1 m per pixel: level 1
    }
}

TEST(VectorMapTest, DrawListOriginsAndStatistics) {
    auto source = square_source();
    source->chunks[{5, 5}] = ChunkData{};  // an empty chunk is cached but never drawn
    VectorMapConfig config = city_config();
    config.chunks_per_frame = 100;
    VectorMap map = map_over(source, config, std::nullopt);
    // The fractions .25 and .5 are exact in binary, so the origins below can be compared without a
    // tolerance.
    map.camera = {{5000.25, 4999.5}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    EXPECT_EQ(map.stats.visible_chunks, 4u);
    EXPECT_EQ(map.stats.cached_chunks, 4u);
    EXPECT_EQ(map.stats.drawn_chunks, 3u);
    EXPECT_EQ(map.stats.vertices, 12u);
    EXPECT_EQ(map.stats.indices, 18u);
    // A vertex takes 36 bytes and an index 4, so a square costs 168 bytes and three cost 504. The
    // empty chunk counts as cached but adds no bytes.
    EXPECT_EQ(map.stats.cached_bytes, 3u * (4 * 36 + 6 * 4));
    EXPECT_EQ(map.stats.loaded_total, 4u);
    for (const ChunkDraw& draw : map.draws()) {
        // The origin is the chunk's corner relative to the camera, subtracted in double and only
        // then narrowed to float. For column 4 it is 4000 - 5000.25 = -1000.25.
        EXPECT_EQ(draw.origin[0], float(1000.0 * draw.key.id.x - 5000.25));
        EXPECT_EQ(draw.origin[1], float(1000.0 * draw.key.id.y - 4999.5));
        EXPECT_EQ(draw.seq, map.cache().find(draw.key)->seq);
    }
    // Nothing new next frame; the source is not asked again.
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    // loaded_chunks counts this frame only, unlike loaded_total. The cached empty chunk matters
    // here: without its entry the source would be asked for it again each frame.
    EXPECT_EQ(map.stats.loaded_chunks, 0u);
    EXPECT_EQ(source->calls.load(), 4);
}

TEST(VectorMapTest, ZoomingDrawsTheOldLevelUntilTheNewOneArrives) {
    auto source = square_source();
    VectorMapConfig config = city_config();
    config.chunks_per_frame = 1;
    VectorMap map = map_over(source, config, std::nullopt);
    map.camera = {{5000, 5000}, 1, 0};  // level 1
    // One build per frame, so four frames fill the four visible chunks.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    ASSERT_EQ(map.stats.missing_chunks, 0u);
    map.camera.meters_per_pixel = 0.5;  // level 0: one chunk per frame, the rest from level 1
    // Twice the pixels at half the metres per pixel covers the same ground, so the same four
    // chunks stay visible and only the level changes.
    ASSERT_TRUE(prepare_vector_chunks(map, 1920, 1080));
    EXPECT_EQ(map.current_lod(), 0);
    EXPECT_EQ(map.stats.drawn_chunks, 4u);
    int at_zero = 0;
    for (const ChunkDraw& draw : map.draws()) at_zero += draw.key.lod == 0;
    EXPECT_EQ(at_zero, 1);
    // Missing means lacking the current level, even where an older level is drawn in its place:
    // four are drawn, yet three are missing.
    EXPECT_EQ(map.stats.missing_chunks, 3u);
}

TEST(VectorMapTest, TessellationErrorsWithoutAPoolAreReturnedUnchanged) {
    auto source = square_source();
    VectorMapConfig config = city_config();
    config.chunks_per_frame = 100;
    VectorMap map = map_over(source, config, std::nullopt);
    map.camera = {{5000, 5000}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    // The failure is set only after a good first frame, so the chunk is already cached when its
    // rebuild fails.
    source->failing.insert({4, 5});
    map.invalidate_chunk({4, 5});
    auto done = prepare_vector_chunks(map, 960, 540);
    ASSERT_FALSE(done.has_value());
    // Without a pool the source's text comes through as it is; a failed job puts the chunk's key
    // in front of it.
    EXPECT_EQ(done.error().to_string(), "no such district");
    // The failed rebuild also removes the stale entry, so the chunk counts as missing in the
    // statistics, which are updated although the call returned an error.
    EXPECT_EQ(map.cache().find(ChunkKey{{4, 5}, 1}), nullptr);
    EXPECT_EQ(map.stats.missing_chunks, 1u);
}

TEST(VectorMapTest, InvalidatedChunksAreRebuiltAndDrawnMeanwhile) {
    auto source = square_source();
    VectorMapConfig config = city_config();
    config.chunks_per_frame = 100;
    VectorMap map = map_over(source, config, std::nullopt);
    map.camera = {{5000, 5000}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    const std::uint64_t old_seq = map.cache().find(ChunkKey{{5, 5}, 1})->seq;
    map.invalidate_chunk({5, 5});
    // Invalidating only flags the entry and leaves it in the cache, so it can still be drawn until
    // its replacement is ready.
    EXPECT_TRUE(map.cache().find(ChunkKey{{5, 5}, 1})->flag);
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    const auto* rebuilt = map.cache().find(ChunkKey{{5, 5}, 1});
    EXPECT_GT(rebuilt->seq, old_seq);
    EXPECT_FALSE(rebuilt->flag);
    // Four builds in the first frame and one rebuild: the other three chunks were not touched.
    EXPECT_EQ(source->calls.load(), 5);
}

TEST(VectorMapTest, EvictionKeepsTheBudget) {
    auto source = square_source();
    VectorMapConfig config = city_config();
    config.chunks_per_frame = 100;
    config.cache_budget_bytes = 4 * (4 * 36 + 6 * 4);  // four chunks
    VectorMap map = map_over(source, config, std::nullopt);
    map.camera = {{5000, 5000}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    // The view now touches columns and rows 6 and 7, sharing no chunk with the first, so the four
    // old entries are free to go.
    map.camera.center = {7000, 7000};  // four other chunks
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    EXPECT_EQ(map.stats.evicted_total, 4u);
    EXPECT_EQ(map.stats.cached_chunks, 4u);
    // Four squares are 4 × 168 = 672 bytes, exactly the budget: reaching the limit is allowed, and
    // eviction stops there.
    EXPECT_EQ(map.stats.cached_bytes, config.cache_budget_bytes);
    for (const auto& [key, entry] : map.cache().entries()) EXPECT_GE(key.id.x, 6);
}

TEST(VectorMapTest, BackgroundJobsAreBoundedAndNeverWaitedFor) {
    auto source = square_source();
    // While the source is closed no job can finish, which makes the pending count exact. A prepare
    // call that waited for its jobs would hang here.
    source->close();
    VectorMap map =
        map_over(source, city_config(), quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = 2}));
    map.camera = {{5000, 5000}, 1, 0};
    ASSERT_TRUE(prepare_vector_chunks(map, 8000, 5000));
    ASSERT_GE(map.visible().size(), 40u);
    EXPECT_EQ(map.stats.pending_jobs, 16u);
    EXPECT_EQ(map.stats.drawn_chunks, 0u);
    // The nearest sixteen are the ones started.
    std::set<VectorChunkId> nearest(map.visible().begin(), map.visible().begin() + 16);
    for (const auto& [key, job] : map.pending()) {
        EXPECT_TRUE(nearest.contains(key.id));
        EXPECT_EQ(job.name, "vector chunk");
    }
    // A second frame neither waits nor starts more: the sixteen unfinished jobs already fill the
    // limit.
    ASSERT_TRUE(prepare_vector_chunks(map, 8000, 5000));
    EXPECT_EQ(map.stats.pending_jobs, 16u);
    source->open();
    const std::size_t visible = map.visible().size();
    // More chunks are visible than may be pending at once, so several frames must collect finished
    // jobs and start the next ones.
    prepare_until(map, 8000, 5000, [&] { return map.stats.drawn_chunks == visible; });
    EXPECT_EQ(map.stats.pending_jobs, 0u);
    // Equal counts show that repeated frames did not build a chunk twice.
    EXPECT_EQ(map.stats.loaded_total, visible);
    EXPECT_EQ(map.stats.missing_chunks, 0u);
}

TEST(VectorMapTest, ALevelChangeCancelsThePendingJobs) {
    auto source = square_source();
    VectorMap map =
        map_over(source, city_config(), quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = 2}));
    map.camera = {{5000, 5000}, 1, 0};
    prepare_until(map, 960, 540, [&] { return map.stats.drawn_chunks == 4; });
    // Closed only after level 1 is complete, so that the level-2 jobs cannot finish before the
    // camera turns back and the number cancelled equals the number started.
    source->close();
    map.camera.meters_per_pixel = 4;  // level 2
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    const std::size_t started = map.pending().size();
    EXPECT_GT(started, 0u);
    map.camera.meters_per_pixel = 1;  // back to level 1: the level-2 jobs go
    ASSERT_TRUE(prepare_vector_chunks(map, 960, 540));
    EXPECT_EQ(map.stats.cancelled_total, started);
    // The level-1 chunks are still cached, so going back starts no new jobs and the four are drawn
    // at once.
    EXPECT_EQ(map.stats.pending_jobs, 0u);
    EXPECT_EQ(map.stats.drawn_chunks, 4u);
    // Workers may still be held in the closed source, so it is opened before the map and its pool
    // go out of scope.
    source->open();
}

TEST(VectorMapTest, AFailedJobNamesItsChunk) {
    auto source = square_source();
    source->failing.insert({4, 4});
    VectorMap map =
        map_over(source, city_config(), quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = 2}));
    map.camera = {{5000, 5000}, 1, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string message;
    // The error surfaces in whichever frame picks up the failed job, so frames are prepared until
    // one returns it.
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        if (auto done = prepare_vector_chunks(map, 960, 540); !done) message = done.error().to_string();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(message, "chunk ChunkKey { id: VectorChunkId { x: 4, y: 4 }, lod: 1 }: task failed: no such district");
    // It fails again each time a new job for it finishes, while it stays visible.
    message.clear();
    // Both waits share one deadline, so together they get five seconds.
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        if (auto done = prepare_vector_chunks(map, 960, 540); !done) message = done.error().to_string();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(message.empty());
}

}  // namespace
}  // namespace quillon_render::vector::map
