# One UI frame over a window of about 2,000 widgets: with no input (allocations counted)
# and with the pointer moving over its buttons.
quillon_benchmark(ui_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_frame_bench.cpp
  DEPS quillon_ui quillon_render quillon_vfs)
