# The input state's per-frame update over a map of 200 actions and 600 bindings.
quillon_benchmark(input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_bench.cpp
  DEPS quillon_input)
