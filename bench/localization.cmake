# Benchmarks of loading and formatting translations (libs/localization).
quillon_benchmark(localization SOURCES ${CMAKE_CURRENT_LIST_DIR}/localization_bench.cpp DEPS quillon_localization)
