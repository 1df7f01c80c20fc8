# The physics step side by side with peer engines on the same scenes: Box2D 2.4 (Debian:
# libbox2d-dev) and, when its release folder is there, Box2D v3.1.1 (no Debian package;
# QUILLON_BOX2D_V3_DIR, by default ../shared/peers/box2d-3.1.1 beside the checkout). The
# peers are used here only; nothing of the engine links them. Without Box2D 2.4 the
# benchmark is left out; without Box2D v3 it runs the engine and Box2D 2.4 alone.
#
# Box2D v3 names its CMake target and its header as Box2D 2.4 does (box2d::box2d,
# box2d/box2d.h): it is built as an external project of its own, unchanged, with its
# defaults (SSE2, no AVX2), and imported as quillon_box2d_v3; only box2d_v3_peer.cpp sees
# its header, and the benchmark reaches it through box2d_v3_peer.hpp.
find_package(box2d 2.4 CONFIG QUIET)
if(NOT box2d_FOUND)
  message(STATUS "bench_physics_peer left out: Box2D 2.4 (libbox2d-dev) was not found")
  return()
endif()
if(NOT QUILLON_BUILD_BENCH)
  return()
endif()

quillon_benchmark(physics_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_peer_bench.cpp
                  DEPS quillon_physics quillon_collision box2d::box2d)

set(QUILLON_BOX2D_V3_DIR "${PROJECT_SOURCE_DIR}/../shared/peers/box2d-3.1.1"
    CACHE PATH "The source folder of Box2D v3.1.1, a peer of bench_physics_peer")
if(NOT EXISTS "${QUILLON_BOX2D_V3_DIR}/include/box2d/box2d.h")
  message(STATUS "bench_physics_peer runs without Box2D v3: ${QUILLON_BOX2D_V3_DIR} holds no Box2D v3 release")
  return()
endif()

find_package(Threads REQUIRED)
include(ExternalProject)
set(quillon_box2d_v3_build "${CMAKE_CURRENT_BINARY_DIR}/box2d_v3")
set(quillon_box2d_v3_args
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DBUILD_SHARED_LIBS=OFF
    -DBOX2D_SAMPLES=OFF
    -DBOX2D_UNIT_TESTS=OFF
    -DBOX2D_VALIDATE=OFF)
if(QUILLON_CCACHE)
  list(APPEND quillon_box2d_v3_args -DCMAKE_C_COMPILER_LAUNCHER=${QUILLON_CCACHE})
endif()
ExternalProject_Add(quillon_box2d_v3_build
  SOURCE_DIR "${QUILLON_BOX2D_V3_DIR}"
  BINARY_DIR "${quillon_box2d_v3_build}"
  CMAKE_ARGS ${quillon_box2d_v3_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target box2d
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${quillon_box2d_v3_build}/src/libbox2d.a"
  EXCLUDE_FROM_ALL TRUE)
add_library(quillon_box2d_v3 STATIC IMPORTED)
set_target_properties(quillon_box2d_v3 PROPERTIES IMPORTED_LOCATION "${quillon_box2d_v3_build}/src/libbox2d.a")
add_dependencies(quillon_box2d_v3 quillon_box2d_v3_build)

add_library(quillon_box2d_v3_peer STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/box2d_v3_peer.cpp)
target_include_directories(quillon_box2d_v3_peer PRIVATE "${QUILLON_BOX2D_V3_DIR}/include")
target_link_libraries(quillon_box2d_v3_peer PRIVATE quillon_box2d_v3 Threads::Threads)
target_link_libraries(bench_physics_peer PRIVATE quillon_box2d_v3_peer)
target_compile_definitions(bench_physics_peer PRIVATE QUILLON_BOX2D_V3)
