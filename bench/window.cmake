# An empty windowed frame (event pump, acquire, clear, present) with vsync off, through the
# window layer alone and through the engine's windowed runner. Needs an X server: run it
# under xvfb-run.
quillon_benchmark(window SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp DEPS quillon_engine)
