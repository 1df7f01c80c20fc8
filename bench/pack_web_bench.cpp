// The demo's --pack-web step: listing and copying a tree `depth` directories deep with
// one file at each level, and a wide tree of small files. A walk through directory
// handles costs the same per entry at any depth, so time per item stays flat.

#include "quillon_demo/pack_web.hpp"
#include "quillon_vfs/dir_source.hpp"

#include "scratch_dir.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using quillon_bench::ScratchDir;

void pack(benchmark::State& state, const ScratchDir& dir, std::int64_t files) {
    const auto source = quillon_vfs::DirSource::create(dir.path / "mods").value();
    for (auto _ : state) {
        const auto packed = quillon_demo::pack_web(*source, dir.path / "web");
        if (!packed) state.SkipWithError(packed.error().to_string().c_str());
    }
    state.SetItemsProcessed(state.iterations() * files);
}

void BM_PackWebDeepTree(benchmark::State& state) {
    ScratchDir dir("pack-bench");
    const auto depth = static_cast<int>(state.range(0));
    std::string at = "mods";
    for (int level = 0; level < depth; ++level) {
        at += "/d";
        dir.write(at + "/f.txt", 16);
    }
    pack(state, dir, depth);
}
BENCHMARK(BM_PackWebDeepTree)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PackWebWideTree(benchmark::State& state) {
    ScratchDir dir("pack-bench");
    const auto files = static_cast<int>(state.range(0));
    for (int i = 0; i < files; ++i) {
        dir.write("mods/core/assets/d" + std::to_string(i % 16) + "/f" + std::to_string(i), 16);
    }
    pack(state, dir, files);
}
BENCHMARK(BM_PackWebWideTree)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
