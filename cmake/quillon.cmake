# Shared build settings and the helpers every folder uses to declare its targets.

if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

include(GNUInstallDirs)

find_program(QUILLON_CCACHE ccache)
if(QUILLON_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${QUILLON_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${QUILLON_CCACHE}")
endif()

# The gold linker (binutils, beside the default one) links the test executables and the
# demo in a third of the time. Only where quillon is the project being built: a game that
# adds it as a subdirectory keeps its own linker.
if(PROJECT_IS_TOP_LEVEL)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=gold" QUILLON_HAS_GOLD)
  if(QUILLON_HAS_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

# Bit-exact floating point: no fused multiply-add contraction, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
# GCC 12 at -O3 reports -Wrestrict on inlined std::string concatenation where no overlap is
# possible, and -Wmaybe-uninitialized on std::string members of aggregates built in place
# (known false positives of that release, seen through deep inlining only). Warnings stay
# errors everywhere else. The asan and tsan presets use the same g++ and so lose both
# classes too; the clang build keeps its own checks of uninitialised reads.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)
endif()
if(QUILLON_WERROR)
  add_compile_options(-Werror)
endif()
if(QUILLON_FUZZ)
  # Libraries get coverage instrumentation; only the fuzz_* targets link libFuzzer's main.
  # Undefined behaviour aborts, as an address fault does, so the fuzzer stops and keeps the
  # input instead of printing a report and running on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The sanitizer build's flags, also handed to the consumer tests' own builds, which link the
# sanitized libraries.
set(QUILLON_SANITIZE_COMPILE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(QUILLON_SANITIZE_LINK_FLAGS -fsanitize=address,undefined)
if(QUILLON_SANITIZE)
  add_compile_options(${QUILLON_SANITIZE_COMPILE_FLAGS})
  add_link_options(${QUILLON_SANITIZE_LINK_FLAGS})
endif()
if(QUILLON_SANITIZE_THREAD)
  if(QUILLON_SANITIZE OR QUILLON_FUZZ)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/quillon_dependencies.cmake")

if(QUILLON_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The tests' precompiled header (GCC): every test includes GoogleTest and nearly every one
# the same standard headers and fmt, parsed once into one shared precompiled header instead
# of once per source (the flags of all test targets match, so they reuse one). GoogleMock is
# in it too: parsed after a batch's earlier files have opened the tests' own `testing`
# namespaces, its unqualified `testing::` would be ambiguous. The sources of the libraries,
# the demo and the benchmarks do without: it saves them little, and their objects stay
# shared with builds that have no tests. Off for the header check, so that scripts/check
# compiles every test file with only its own includes.
# ccache caches a precompiled header and the sources built with it only with this sloppiness.
function(quillon_ccache_pch_launcher target)
  if(QUILLON_CCACHE)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${QUILLON_CCACHE}")
  endif()
endfunction()
# quillon_test_optimisation(<target>)
# Test sources are compiled at -Og in Release builds: the code under test is the libraries',
# built as configured; the tests' own code (fixtures, assertions, GoogleTest's templates)
# gains nothing from -O3, which costs a third more to compile, and -Og compiles it in a
# sixth less time than -O1 (-O0 costs more: it emits every inline function it uses). The
# tests' precompiled header gets the same level, as GCC requires of the sources that use it.
function(quillon_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Og>)
endfunction()
option(QUILLON_PCH "Precompile GoogleTest, fmt and the standard headers for the tests (GCC)" ${PROJECT_IS_TOP_LEVEL})
if(QUILLON_PCH AND QUILLON_BUILD_TESTS AND NOT QUILLON_HEADER_CHECK AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/pch/test_pch.cpp" CONTENT "// The source of the tests' precompiled header.\n")
  add_library(quillon_test_pch OBJECT "${PROJECT_BINARY_DIR}/pch/test_pch.cpp")
  target_link_libraries(quillon_test_pch PRIVATE fmt::fmt GTest::gtest GTest::gmock)
  target_precompile_headers(quillon_test_pch PRIVATE
    <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <functional> <map> <memory> <optional>
    <set> <span> <string> <string_view> <tuple> <type_traits> <unordered_map> <utility> <variant>
    <vector> <fmt/format.h> <gtest/gtest.h> <gmock/gmock.h>)
  quillon_test_optimisation(quillon_test_pch)
  quillon_ccache_pch_launcher(quillon_test_pch)
endif()

# quillon_use_test_pch(<target>)
# Compiles <target> with the tests' precompiled header when there is one, unless the target
# sets DISABLE_PRECOMPILE_HEADERS (its flags differ from the header's: SDL2's define
# _REENTRANT, which the system headers read).
function(quillon_use_test_pch target)
  get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
  if(NOT TARGET quillon_test_pch OR disabled)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM quillon_test_pch)
  # GCC 12 does not keep `#pragma GCC diagnostic` in a precompiled header, and libstdc++
  # silences these three there around std::string's memcpy, where -O3 inlining makes them
  # fire falsely in our sources. The libraries, the header check and clang still report them.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  quillon_ccache_pch_launcher(${target})
endfunction()
if(QUILLON_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Sources are compiled in batches (CMake unity builds): a source of a library or a test file
# is small beside the headers it includes, so parsing those headers and instantiating their
# templates once per batch instead of once per file brings a library's compile time to a
# third to a half of what it was. Batches of 32 took a quarter less time than batches of 16,
# and those a quarter less than batches of 8 (the inline functions and templates that several
# files of a target use are compiled once for all of them). Libraries go up to 64 sources a
# batch (about 1.8 GB for the largest); the test batches, which need more memory per source
# (GoogleTest's and GoogleMock's templates), stop at 32 (about 2.2 GB; 2.7 GB at 64). Files
# in one batch share a translation unit: names at file scope (anonymous namespaces too) must
# not clash inside a target. The benchmarks, one file each, gain nothing. The header check
# (QUILLON_HEADER_CHECK, scripts/check) compiles every file alone, so a file that leans on
# the includes of its batch is caught there.
option(QUILLON_UNITY "Compile the sources of libraries and test executables in batches" ON)
set(QUILLON_UNITY_BATCH_SIZE 64 CACHE STRING "Sources of a library compiled together in one batch")
set(QUILLON_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Sources of a test executable compiled together in one batch")

# quillon_unity_batches(<target> <batch size>)
# Compiles <target>'s sources in batches of <batch size> when QUILLON_UNITY is on and it has
# more than one; a source marked SKIP_UNITY_BUILD_INCLUSION is compiled alone.
function(quillon_unity_batches target batch_size)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources source_count)
  if(QUILLON_UNITY AND NOT QUILLON_HEADER_CHECK AND source_count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
    # GCC takes a batched source for a header and warns when a class there holds a type of
    # an anonymous namespace; inside one translation unit that is sound. The header check,
    # which compiles every file alone, still reports it for real headers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# quillon_library(<name> [HEADER_ONLY] [NO_INSTALL] SOURCES ... DEPS ... [PRIVATE_DEPS ...])
# Declares target quillon_<name> with the folder's include/ as its public include
# directory. DEPS are linked publicly, PRIVATE_DEPS privately. Unless NO_INSTALL is given,
# the library is installed and exported as quillon::<short name> (the name without its
# "platform_" prefix: quillon_platform_ecs is quillon::ecs), an alias that builds which
# include quillon as a subdirectory can use too.
function(quillon_library name)
  cmake_parse_arguments(ARG "HEADER_ONLY;NO_INSTALL" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target quillon_${name})
  set(include_dir "${CMAKE_CURRENT_SOURCE_DIR}/include")
  if(ARG_HEADER_ONLY)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${include_dir}>")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${include_dir}>"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    quillon_unity_batches(${target} ${QUILLON_UNITY_BATCH_SIZE})
  endif()
  if(QUILLON_HEADER_CHECK AND EXISTS "${include_dir}")
    quillon_header_check(${target} "${include_dir}")
  endif()
  if(ARG_NO_INSTALL)
    return()
  endif()
  string(REGEX REPLACE "^platform_" "" export_name "${name}")
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  add_library(quillon::${export_name} ALIAS ${target})
  install(TARGETS ${target} EXPORT quillonTargets
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  if(EXISTS "${include_dir}")
    install(DIRECTORY "${include_dir}/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
endfunction()

# quillon_test_executable(<target> [WINDOW])
# The build settings every test executable shares: the batches above and the tests'
# precompiled header. WINDOW tests get neither: they include X11, whose macros break the
# headers of the files after them, and SDL2's flags, which the precompiled header was not
# made with.
function(quillon_test_executable target)
  cmake_parse_arguments(ARG "WINDOW" "" "" ${ARGN})
  if(ARG_WINDOW)
    set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  else()
    quillon_unity_batches(${target} ${QUILLON_TEST_UNITY_BATCH_SIZE})
    # GoogleMock opens each batch, as the precompiled header does where there is one: parsed
    # after a test file has opened a nested `testing` namespace, its own unqualified
    # `testing::` would be ambiguous.
    if(NOT TARGET quillon_test_pch)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <gmock/gmock.h>")
    endif()
  endif()
  quillon_test_optimisation(${target})
  quillon_use_test_pch(${target})
endfunction()

# quillon_test_suites(<target> [WORKING_DIRECTORY <dir>] [LABELS <label>...] [RESOURCE_LOCK <lock>])
# Registers GoogleTest executable <target> with CTest, one entry "<target>:<suite>" per test
# suite, listed when CTest runs and again whenever the executable is newer than its list
# (cmake/quillon_test_suites.cmake says why a suite and not a test). Tests that need a
# process each (a window system set up once per process) use gtest_discover_tests instead.
function(quillon_test_suites target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;RESOURCE_LOCK" "LABELS" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(script "${PROJECT_SOURCE_DIR}/cmake/quillon_test_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(NOT EXISTS \"\${executable}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR \"\${executable}\" IS_NEWER_THAN \"\${list_file}\")
  include([==[${script}]==])
  quillon_write_test_suites(TARGET [==[${target}]==] EXECUTABLE \"\${executable}\" OUTPUT \"\${list_file}\"
                            WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]
                            LABELS [==[${ARG_LABELS}]==] RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==])
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# quillon_tests(<name> SOURCES ... DEPS ...)
# A GoogleTest executable <name>_tests registered with CTest, one CTest entry per test suite.
function(quillon_tests name)
  if(NOT QUILLON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target ${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  quillon_test_executable(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock quillon_test_main)
  quillon_test_suites(${target} LABELS unit WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# quillon_benchmark(<name> SOURCES ... DEPS ...)
# A Google Benchmark executable bench_<name> (declared from bench/<name>.cmake); run it by hand.
# Benchmarks are built on request (--target bench_<name>, or --target benchmarks for all of
# them, which scripts/check does), not by a plain build: no test runs them, and they were a
# sixth of the build's compile time.
function(quillon_benchmark name)
  if(NOT QUILLON_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks bench_${name})
endfunction()

# quillon_header_check(<target> <include dir>)
# With QUILLON_HEADER_CHECK, every public header of the target is compiled on its own, in a
# translation unit that includes nothing else, as object library <target>_header_check:
# a header that leans on includes it does not make fails to build.
function(quillon_header_check target include_dir)
  file(GLOB_RECURSE headers RELATIVE "${include_dir}" CONFIGURE_DEPENDS "${include_dir}/*.hpp")
  set(sources)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" stem)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${header}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  if(sources)
    add_library(${target}_header_check OBJECT ${sources})
    target_link_libraries(${target}_header_check PRIVATE ${target})
  endif()
endfunction()

# quillon_fuzzer(<name> SOURCES ... DEPS ... [DIR <folder>])
# A libFuzzer target fuzz_<name>, built only with QUILLON_FUZZ (the fuzz preset, clang).
# DIR (default fuzz) is the folder of its seeds (corpus/) and dictionaries (*.dict), so
# that several targets of one library keep their own.
function(quillon_fuzzer name)
  if(NOT QUILLON_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR fuzz)
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  # scripts/check runs every target listed here, seeded from the folder's corpus and given
  # its *.dict when they exist.
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZ_TARGETS
    "$<TARGET_FILE:fuzz_${name}> ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
endfunction()
