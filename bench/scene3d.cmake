# The 3D scene on the CPU: extracting 1,000 mesh instances (with models, labels, billboards
# and lights) from the world per frame, and picking a ray against a large mesh.
quillon_benchmark(scene3d
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene3d_bench.cpp
  DEPS quillon_render)
