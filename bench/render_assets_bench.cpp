// The render assets under load:
// - packing 5,000 images of 8 to 64 pixels a side into 1,024-pixel pages, from nothing and
//   incrementally (100 released, 100 new, one rebuild), with the dirty rectangles kept one
//   per page;
// - building the asset set of 2,000 sprite definitions cut from 40 sprite sheets (PNG files
//   in memory), at start-up and as a content reload over a copy of the atlas;
// - collecting 10,000 animated sprites per frame. Heap allocations per frame are counted by
//   replacing the global allocator; a steady frame allocates nothing.
#include "alloc_counter.hpp"

#include <quillon_render/asset_build.hpp>
#include <quillon_render/model_import.hpp>
#include <quillon_render/registration.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/sprites.hpp>

#include <quillon_core/time.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/world.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spng.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

namespace {

using namespace quillon_render;
using quillon_defs::DefId;

// Steps a 64-bit linear congruential generator, whose arithmetic wraps modulo 2^64, and returns
// the top 31 bits. The low bits of such a generator repeat after short periods, so they are
// dropped. The same seed yields the same sequence, which keeps runs comparable.
std::uint64_t next_random(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
}

// Fills an image with one byte value, at four bytes a pixel. The width is widened to size_t first
// so that the product is not computed in 32 bits.
quillon::Bytes pixels(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    return quillon::Bytes(std::size_t(w) * h * 4, seed);
}

// Registers `count` images named from `first` upwards; the numbers must not collide with names
// still registered. `seed` is taken by value, so the caller's copy does not advance and calls with
// the same seed produce the same series of sizes.
void register_images(atlas::TextureAtlas& atlas, int count, int first, std::uint64_t seed) {
    for (int i = first; i < first + count; ++i) {
        // The remainder runs from 0 to 56, which gives sides of 8 to 64 pixels. Width is drawn
        // before height, and swapping the two would change the workload.
        const auto w = std::uint32_t(8 + next_random(seed) % 57);
        const auto h = std::uint32_t(8 + next_random(seed) % 57);
        if (!atlas.register_texture(fmt::format("image{}", i), w, h, pixels(w, h, std::uint8_t(i)))) std::abort();
    }
}

// Starts from a new atlas in each iteration, so generating and registering the images is timed
// along with the packing.
void BM_AtlasPack5000(benchmark::State& state) {
    for (auto _ : state) {
        atlas::TextureAtlas atlas = atlas::TextureAtlas::create({1024, 1, 16}).value();
        register_images(atlas, 5000, 0, 7);
        if (!atlas.rebuild()) std::abort();
        benchmark::DoNotOptimize(atlas.pages().data());
        state.counters["pages"] = double(atlas.pages().size());
    }
}
BENCHMARK(BM_AtlasPack5000)->Unit(benchmark::kMillisecond);

// Keeps 5,000 images registered while their names move on. Iteration k, counted from 0, releases
// image 100k to 100k + 99 and adds 5000 + 100k onwards, so from the 51st iteration on it releases
// images that the loop itself added.
void BM_AtlasIncremental(benchmark::State& state) {
    atlas::TextureAtlas atlas = atlas::TextureAtlas::create({1024, 1, 16}).value();
    register_images(atlas, 5000, 0, 7);
    if (!atlas.rebuild()) std::abort();
    int next = 5000;
    int released = 0;
    std::uint64_t seed = 11;
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the rectangles left by the previous rebuild, outside the timing, so that the count
        // below covers this iteration alone.
        atlas.clear_dirty_rects();
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            const auto handle = atlas.texture_handle(fmt::format("image{}", released++));
            if (!handle || !atlas.release_texture(*handle)) std::abort();
        }
        register_images(atlas, 100, next, seed);
        next += 100;
        if (!atlas.rebuild()) std::abort();
        std::size_t dirty = 0;
        // Adds 1 for a page that has a dirty rectangle and 0 for one without.
        for (const auto& rect : atlas.dirty()) dirty += rect.has_value();
        state.counters["dirty_rects"] = double(dirty);
        state.counters["pages"] = double(atlas.pages().size());
    }
}
BENCHMARK(BM_AtlasIncremental)->Unit(benchmark::kMicrosecond);

