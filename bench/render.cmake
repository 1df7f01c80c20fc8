# bench_render: 10,000 and 100,000 sprites from two atlas pages into a 960x540 target on
# llvmpipe, drawn by the renderer and, in the same run, by two peers: SDL2's own renderer
# (SDL_RenderGeometry) and a minimal hand-written instanced OpenGL ES 3 renderer.
quillon_benchmark(render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
  DEPS quillon_render PkgConfig::QUILLON_EGL PkgConfig::QUILLON_SDL2)
