# Building the definition database from 10,000 definitions of 100 mods with 1,000 patches.
quillon_benchmark(defs_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/defs_db_bench.cpp
  DEPS quillon_defs quillon_vfs)
