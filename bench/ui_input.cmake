# The UI input step over a window of 2,000 buttons: a frame without input, and frames of a
# pointer moving across the buttons.
quillon_benchmark(ui_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_input_bench.cpp
  DEPS quillon_ui)
