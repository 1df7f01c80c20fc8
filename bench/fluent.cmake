# Benchmarks of the Fluent parser and resolver (platform/fluent).
quillon_benchmark(fluent SOURCES ${CMAKE_CURRENT_LIST_DIR}/fluent_bench.cpp DEPS quillon_platform_fluent)
