# bench_gpu: 100,000 instanced sprite quads per frame through the GPU layer and through
# direct OpenGL ES calls, in the same process, on EGL's surfaceless platform.
if(QUILLON_BUILD_BENCH)
  pkg_check_modules(QUILLON_BENCH_EGL REQUIRED IMPORTED_TARGET egl glesv2)
  quillon_benchmark(gpu
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_bench.cpp
    DEPS quillon_platform_gpu quillon_platform_wgsl PkgConfig::QUILLON_BENCH_EGL)
  target_compile_definitions(bench_gpu PRIVATE
    QUILLON_WGSL_SHADER_DIR="${CMAKE_SOURCE_DIR}/libs/render/shaders")
endif()
