# The engine's headless run over a small game built with the engine plugins: frames per
# second of the loop, and the time from the call to the first simulation tick.
quillon_benchmark(headless SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_bench.cpp DEPS quillon_engine)
