# Saving and loading a world of 100,000 entities with three registered components, beside
# zstd level 3 alone on the same body bytes.
pkg_check_modules(QUILLON_BENCH_ZSTD REQUIRED IMPORTED_TARGET libzstd)
quillon_benchmark(save SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp DEPS quillon_save PkgConfig::QUILLON_BENCH_ZSTD)
# bench_save_counts: the benchmark's operations a given number of times, for
# bench/save_instruction_counts (not a Google Benchmark executable).
if(QUILLON_BUILD_BENCH)
  add_executable(bench_save_counts EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/save_counts.cpp)
  target_link_libraries(bench_save_counts PRIVATE quillon_save PkgConfig::QUILLON_BENCH_ZSTD)
  add_dependencies(benchmarks bench_save_counts)
endif()
