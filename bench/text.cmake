# Benchmarks of the text system (libs/render text module over platform/text).
quillon_benchmark(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp DEPS quillon_render)
