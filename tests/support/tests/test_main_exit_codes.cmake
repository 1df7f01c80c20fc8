# Runs test_main_probe with filters of known outcome and checks the test main's exit code:
# 77 (skipped) when any test that ran was skipped and none failed.
# cmake -DPROBE=<path> -P test_main_exit_codes.cmake
set(cases
  "Passes.*=0"
  "Skips.*=77"
  "Mixed.*=77"
  "Fails.*=1"
  "Skips.*:Fails.*=1"
  "Mixed.*:Fails.*=1"
  "NoSuchSuite.*=0")
set(failed FALSE)
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 expected)
  execute_process(COMMAND "${PROBE}" "--gtest_filter=${filter}" RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL expected)
    message(SEND_ERROR "--gtest_filter=${filter}: exit ${result}, expected ${expected}")
    set(failed TRUE)
  endif()
endforeach()
if(NOT failed)
  message(STATUS "test main: all exit codes as expected")
endif()
