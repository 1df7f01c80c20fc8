# Pathfinding: A* corner to corner on an open 512 x 512 grid and on a maze, and 1,000 path
# requests served over frames through the request service (libs/pathfinding).
quillon_benchmark(pathfinding SOURCES ${CMAKE_CURRENT_LIST_DIR}/pathfinding_bench.cpp DEPS quillon_pathfinding)
