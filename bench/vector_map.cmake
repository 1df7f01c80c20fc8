# The vector map: a dense 1 km chunk tessellated (2,000 buildings, 500 roads with casings),
# fills and strokes alone in vertices per millisecond, and the per-frame cost of a map with
# everything in view already cached.
quillon_benchmark(vector_map
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vector_map_bench.cpp
  DEPS quillon_render)
