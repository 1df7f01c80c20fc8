# The ECS (platform/standalone/ecs) and a minimal sparse-set store (sparse_set_reference.hpp) on the
# same workloads, side by side in one binary.
quillon_benchmark(ecs_reference SOURCES ${CMAKE_CURRENT_LIST_DIR}/ecs_reference_bench.cpp DEPS quillon_platform_ecs)
