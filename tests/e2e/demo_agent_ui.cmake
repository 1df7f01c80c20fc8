# End-to-end tests of quillon_demo's pages through the automation agent in a headless run:
# keyboard activation and navigation, select options and text input.
if(QUILLON_BUILD_TESTS)
  add_executable(e2e_demo_agent_ui_tests "${CMAKE_CURRENT_LIST_DIR}/demo_agent_ui_test.cpp")
  quillon_test_executable(e2e_demo_agent_ui_tests)
  target_link_libraries(e2e_demo_agent_ui_tests PRIVATE
    quillon_test_support PkgConfig::QUILLON_JSON GTest::gtest GTest::gmock quillon_test_main)
  target_compile_definitions(e2e_demo_agent_ui_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>")
  add_dependencies(e2e_demo_agent_ui_tests quillon_demo)
  quillon_test_suites(e2e_demo_agent_ui_tests LABELS e2e)
endif()
