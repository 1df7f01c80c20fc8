# Benchmarks of the transform and visibility propagation (libs/core).
quillon_benchmark(transform SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_bench.cpp DEPS quillon_core)
