# bench_render: 10,000 and 100,000 sprites from two atlas pages into a 960x540 target on
# llvmpipe, drawn by the renderer and, in the same run, by two peers: SDL2's own renderer
# (SDL_RenderGeometry) and a minimal hand-written instanced OpenGL ES 3 renderer.
quillon_benchmark(render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
  DEPS quillon_render PkgConfig::QUILLON_EGL PkgConfig::QUILLON_SDL2)
# bench_sprite_counts: bench_render's sprite batching a given number of times, for
# bench/sprite_instruction_counts (not a Google Benchmark executable).
if(QUILLON_BUILD_BENCH)
  add_executable(bench_sprite_counts EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/sprite_counts.cpp)
  target_link_libraries(bench_sprite_counts PRIVATE quillon_render)
  add_dependencies(benchmarks bench_sprite_counts)
endif()
# bench_sprite_frames: bench_render's frames with one of its renderers a given number of
# times, for profilers, or the pictures of all compared (not a Google Benchmark executable).
if(QUILLON_BUILD_BENCH)
  add_executable(bench_sprite_frames EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/sprite_frames.cpp)
  target_link_libraries(bench_sprite_frames PRIVATE quillon_render PkgConfig::QUILLON_EGL PkgConfig::QUILLON_SDL2
                                            benchmark::benchmark)
  add_dependencies(benchmarks bench_sprite_frames)
endif()
