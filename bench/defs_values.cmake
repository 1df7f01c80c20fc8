# Definition values: formula validation and evaluation, curve sampling, weighted draws and
# reading formula texts.
quillon_benchmark(defs_values
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/defs_values_bench.cpp
  DEPS quillon_defs)
