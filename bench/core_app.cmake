# A headless frame loop of the application with its nine schedules and nothing else.
quillon_benchmark(core_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_app_bench.cpp
  DEPS quillon_core)
