# 3D model import: a Wavefront OBJ and a glTF (JSON with a buffer file) of about a million
# triangles each, generated in memory, loaded step by step into model data.
quillon_benchmark(models3d
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models3d_bench.cpp
  DEPS quillon_render PkgConfig::QUILLON_JSON)
