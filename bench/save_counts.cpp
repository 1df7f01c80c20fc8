// Runs a given number of the operations bench_save times, after the same set-up, so that
// bench/save_instruction_counts can count the instructions of each under callgrind: the
// difference between two runs that differ only in the number of operations is what the
// extra operations cost, with the set-up and the process's start counted out.
//
//     bench_save_counts save|load|compress-body|zstd-compress|zstd-decompress COUNT
//
// A save compresses on 2 worker threads, as the benchmark's 2-thread row does; a load
// replaces the entities of the load before it, as BM_LoadWorld does; compress-body is the
// save's own compression of the body alone on 2 worker threads (BM_CompressBody).

#include "save_world.hpp"

#include "quillon_save/loader.hpp"

#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using namespace save_bench;

int usage() {
    std::fprintf(stderr, "usage: bench_save_counts save|load|compress-body|zstd-compress|zstd-decompress COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string_view operation = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 0) return usage();

    if (operation == "save") {
        World world;
        fill(world);
        const SaveRegistry registry = bench_registry();
        std::optional<quillon_save::TrackedSave> tracked;
        quillon_save::SaveInfo info;
        info.compression_threads = 2;
        // The first save gives every entity its save id; it is part of the set-up.
        quillon_save::Bytes file = quillon_save::encode_save(world, registry, info, tracked).value();
        for (long i = 0; i < count; ++i) file = quillon_save::encode_save(world, registry, info, tracked).value();
        return file.empty() ? 1 : 0;
    }
    if (operation == "load") {
        const SaveRegistry registry = bench_registry();
        const quillon_save::Bytes file = bench_world_file();
        World world;
        const quillon_save::LoadContext context;
        // The first load fills the world; the ones counted replace its entities.
        for (long i = 0; i <= count; ++i) {
            if (!quillon_save::decode_save(world, registry, file, context)) return 1;
        }
        return 0;
    }
    if (operation == "compress-body") {
        const quillon_save::Bytes raw = raw_body();
        for (long i = 0; i < count; ++i) {
            if (!quillon_save::compress_body(raw, 2)) return 1;
        }
        return 0;
    }
    if (operation == "zstd-compress" || operation == "zstd-decompress") {
        const quillon_save::Bytes raw = raw_body();
        quillon_save::Bytes packed(ZSTD_compressBound(raw.size()));
        const std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> compressor(ZSTD_createCCtx(), &ZSTD_freeCCtx);
        const std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> decompressor(ZSTD_createDCtx(), &ZSTD_freeDCtx);
        const auto compress = [&] {
            return ZSTD_compressCCtx(compressor.get(), packed.data(), packed.size(), raw.data(), raw.size(),
                                     quillon_save::SAVE_COMPRESSION_LEVEL);
        };
        const std::size_t packed_size = compress();
        if (ZSTD_isError(packed_size)) return 1;
        quillon_save::Bytes out(raw.size());
        for (long i = 0; i < count; ++i) {
            const std::size_t size =
                operation == "zstd-compress"
                    ? compress()
                    : ZSTD_decompressDCtx(decompressor.get(), out.data(), out.size(), packed.data(), packed_size);
            if (ZSTD_isError(size)) return 1;
        }
        return 0;
    }
    return usage();
}
