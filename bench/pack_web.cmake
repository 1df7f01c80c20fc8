# The demo's --pack-web step on deep and wide mods trees: the cost grows with the entries.
quillon_benchmark(pack_web SOURCES ${CMAKE_CURRENT_LIST_DIR}/pack_web_bench.cpp DEPS quillon_demo_lib)
