# Saving and loading a world of 100,000 entities with three registered components, beside
# zstd level 3 alone on the same body bytes.
pkg_check_modules(QUILLON_BENCH_ZSTD REQUIRED IMPORTED_TARGET libzstd)
quillon_benchmark(save SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp DEPS quillon_save PkgConfig::QUILLON_BENCH_ZSTD)
