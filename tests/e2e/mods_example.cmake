# The modding guide's example mod (mods/examples/hello) run by quillon_demo beside the core
# mod, as the guide runs it (windowed, with --hot-reload), so that the guide and its example
# cannot drift from the code. The test binary runs inside xvfb-run and the demo inherits its
# display.
if(QUILLON_BUILD_TESTS)
  find_program(QUILLON_E2E_XVFB_RUN xvfb-run)
  if(NOT QUILLON_E2E_XVFB_RUN)
    set(QUILLON_E2E_XVFB_RUN xvfb-run)  # installed by scripts/setup; the tests fail clearly without it
  endif()
  add_executable(e2e_mods_example_tests "${CMAKE_CURRENT_LIST_DIR}/mods_example_test.cpp")
  target_link_libraries(e2e_mods_example_tests PRIVATE
    quillon_localization quillon_mods quillon_vfs quillon_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(e2e_mods_example_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>"
                             QUILLON_DEMO_MODS_DIR="${PROJECT_SOURCE_DIR}/mods"
                             QUILLON_DOCS_DIR="${PROJECT_SOURCE_DIR}/docs")
  add_dependencies(e2e_mods_example_tests quillon_demo)
  set_target_properties(e2e_mods_example_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${QUILLON_E2E_XVFB_RUN};-a;-s;-screen 0 1280x720x24 -noreset")
  gtest_discover_tests(e2e_mods_example_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "e2e;window" RESOURCE_LOCK xvfb)
endif()
