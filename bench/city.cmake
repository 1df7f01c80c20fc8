# The synthetic city: one chunk generated per iteration with each tree mode, in the
# generator's own records and as the vector map's chunk records.
quillon_benchmark(city SOURCES ${CMAKE_CURRENT_LIST_DIR}/city_bench.cpp DEPS quillon_demo_lib)