// ---- the asset build ---------------------------------------------------------------------------

quillon::Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    quillon::Bytes rgba(std::size_t(w) * h * 4);
    // The value wraps at 256: with seed 2, byte 9 is 281 - 256 = 25. The seed makes the sheets
    // differ from one another.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i * 31 + seed);
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Has to be set before encoding: it makes the encoder collect its output in memory, where
    // spng_get_png_buffer picks it up.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = w;
    header.height = h;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &header);
    // SPNG_FMT_PNG means that the pixels already have the layout given in the header. The finalize
    // flag writes the closing chunk, without which the PNG would be incomplete.
    if (spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) std::abort();
    std::size_t size = 0;
    int error = 0;
    // The buffer now belongs to the caller, so it is copied and then released with free; freeing
    // the context does not release it.
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    quillon::Bytes out(data, data + size);
    std::free(data);
    spng_ctx_free(ctx);
    return out;
}

// Serves files from a map, which keeps disk access out of the measured builds.
class MemorySource final : public quillon_vfs::AssetSource {
public:
    // The transparent comparator allows lookups by string_view without building a string. The
    // sorted order is what `list` relies on.
    std::map<std::string, quillon::Bytes, std::less<>> files;
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "not found"));
        }
        // Returns a copy, so each read in a timed build includes copying the file's bytes.
        return found->second;
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        std::vector<std::string> paths;
        // The slash stops "demo/defs" from also matching a path such as "demo/defs2/a.ron".
        const std::string folder = std::string(prefix) + "/";
        // Paths sharing a prefix are adjacent in the sorted map, so the scan starts at the first
        // candidate and ends at the first mismatch.
        for (auto it = files.lower_bound(folder); it != files.end() && it->first.starts_with(folder); ++it) {
            paths.push_back(it->first);
        }
        return paths;
    }
};

// Holds the in-memory files and the definition database built from them. Both are needed later, as
// the asset builds take the database together with the source.
struct SpriteMods {
    MemorySource source;
    quillon_defs::database::DefDatabase database;

    SpriteMods() {
        for (int sheet = 0; sheet < 40; ++sheet)
            source.files[fmt::format("sheets/s{}.png", sheet)] = png(256, 256, std::uint8_t(sheet));
        for (int i = 0; i < 2000; ++i) {
            // Walks the 16 x 16 cells of a 256-pixel sheet. Sprite 300 uses sheet 20 at x = 12 *
            // 16 = 192 and y = (18 % 16) * 16 = 32. Sheet and cell repeat together every 1,280
            // sprites, so sprite 1280 has the same rectangle as sprite 0.
            const int x = (i % 16) * 16;
            const int y = (i / 16 % 16) * 16;
            const std::string text = fmt::format(
                "(id: \"demo:sprite{}\", components: {{\"SpriteDef\": (texture: \"sheets/s{}.png\", rect: "
                "Some((x: {}, y: {}, width: 16, height: 16)), origin: (0.5, 1.0))}})",
                i, i % 40, x, y);
            // Zero padding makes the sorted path order match the numeric order.
            source.files[fmt::format("demo/defs/sprite{:04}.ron", i)] = quillon::Bytes(text.begin(), text.end());
        }
        // The render kinds have to be registered before the registry is moved into the database
        // build, which parses the SpriteDef components.
        quillon_defs::registry::ComponentRegistry registry;
        if (!register_render_def_kinds(registry)) std::abort();
        const std::vector<quillon_defs::database::ModFolder> folders{{"demo", "demo/defs"}};
        auto built = quillon_defs::database::build_def_database(source, folders, {}, std::move(registry));
        if (!built) std::abort();
        database = std::move(built).value();
    }
};

