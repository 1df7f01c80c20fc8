# The render assets: packing the texture atlas, building the asset set from sprite
# definitions, and collecting animated sprites into the render scene.
quillon_benchmark(render_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_assets_bench.cpp
  DEPS quillon_render PkgConfig::QUILLON_SPNG)
