# Benchmarks of the virtual file system (libs/vfs).
quillon_benchmark(vfs SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfs_bench.cpp DEPS quillon_vfs)
