# UI layout and paint: a window of about 10,000 nodes laid out from scratch, kept and
# rebuilt after one change, painted to quads, and a table of 100,000 rows scrolled by a row.
quillon_benchmark(ui_layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layout_bench.cpp
  DEPS quillon_ui quillon_render quillon_vfs)
