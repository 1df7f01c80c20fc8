# Tile maps: rebuilding the colliders and the draw records of one dirty chunk of a 256 x
# 256 map (libs/tilemap).
quillon_benchmark(tilemap SOURCES ${CMAKE_CURRENT_LIST_DIR}/tilemap_bench.cpp DEPS quillon_tilemap)
