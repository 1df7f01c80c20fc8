# The script interpreter against Lua 5.4 (Debian: liblua5.4-dev) on the same algorithms, in
# the same run. Lua is used here only; nothing of the engine links it. Without it the
# benchmark runs the interpreter alone.
if(QUILLON_BUILD_BENCH)
  pkg_check_modules(QUILLON_BENCH_LUA QUIET IMPORTED_TARGET lua5.4)
  if(QUILLON_BENCH_LUA_FOUND)
    quillon_benchmark(rhai SOURCES ${CMAKE_CURRENT_LIST_DIR}/rhai_bench.cpp
                      DEPS quillon_platform_rhai PkgConfig::QUILLON_BENCH_LUA)
    target_compile_definitions(bench_rhai PRIVATE QUILLON_BENCH_WITH_LUA)
  else()
    quillon_benchmark(rhai SOURCES ${CMAKE_CURRENT_LIST_DIR}/rhai_bench.cpp DEPS quillon_platform_rhai)
    message(STATUS "bench_rhai: the Lua 5.4 benchmarks are left out: Lua 5.4 (liblua5.4-dev) was not found")
  endif()
endif()
