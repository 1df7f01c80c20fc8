# The demo's headless start over the repository's mods: the time from the call to the
# built application and to the first simulation tick, and a whole 120-tick headless run.
quillon_benchmark(demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_bench.cpp DEPS quillon_demo_lib)
