# Benchmarks of the Fluent parser and resolver (platform/standalone/fluent), also beside @fluent/bundle
# (bench_fluent_peer).
quillon_benchmark(fluent SOURCES ${CMAKE_CURRENT_LIST_DIR}/fluent_bench.cpp DEPS quillon_platform_fluent)
if(TARGET bench_fluent)
  quillon_fluent_bundle_peer(fluent)
endif()
