# End-to-end tests of quillon_demo's runs over the repository's mods: the headless summary
# line, the agent over pipes and scenario files.
if(QUILLON_BUILD_TESTS)
  add_executable(e2e_demo_run_tests "${CMAKE_CURRENT_LIST_DIR}/demo_run_test.cpp")
  quillon_test_executable(e2e_demo_run_tests)
  target_link_libraries(e2e_demo_run_tests PRIVATE
    quillon_test_support PkgConfig::QUILLON_JSON GTest::gtest GTest::gmock quillon_test_main)
  target_compile_definitions(e2e_demo_run_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>")
  add_dependencies(e2e_demo_run_tests quillon_demo)
  quillon_test_suites(e2e_demo_run_tests LABELS e2e)
endif()
