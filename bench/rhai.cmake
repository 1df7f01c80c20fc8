# The script interpreter against Lua 5.4 on the same algorithms, in the same run.
if(QUILLON_BUILD_BENCH)
  pkg_check_modules(QUILLON_BENCH_LUA IMPORTED_TARGET lua5.4)
  if(QUILLON_BENCH_LUA_FOUND)
    quillon_benchmark(rhai SOURCES rhai_bench.cpp DEPS quillon_platform_rhai PkgConfig::QUILLON_BENCH_LUA)
  endif()
endif()
