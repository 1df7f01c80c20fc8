# Benchmarks of the task pool (libs/tasks).
quillon_benchmark(task_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/task_pool_bench.cpp DEPS quillon_tasks)
