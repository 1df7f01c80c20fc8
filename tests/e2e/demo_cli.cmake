# End-to-end tests of quillon_demo's command line: help, refusals, mode rules, the web
# pack and the error report, run against the built binary.
if(QUILLON_BUILD_TESTS)
  add_executable(e2e_demo_cli_tests "${CMAKE_CURRENT_LIST_DIR}/demo_cli_test.cpp")
  quillon_test_executable(e2e_demo_cli_tests)
  target_link_libraries(e2e_demo_cli_tests PRIVATE quillon_test_support GTest::gtest GTest::gmock quillon_test_main)
  target_compile_definitions(e2e_demo_cli_tests PRIVATE
    QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>"
    QUILLON_E2E_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data"
    QUILLON_E2E_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
  add_dependencies(e2e_demo_cli_tests quillon_demo)
  quillon_test_suites(e2e_demo_cli_tests LABELS e2e)
endif()
