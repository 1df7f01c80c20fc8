# The tween systems: 10,000 active tweens advanced per fixed step, alone and in groups.
quillon_benchmark(tweens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tweens_bench.cpp
  DEPS quillon_render)
