# Benchmarks of mod discovery, ordering and mounting (libs/mods).
quillon_benchmark(mods SOURCES ${CMAKE_CURRENT_LIST_DIR}/mods_bench.cpp DEPS quillon_mods)
