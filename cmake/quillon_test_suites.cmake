# Run by CTest, not by the configure step: lists the tests of one GoogleTest executable
# and writes a CTest file with one entry per test suite, named "<target>:<suite>", which
# runs the executable with --gtest_filter=<suite>.*.
#
# A suite per process instead of a test per process: starting a test executable (loading
# and relocating its shared libraries) costs more than most of its tests, so a process per
# test spent most of the test run starting processes. Every test still runs, each suite in
# a process of its own; the executable exits with 77 when it skipped any test it ran
# (tests/support/src/test_main.cpp), which the entry takes as skipped.

# quillon_write_test_suites(TARGET <name> EXECUTABLE <path> OUTPUT <file>
#                           [WORKING_DIRECTORY <dir>] [LABELS <label>...] [RESOURCE_LOCK <lock>])
function(quillon_write_test_suites)
  cmake_parse_arguments(ARG "" "TARGET;EXECUTABLE;OUTPUT;WORKING_DIRECTORY;RESOURCE_LOCK" "LABELS" ${ARGN})
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}${errors}")
  endif()

  # A suite's line starts in the first column and ends in '.', before an optional comment
  # ("Suite/0.  # TypeParam = int"); its tests' lines are indented.
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)

  set(properties SKIP_RETURN_CODE 77)
  if(ARG_WORKING_DIRECTORY)
    list(APPEND properties WORKING_DIRECTORY "[==[${ARG_WORKING_DIRECTORY}]==]")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "[==[${ARG_LABELS}]==]")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "[==[${ARG_RESOURCE_LOCK}]==]")
  endif()
  list(JOIN properties " " properties)

  set(content "# Written by cmake/quillon_test_suites.cmake from ${ARG_EXECUTABLE}'s test list.\n")
  foreach(suite IN LISTS suites)
    set(name "${ARG_TARGET}:${suite}")
    string(APPEND content
      "add_test([==[${name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${content}")
endfunction()