// The sprite definitions import no models.
mesh3d::model::ModelImports no_models;

void BM_BuildSpriteAssets(benchmark::State& state) {
    const SpriteMods mods;
    for (auto _ : state) {
        assets::RenderAssets set;
        if (!assets::build_render_assets(set, mods.database, mods.source, false, no_models)) std::abort();
        benchmark::DoNotOptimize(set.sprites.size());
    }
    // A fixed number that has to follow the loop bound in SpriteMods.
    state.counters["sprites"] = 2000;
}
BENCHMARK(BM_BuildSpriteAssets)->Unit(benchmark::kMillisecond);

void BM_ReloadSpriteAssets(benchmark::State& state) {
    const SpriteMods mods;
    assets::RenderAssets running;
    if (!assets::build_render_assets(running, mods.database, mods.source, false, no_models)) std::abort();
    for (auto _ : state) {
        // Each reload starts from the start-up atlas rather than from the previous iteration's
        // result. Setting up the new set is part of the timing.
        assets::RenderAssets set(running.atlas);
        if (!assets::build_render_assets(set, mods.database, mods.source, true, no_models)) std::abort();
        benchmark::DoNotOptimize(set.sprites.size());
    }
}
BENCHMARK(BM_ReloadSpriteAssets)->Unit(benchmark::kMillisecond);

// ---- sprite collection -----------------------------------------------------------------------

void BM_CollectAnimatedSprites(benchmark::State& state) {
    quillon_ecs::World world;
    world.insert_resource(quillon_core::time::SimulationTime{});
    RenderScene scene;
    std::vector<DefId> frames;
    for (std::uint32_t i = 0; i < 8; ++i) {
        scene.assets.sprites[DefId{i}] = assets::SpriteAsset{{1, i, 0}, {0, 0, 16, 16}, {0.5f, 0.5f}, {16, 16}};
        frames.push_back(DefId{i});
    }
    scene.assets.animations[DefId{100}] = assets::AnimationAsset{frames, 3, true, assets::AnimationClock::Ticks};
    // The scene is moved into the world, so from here on it is reached only through the resource.
    world.insert_resource(std::move(scene));
    for (int i = 0; i < 10000; ++i) {
        assets::SpriteVisual visual;
        visual.sprite = quillon_defs::DefRef{DefId{0}, "demo:sprite0"};
        sprites::SpriteAnimator animator;
        animator.clip = quillon_defs::DefRef{DefId{100}, "demo:walk"};
        animator.mode = assets::PlayMode::PingPong;
        // Gives four speeds, 1.0, 1.25, 1.5 and 1.75, so that the animators do not all advance in
        // step.
        animator.speed = 1.0f + float(i % 4) * 0.25f;
        // Lays the sprites out in 100 columns, 20 units apart: sprite 250 stands at (1000, 40).
        world.spawn(visual, animator,
                    quillon_core::transform::GlobalTransform2d{1, 0, 0, 1, float(i % 100) * 20, float(i / 100) * 20});
    }
    std::uint64_t tick = 0;
    const auto frame = [&] {
        world.resource_mut<quillon_core::time::SimulationTime>().tick = ++tick;
        // Empties the previous frame's list so that it does not pile up.
        world.resource_mut<RenderScene>().sprites.sprites.clear();
        sprites::collect_sprites(world);
    };
    frame();  // the first frame starts every animator and grows the lists
    frame();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        frame();
        // Sums over all iterations, so a single allocation in 1,000 frames still shows as 0.001
        // per frame.
        allocations += quillon_bench::allocations() - before;
        benchmark::DoNotOptimize(world.resource<RenderScene>().sprites.sprites.data());
    }
    state.counters["sprites"] = double(world.resource<RenderScene>().sprites.sprites.size());
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_CollectAnimatedSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
