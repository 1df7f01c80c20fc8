# The collision world's broad phase beside Box2D 2.4's dynamic tree (Debian: libbox2d-dev)
# on the same boxes. Box2D is used here only; without it the benchmark is left out.
find_package(box2d 2.4 CONFIG QUIET)
if(NOT box2d_FOUND)
  message(STATUS "bench_broad_phase_peer left out: Box2D 2.4 (libbox2d-dev) was not found")
  return()
endif()

quillon_benchmark(broad_phase_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/broad_phase_peer_bench.cpp
                  DEPS quillon_collision quillon_spatial box2d::box2d)
