# bench_render3d: 1,000 mesh instances extracted from the world and drawn lit, with and
# without the sun shadow, into a 960x540 target on llvmpipe.
quillon_benchmark(render3d
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render3d_bench.cpp
  DEPS quillon_render)
