// Saving and loading a world of 100,000 entities, each with three registered components
// (a position, a velocity and a named health record). Bytes processed count the raw body,
// the encoded state before compression; the file size is reported beside it.
//
// The yardstick: zstd alone at the save's level 3, compressing and decompressing the very
// same body bytes on one thread, with contexts kept from one call to the next. A save does at least that compression, a load that
// decompression.
//
// A save compresses its body on worker threads (the argument: their number), so its time
// is the wall-clock time of the call (and its CPU time that of every thread of the
// process). A load decompresses a large body on a thread beside the one that reads it:
// it too reports wall-clock time, and as CPU time that of every thread. zstd alone runs
// on one thread, where the two agree.

#include "save_world.hpp"

#include "quillon_save/codecs.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/loader.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/world.hpp"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <ctime>
#include <memory>
#include <string>
#include <tuple>

namespace {

using namespace save_bench;

// CPU time of the calling thread, which does not count while the thread waits.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_SaveWorld(benchmark::State& state) {
    World world;
    fill(world);
    const SaveRegistry registry = bench_registry();
    std::optional<quillon_save::TrackedSave> tracked;
    quillon_save::SaveInfo info;
    info.compression_threads = static_cast<unsigned>(state.range(0));
    quillon_save::Bytes file;
    double calling_seconds = 0;
    for (auto _ : state) {
        const double before = thread_cpu_seconds();
        file = quillon_save::encode_save(world, registry, info, tracked).value();
        calling_seconds += thread_cpu_seconds() - before;
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_size(file)));
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["raw_bytes"] = static_cast<double>(raw_size(file));
    // The CPU time of the calling thread alone, per save: the process's CPU time less this
    // is the other threads' (the compression's workers and the change hashes).
    state.counters["calling_cpu_ms"] = 1e3 * calling_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveWorld)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadWorld(benchmark::State& state) {
    const SaveRegistry registry = bench_registry();
    const quillon_save::Bytes file = bench_world_file();
    World world;
    const quillon_save::LoadContext context;
    for (auto _ : state) {
        auto report = quillon_save::decode_save(world, registry, file, context);
        if (!report || report->entities != ENTITIES) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_size(file)));
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LoadWorld)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same load into a world that has never held the entities, as a game loads a save at
// start: the archetype's storage is made as the entities arrive. Making and dropping the
// worlds is not timed.
void BM_LoadIntoNewWorld(benchmark::State& state) {
    const SaveRegistry registry = bench_registry();
    const quillon_save::Bytes file = bench_world_file();
    const quillon_save::LoadContext context;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        auto report = quillon_save::decode_save(*world, registry, file, context);
        if (!report || report->entities != ENTITIES) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(report);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_size(file)));
}
BENCHMARK(BM_LoadIntoNewWorld)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// zstd is given a context that lives across its calls, as a save keeps its own: a context
// made and freed on every call (ZSTD_compress) would pay for its tables' pages each time,
// as much as a quarter of the time on some runs here.
void BM_ZstdCompressBody(benchmark::State& state) {
    const quillon_save::Bytes raw = raw_body();
    quillon_save::Bytes out(ZSTD_compressBound(raw.size()));
    const std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    std::size_t size = 0;
    for (auto _ : state) {
        size = ZSTD_compressCCtx(context.get(), out.data(), out.size(), raw.data(), raw.size(),
                                 quillon_save::SAVE_COMPRESSION_LEVEL);
        if (ZSTD_isError(size)) state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ZstdCompressBody)->Unit(benchmark::kMillisecond);

// The save's own compression of the same body (1 MiB jobs on N worker threads), without
// the encoding around it: how much of a save's time the compression takes.
void BM_CompressBody(benchmark::State& state) {
    const quillon_save::Bytes raw = raw_body();
    const auto threads = static_cast<unsigned>(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) {
        auto compressed = quillon_save::compress_body(raw, threads);
        if (!compressed) {
            state.SkipWithError("compression failed");
            break;
        }
        size = compressed->size();
        benchmark::DoNotOptimize(compressed->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CompressBody)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ZstdDecompressBody(benchmark::State& state) {
    const quillon_save::Bytes raw = raw_body();
    quillon_save::Bytes packed(ZSTD_compressBound(raw.size()));
    packed.resize(
        ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), quillon_save::SAVE_COMPRESSION_LEVEL));
    quillon_save::Bytes out(raw.size());
    const std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    for (auto _ : state) {
        const std::size_t size =
            ZSTD_decompressDCtx(context.get(), out.data(), out.size(), packed.data(), packed.size());
        if (size != raw.size()) state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_ZstdDecompressBody)->Unit(benchmark::kMillisecond);

}  // namespace
