# Installing a mods tree of a few hundred definitions into a fresh game, and a hot reload
# after one definition file changes.
quillon_benchmark(content SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_bench.cpp DEPS quillon_engine)
