# The physics step side by side with a peer engine, Box2D 2.4 (Debian: libbox2d-dev), on
# the same scenes. The peer is used here only; nothing of the engine links it. Without
# the package the benchmark is left out.
find_package(box2d 2.4 CONFIG QUIET)
if(box2d_FOUND)
  quillon_benchmark(physics_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_peer_bench.cpp
                    DEPS quillon_physics quillon_collision box2d::box2d)
else()
  message(STATUS "bench_physics_peer left out: Box2D 2.4 (libbox2d-dev) was not found")
endif()
