# Reading a generated 10 MB definition text into records, into the value tree, and
# skipping it; writing floats.
quillon_benchmark(ron
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ron_bench.cpp
  DEPS quillon_platform_ron)
