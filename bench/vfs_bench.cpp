// Costs of reading through layers, listing a directory tree and atomic user writes.
#include "quillon_vfs/dir_source.hpp"
#include "quillon_vfs/prefixed_source.hpp"
#include "quillon_vfs/user_storage.hpp"
#include "quillon_vfs/vfs.hpp"

#include "scratch_dir.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace quillon_vfs;

using quillon_bench::ScratchDir;

// A file only the bottom layer has, read through a stack of `layers` mods.
void BM_VfsReadBottomLayer(benchmark::State& state) {
    ScratchDir dir("vfs-bench");
    const auto layers = static_cast<int>(state.range(0));
    std::vector<SharedSource> stack;
    // One directory source is shared by all the layers, each of which sees only its own
    // "modN/assets" part of it.
    auto mods = DirSource::create(dir.path).value();
    for (int i = 0; i < layers; ++i) {
        const std::string mod = "mod" + std::to_string(i);
        dir.write(mod + "/assets/own.txt", 16);
        stack.push_back(PrefixedSource::create(mod + "/assets", mods).value());
    }
    // Only mod0, the first layer pushed, gets this file. With 16 layers, the other 15 hold nothing
    // but own.txt, so none of them can answer the read.
    dir.write("mod0/assets/defs/base.ron", 4096);
    const Vfs vfs(std::move(stack));
    for (auto _ : state) benchmark::DoNotOptimize(vfs.read("defs/base.ron").value());
}
BENCHMARK(BM_VfsReadBottomLayer)->Arg(1)->Arg(4)->Arg(16);

void BM_DirSourceList(benchmark::State& state) {
    ScratchDir dir("vfs-bench");
    const auto files = static_cast<int>(state.range(0));
    // Files are spread over 16 directories by remainder: file 17 becomes d1/f17. With 100 files,
    // d0 to d3 hold seven each and the rest six.
    for (int i = 0; i < files; ++i) dir.write("core/assets/d" + std::to_string(i % 16) + "/f" + std::to_string(i), 1);
    auto source = DirSource::create(dir.path).value();
    for (auto _ : state) benchmark::DoNotOptimize(source->list("").value());
    // Counts files, not directories, so the reported rate is files listed per second.
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_DirSourceList)->Arg(100)->Arg(1000);

void BM_UserStorageWriteAtomic(benchmark::State& state) {
    ScratchDir dir("vfs-bench");
    const DiskUserStorage storage(dir.path / "saves");
    const std::string payload(static_cast<std::size_t>(state.range(0)), 's');
    // Every iteration writes to the same path, so from the second one on the write replaces an
    // existing file.
    for (auto _ : state) {
        if (!storage.write_atomic("slots/quick.qsav", payload)) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UserStorageWriteAtomic)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
