# The particle simulation: 100,000 live particles aged, moved and drawn per frame.
quillon_benchmark(particles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/particles_bench.cpp
  DEPS quillon_render)
