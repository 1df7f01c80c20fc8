# Benchmarks of the text system (libs/render text module over platform/standalone/text).
# The peer of the layout benchmarks uses HarfBuzz and ICU directly (the engine's own text
# libraries, so nothing more to install).
quillon_benchmark(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp
                  DEPS quillon_render PkgConfig::QUILLON_TEXT PkgConfig::QUILLON_ICU)
