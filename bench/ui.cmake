# The UI model and definitions: loading window definitions with templates, model updates
# of a frame, and merging a node's styles.
quillon_benchmark(ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp
  DEPS quillon_ui)
