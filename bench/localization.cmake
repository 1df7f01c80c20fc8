# Benchmarks of loading and formatting translations (libs/localization), and
# Localization::format beside @fluent/bundle on the same messages (bench_localization_peer).
quillon_benchmark(localization SOURCES ${CMAKE_CURRENT_LIST_DIR}/localization_bench.cpp DEPS quillon_localization)
if(TARGET bench_localization)
  quillon_fluent_bundle_peer(localization)
endif()
