// Builds bench_render's sprite list a given number of times, after the same set-up, so that
// bench/sprite_instruction_counts can count the instructions of a build under callgrind:
// the difference between two runs that differ only in the number of builds is what the
// extra builds cost, with the set-up, the first (growing) build and the process's start
// counted out.
//
//     bench_sprite_counts batcher|minimal one|sheet SPRITES COUNT [LIST]
//
// `batcher` is build_sprite_batch, `minimal` the least a batching loop does (fill_minimal);
// `one` gives every sprite its texture's one rectangle, `sheet` a sprite sheet's frame each.
// LIST (0 to 5, `reshape_list`) is the list as other frames have it; the batcher's
// instances are checked against the minimal loop's for the list as it is (0).

#include "sprite_workload.hpp"

#include "quillon_render/sprite_batch.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int usage() {
    std::fprintf(stderr, "usage: bench_sprite_counts batcher|minimal one|sheet SPRITES COUNT [LIST]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillon_render;
    if (argc != 5 && argc != 6) return usage();
    const std::string_view who = argv[1];
    const std::string_view rects = argv[2];
    const long sprites = std::strtol(argv[3], nullptr, 10);
    const long count = std::strtol(argv[4], nullptr, 10);
    const long list = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 0;
    if ((who != "batcher" && who != "minimal") || (rects != "one" && rects != "sheet") || sprites <= 0 || count < 0 ||
        list < 0 || list > 5) {
        return usage();
    }
    RenderScene scene = sprite_bench::sprite_scene(
        static_cast<std::size_t>(sprites),
        rects == "one" ? sprite_bench::Rects::OnePerTexture : sprite_bench::Rects::PerSprite);
    sprite_bench::reshape_list(scene, static_cast<int>(list));
    batch::SpriteBatch batch;
    std::vector<batch::SpriteInstance> minimal;
    // Both once, so that the two are checked equal and every array has its size.
    if (!batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch)) return 1;
    sprite_bench::fill_minimal(scene.sprites, scene.assets.atlas, minimal);
    if (list == 0 &&
        (minimal.size() != batch.instances.size() ||
         std::memcmp(minimal.data(), batch.instances.data(), minimal.size() * sizeof(batch::SpriteInstance)) != 0)) {
        std::fprintf(stderr, "bench_sprite_counts: the minimal loop and the batcher wrote different instances\n");
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        if (who == "batcher") {
            if (!batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch)) return 1;
        } else {
            sprite_bench::fill_minimal(scene.sprites, scene.assets.atlas, minimal);
        }
    }
    return 0;
}
