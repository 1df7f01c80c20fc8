# The script host: a game tick of 200 scripts that query and update a small world, the
# fixed cost of one call, and the budget accounting against runs without a budget.
quillon_benchmark(script SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_bench.cpp DEPS quillon_script quillon_core)
