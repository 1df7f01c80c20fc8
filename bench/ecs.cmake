# Benchmarks of the entity-component-system framework (platform/standalone/ecs).
quillon_benchmark(ecs SOURCES ${CMAKE_CURRENT_LIST_DIR}/ecs_bench.cpp DEPS quillon_platform_ecs)
