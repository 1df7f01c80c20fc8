# End-to-end tests of quillon_demo's command line: help, refusals, mode rules, the web
# pack and the error report, run against the built binary.
if(QUILLON_BUILD_TESTS)
  add_executable(e2e_demo_cli_tests "${CMAKE_CURRENT_LIST_DIR}/demo_cli_test.cpp")
  target_link_libraries(e2e_demo_cli_tests PRIVATE quillon_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(e2e_demo_cli_tests PRIVATE
    QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>"
    QUILLON_E2E_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
  add_dependencies(e2e_demo_cli_tests quillon_demo)
  gtest_discover_tests(e2e_demo_cli_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)
endif()
