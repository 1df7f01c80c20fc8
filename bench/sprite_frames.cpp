// Draws bench_render's sprite frames with one of its renderers a given number of times, so
// that a profiler (perf, callgrind) sees a known amount of work, or compares the pictures
// they draw (sprite_peers.hpp).
//
//     bench_sprite_frames quillon|quillon-unorm|minimal|minimal-unorm|minimal-vertices|sdl2 SPRITES FRAMES
//     bench_sprite_frames compare SPRITES [DIR]
//
// The first form draws FRAMES frames after a first one (which uploads the pages and grows
// the buffers) and prints the wall time per frame and the CPU time of the calling thread
// and of the others (llvmpipe's rasterizer threads). `quillon-unorm` is the renderer
// drawing into a plain 8-bit target (its atlas pages stay sRGB), `minimal-unorm` the
// minimal program with plain 8-bit pages and target, `minimal-vertices` the same drawing
// plain vertices (four per quad) instead of instances. The second draws one frame with
// each and prints, for pairs of them, the pixels each covers (those not of the background
// colour), the pixels one covers and the other not, and the differences of the colours
// where both cover; with DIR, each picture is written there as a PNG.

#include "sprite_peers.hpp"

#include "quillon_render/capture.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace sprite_bench;

int usage() {
    std::fprintf(
        stderr,
        "usage: bench_sprite_frames quillon|quillon-unorm|minimal|minimal-unorm|minimal-vertices|sdl2 SPRITES FRAMES\n"
        "       bench_sprite_frames compare SPRITES [DIR]\n");
    return 2;
}

std::unique_ptr<SpriteDrawer> open_drawer(std::string_view name, std::size_t sprites, std::string& error) {
    if (name == "quillon") return QuillonDrawer::open(sprites, quillon_gpu::TextureFormat::Rgba8UnormSrgb, error);
    if (name == "quillon-unorm") return QuillonDrawer::open(sprites, quillon_gpu::TextureFormat::Rgba8Unorm, error);
    if (name == "minimal") return MinimalGles3Drawer::open(sprites, {.srgb = true, .instanced = true}, error);
    if (name == "minimal-unorm") return MinimalGles3Drawer::open(sprites, {.srgb = false, .instanced = true}, error);
    if (name == "minimal-vertices") {
        return MinimalGles3Drawer::open(sprites, {.srgb = false, .instanced = false}, error);
    }
    if (name == "sdl2") return Sdl2Drawer::open(sprites, error);
    error = "no renderer named " + std::string(name);
    return nullptr;
}

/// Milliseconds of the wall clock, of CPU time of the calling thread and of all threads.
struct CpuTimes {
    double wall;
    double calling;
    double all;
};

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

CpuTimes cpu_times() {
    rusage thread{}, process{};
    getrusage(RUSAGE_THREAD, &thread);
    getrusage(RUSAGE_SELF, &process);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::milli>(wall).count(), ms(thread.ru_utime) + ms(thread.ru_stime),
            ms(process.ru_utime) + ms(process.ru_stime)};
}

/// How two pictures of the same size differ.
void compare(const char* a_name, const Pixels& a, const char* b_name, const Pixels& b) {
    // The top-left pixel is never covered: the background colour.
    const auto covered = [](const Pixels& p, std::size_t i) { return !std::equal(&p[i], &p[i] + 4, &p[0]); };
    std::size_t a_covers = 0, b_covers = 0, only_one = 0, both = 0, same = 0;
    int largest = 0;
    double total = 0.0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        const bool in_a = covered(a, i), in_b = covered(b, i);
        a_covers += in_a;
        b_covers += in_b;
        only_one += in_a != in_b;
        if (!in_a || !in_b) continue;
        ++both;
        same += std::equal(&a[i], &a[i] + 4, &b[i]);
        for (std::size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int{a[i + c]} - int{b[i + c]});
            largest = std::max(largest, d);
            total += d;
        }
    }
    std::printf(
        "%s against %s: background %u,%u,%u against %u,%u,%u; covered %zu and %zu, by one only %zu; "
        "of %zu covered by both, %zu equal, colour channels differ by %.2f on average, at most %d\n",
        a_name, b_name, a[0], a[1], a[2], b[0], b[1], b[2], a_covers, b_covers, only_one, both, same,
        both ? total / (3.0 * both) : 0.0, largest);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view what = argv[1];
    const long sprites = std::strtol(argv[2], nullptr, 10);
    if (sprites <= 0) return usage();
    std::string error;

    if (what == "compare") {
        if (argc > 4) return usage();
        std::map<std::string, Pixels> pictures;
        for (const char* name : {"quillon", "quillon-unorm", "minimal", "minimal-unorm", "minimal-vertices", "sdl2"}) {
            const auto drawer = open_drawer(name, static_cast<std::size_t>(sprites), error);
            if (!drawer) {
                std::fprintf(stderr, "bench_sprite_frames: %s: %s\n", name, error.c_str());
                return 1;
            }
            drawer->frame();
            pictures[name] = drawer->pixels();
            if (argc == 4) {
                const quillon_render::CaptureImage image{pictures[name], WIDTH, HEIGHT};
                const std::filesystem::path path = std::filesystem::path(argv[3]) / (std::string(name) + ".png");
                if (auto written = quillon_render::gpu::write_capture_png(path, image); !written) {
                    std::fprintf(stderr, "bench_sprite_frames: %s\n", written.error().to_string().c_str());
                    return 1;
                }
            }
        }
        compare("quillon", pictures["quillon"], "minimal", pictures["minimal"]);
        compare("minimal-unorm", pictures["minimal-unorm"], "minimal-vertices", pictures["minimal-vertices"]);
        compare("minimal-unorm", pictures["minimal-unorm"], "sdl2", pictures["sdl2"]);
        compare("quillon-unorm", pictures["quillon-unorm"], "sdl2", pictures["sdl2"]);
        compare("quillon", pictures["quillon"], "sdl2", pictures["sdl2"]);
        return 0;
    }

    if (argc != 4) return usage();
    const long frames = std::strtol(argv[3], nullptr, 10);
    if (frames < 0) return usage();
    const auto drawer = open_drawer(what, static_cast<std::size_t>(sprites), error);
    if (!drawer) {
        std::fprintf(stderr, "bench_sprite_frames: %s\n", error.c_str());
        return 1;
    }
    drawer->frame();
    const CpuTimes before = cpu_times();
    for (long i = 0; i < frames; ++i) drawer->frame();
    const CpuTimes after = cpu_times();
    if (frames > 0) {
        const double n = static_cast<double>(frames);
        std::printf("%s %ld sprites, ms per frame: wall %.2f, calling thread %.2f, other threads %.2f\n",
                    std::string(what).c_str(), sprites, (after.wall - before.wall) / n,
                    (after.calling - before.calling) / n,
                    ((after.all - after.calling) - (before.all - before.calling)) / n);
    }
    return 0;
}
