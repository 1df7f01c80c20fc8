# The collision system's broadphase and pair pass over 10,000 moving colliders, and the
# quadtree alone (libs/collision, libs/spatial).
quillon_benchmark(collision SOURCES ${CMAKE_CURRENT_LIST_DIR}/collision_bench.cpp DEPS quillon_collision)
