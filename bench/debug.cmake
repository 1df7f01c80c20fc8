# The developer console running lines, and one overlay GUI frame over a populated world.
quillon_benchmark(debug
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_bench.cpp
  DEPS quillon_debug)
